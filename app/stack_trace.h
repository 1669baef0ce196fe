// The text report of a structured exception: its code and name, the fault
// address as module, section and offset, the registers, and a walk of the
// stack. The image-help library is bound at run time and names the frames'
// functions; without it the walk follows the frame pointers alone. Every
// frame is probed before it is read.
#pragma once

#include <sstream>
#include <string>

#include "win/seh.h"
#include "windows.h"

class ExceptionStackTrace {
 public:
  virtual ~ExceptionStackTrace() = default;
  virtual void Generate(EXCEPTION_POINTERS* pointers) = 0;
  virtual void WriteFrame(ULONG_PTR address, ULONG_PTR frame, DWORD section, ULONG_PTR offset, const wchar_t* module,
                          const wchar_t* symbol, ULONG_PTR displacement) = 0;

  // The name of a code ("ACCESS_VIOLATION"), or the system's text for it.
  static const wchar_t* ExceptionCodeName(DWORD code);
  // The module holding an address (its path into `module`, at most `chars`
  // characters), the 1-based section and the offset inside it.
  static bool FindLogicalAddress(const void* address, wchar_t* module, DWORD chars, DWORD& section, ULONG_PTR& offset);

 protected:
  void WriteStack(const CONTEXT& context);
  // The walk of the image-help library, with symbol names.
  void WalkWithImageHelp(const CONTEXT& context);
  // Without the library: the frame pointers, without symbols.
  void WalkFramePointers(const CONTEXT& context);
  static void LoadModuleSymbols();

 private:
  static bool BindImageHelp();
};

class VornExceptionStackTrace : public ExceptionStackTrace {
 public:
  VornExceptionStackTrace() = default;
  void Generate(EXCEPTION_POINTERS* pointers) override;
  void WriteFrame(ULONG_PTR address, ULONG_PTR frame, DWORD section, ULONG_PTR offset, const wchar_t* module,
                  const wchar_t* symbol, ULONG_PTR displacement) override;
  std::wstring GetReport() const { return m_report.str(); }

 private:
  std::wostringstream m_report;
};
