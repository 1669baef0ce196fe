#include "toolbox/installer_error.h"

#include <cwctype>
#include <new>
#include <sstream>
#include <vector>

#include "toolbox/module_handle.h"

namespace ZQInstallerError {

namespace {
const wchar_t kNoMemory[] = L"<Unable to allocate message string buffer>";
const wchar_t kNoDebugMessage[] = L"<No Debug Message>";
}  // namespace

IInstallerError::IInstallerError(const char* sourceFile, int line, int code, ResourceModuleGetter getter,
                                 int messageId, const wchar_t* debugText)
    : m_code(code),
      m_messageId(messageId),
      m_line(line),
      m_getter(getter),
      m_state(std::make_shared<State>()),
      m_sourceFile(sourceFile ? sourceFile : "<No File>") {
  if (debugText) {
    try {
      m_state->debugText = std::make_unique<std::wstring>(debugText);
    } catch (const std::bad_alloc&) {
      // Without a debug text the error still reports.
    }
  }
}

IInstallerError::IInstallerError(const IInstallerError& other)
    : std::exception(other),
      m_code(other.m_code),
      m_messageId(other.m_messageId),
      m_line(other.m_line),
      m_getter(other.m_getter),
      m_state(other.m_state),
      m_sourceFile(other.m_sourceFile) {}

IInstallerError::~IInstallerError() = default;

const wchar_t* IInstallerError::GetText(std::unique_ptr<std::wstring> State::*text, void (IInstallerError::*build)()) {
  State& s = *m_state;
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!(s.*text)) {
      try {
        (this->*build)();
      } catch (const std::bad_alloc&) {
        // Stays unbuilt; a later call tries again.
      }
    }
    if (s.*text) return (s.*text)->c_str();
  }
  return kNoMemory;
}

const wchar_t* IInstallerError::GetReport() { return GetText(&State::report, &IInstallerError::BuildReport); }

const wchar_t* IInstallerError::GetDescription() {
  return GetText(&State::description, &IInstallerError::BuildDescription);
}

const wchar_t* IInstallerError::GetDebugMessage() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_state->lock);
    if (!m_state->debugText) return kNoDebugMessage;
  }
  return GetText(&State::debugMessage, &IInstallerError::BuildDebugMessage);
}

void IInstallerError::SetDescription(std::wstring text) {
  m_state->description = std::make_unique<std::wstring>(std::move(text));
}
void IInstallerError::SetDebugMessage(std::wstring text) {
  m_state->debugMessage = std::make_unique<std::wstring>(std::move(text));
}
void IInstallerError::SetReport(std::wstring text) { m_state->report = std::make_unique<std::wstring>(std::move(text)); }

void IInstallerError::LoadMessageTemplate(wchar_t*& messageTemplate) {
  messageTemplate = nullptr;
  HMODULE module = m_getter ? m_getter(m_code) : OstraToolbox::GetCurrentModuleHandle();
  int capacity = 256;
  for (;;) {
    auto* buffer = new (std::nothrow) wchar_t[static_cast<size_t>(capacity) + 1];
    if (!buffer) return;
    buffer[0] = 0;
    int loaded = LoadStringW(module, static_cast<UINT>(m_messageId), buffer, capacity);
    if (loaded < 0) loaded = 0;
    buffer[loaded] = 0;
    // A text that filled the room may have been cut: load again with more.
    if (loaded < capacity - 1) {
      messageTemplate = buffer;
      return;
    }
    delete[] buffer;
    capacity += 256;
  }
}

void IInstallerError::FreeMessageTemplate(wchar_t* messageTemplate) { delete[] messageTemplate; }

std::wstring IInstallerError::Substitute(const wchar_t* t) const {
  std::wostringstream out;
  for (size_t i = 0; t[i];) {
    if (t[i] != L'%') {
      out << t[i++];
      continue;
    }
    wchar_t next = t[i + 1];
    if (next == L'%') {
      out << L'%';
      i += 2;
    } else if (next == L'0') {
      break;
    } else if (next >= L'1' && next <= L'9') {
      size_t j = i + 1;
      long long n = 0;
      while (t[j] >= L'0' && t[j] <= L'9') {
        if (n < 1000000000) n = n * 10 + (t[j] - L'0');
        ++j;
      }
      GetArgument(static_cast<int>(n), out);
      i = j;
    } else {
      out << L'%';
      ++i;
    }
  }
  return out.str();
}

void IInstallerError::BuildDescription() {
  wchar_t* messageTemplate = nullptr;
  LoadMessageTemplate(messageTemplate);
  if (!messageTemplate) return;
  try {
    std::wstring text = Substitute(messageTemplate);
    FreeMessageTemplate(messageTemplate);
    SetDescription(std::move(text));
  } catch (...) {
    FreeMessageTemplate(messageTemplate);
    throw;
  }
}

void IInstallerError::BuildDebugMessage() {
  if (!m_state->debugText) return;
  SetDebugMessage(Substitute(m_state->debugText->c_str()));
}

void IInstallerError::BuildReport() {
  static const wchar_t kFormat[] = L"%S(%d): InstallerError %d\n%s\n%s\n";
  std::wstring description = GetDescription();
  std::wstring debug = GetDebugMessage();
  size_t size = strlen(m_sourceFile) + wcslen(kFormat) + description.size() + debug.size() + 31;
  std::vector<wchar_t> buffer(size + 1);
  int n = _snwprintf(buffer.data(), size, kFormat, m_sourceFile, m_line, m_code, description.c_str(), debug.c_str());
  if (n < 0) n = static_cast<int>(size);
  SetReport(std::wstring(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace ZQInstallerError
