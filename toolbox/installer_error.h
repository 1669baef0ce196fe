// The base of every installer error that carries a message resource.
//
// An error is thrown by value and copied as it is caught, stored and
// re-thrown across threads. Its three texts (description, debug message,
// report) are built once, on first use, and shared by every copy: the copies
// of one error hold one shared state with the texts and a reentrant lock.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "windows.h"

namespace ZQInstallerError {

// Given an error code, the module whose string table holds the message.
using ResourceModuleGetter = HMODULE (*)(int code);

class IInstallerError : public std::exception {
 public:
  IInstallerError(const char* sourceFile, int line, int code, ResourceModuleGetter getter, int messageId,
                  const wchar_t* debugText);
  IInstallerError(const IInstallerError& other);
  IInstallerError& operator=(const IInstallerError&) = delete;
  ~IInstallerError() override;

  virtual void BuildReport();
  virtual void BuildDescription();
  virtual void BuildDebugMessage();
  // A new heap text holding the message template (null when no buffer could
  // be had; empty when the string table lacks the id).
  virtual void LoadMessageTemplate(wchar_t*& messageTemplate);
  virtual void FreeMessageTemplate(wchar_t* messageTemplate);
  // Writes argument n to the stream; false for a number the class lacks.
  virtual bool GetArgument(int n, std::wostream& out) const = 0;

  int GetErrorCode() const { return m_code; }
  int GetMessageId() const { return m_messageId; }
  int GetLine() const { return m_line; }
  const char* GetSourceFile() const { return m_sourceFile; }
  ResourceModuleGetter GetResourceModuleGetter() const { return m_getter; }

  // Each lives as long as any copy of the error.
  const wchar_t* GetReport();
  const wchar_t* GetDescription();
  const wchar_t* GetDebugMessage();

 protected:
  // Fills the %N placeholders of a template with this error's arguments.
  std::wstring Substitute(const wchar_t* messageTemplate) const;

  struct State;
  State& SharedState() const { return *m_state; }
  void SetDescription(std::wstring text);
  void SetDebugMessage(std::wstring text);
  void SetReport(std::wstring text);

 private:
  const wchar_t* GetText(std::unique_ptr<std::wstring> State::*text, void (IInstallerError::*build)());

  int m_code;
  int m_messageId;
  int m_line;
  ResourceModuleGetter m_getter;
  std::shared_ptr<State> m_state;
  const char* m_sourceFile;
};

struct IInstallerError::State {
  std::recursive_mutex lock;
  std::unique_ptr<std::wstring> report;
  std::unique_ptr<std::wstring> description;
  std::unique_ptr<std::wstring> debugText;
  std::unique_ptr<std::wstring> debugMessage;
};

}  // namespace ZQInstallerError
