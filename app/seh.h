// Structured exceptions as C++ exceptions: the per-thread translator turns a
// raised code into SEH_Exception, or DelayLoadException for a failed late
// binding, so that they reach the catch layer of the thread.
#pragma once

#include <initializer_list>

#include "afx/cstring.h"
#include "app/delay_load.h"
#include "win/seh.h"
#include "windows.h"

class SEH_Exception {
 public:
  SEH_Exception(DWORD code, EXCEPTION_POINTERS* pointers) : m_code(code), m_pointers(pointers) {}
  virtual ~SEH_Exception() = default;

  // The system's text for the code into the buffer (size in characters in,
  // the text's length out); 0, or the message-table reader's error (1813,
  // 1814, 234). An access violation gets the program's sentence before it,
  // with the addresses and the kind of access filled in.
  virtual DWORD GetMessage(wchar_t* buffer, DWORD& size);

  DWORD GetCode() const { return m_code; }
  EXCEPTION_POINTERS* GetExceptionPointers() const { return m_pointers; }

  // Installed for each thread of the program.
  static void __cdecl Translator(unsigned int code, EXCEPTION_POINTERS* pointers);

 private:
  DWORD m_code;
  EXCEPTION_POINTERS* m_pointers;
};

class DelayLoadException : public SEH_Exception {
 public:
  DelayLoadException(DWORD code, EXCEPTION_POINTERS* pointers);
  // String 5001 with the program's file name, the library and the function
  // (or its ordinal).
  DWORD GetMessage(wchar_t* buffer, DWORD& size) override;
  const DelayLoadInfo* GetDelayLoadInfo() const { return m_info; }
  // The library's name as wide text ("" when the record has none).
  CStringW GetLibraryName() const;

 private:
  const DelayLoadInfo* m_info;
};

// The message table (RT_MESSAGETABLE 1) of one module, in one language.
class CMessageTableReader {
 public:
  CMessageTableReader(HMODULE module, WORD language);
  virtual ~CMessageTableReader();
  CMessageTableReader(const CMessageTableReader&) = delete;
  CMessageTableReader& operator=(const CMessageTableReader&) = delete;

  // 0 and the text; 1813 without a table, 1814 for an id no block holds,
  // 234 when the buffer is too small. `size` receives the text's length.
  DWORD FindMessage(DWORD id, wchar_t* buffer, DWORD& size) const;

 private:
  HGLOBAL m_resource = nullptr;
  const BYTE* m_data = nullptr;
  DWORD m_size = 0;
};

// A string of the program's own string table ("" when it lacks the id).
CStringW LoadProgramString(UINT id);
// A message pattern with its %1, %2 ... filled (FormatMessageW's rules); ""
// when the pattern can't be formatted.
CStringW FormatInserts(const CStringW& pattern, std::initializer_list<const wchar_t*> inserts);
