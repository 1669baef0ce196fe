#include "toolbox/reboot_restart.h"


#include "logging/errors.h"
#include "toolbox/os_services.h"
#include "toolbox/registry_wrappers.h"

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const wchar_t* kMask = L"*****";

// Windows 7 without WOW64 keeps the value in RunOnce; every other system in Run.
const wchar_t* RestartKeyPath() {
  return OstraToolbox::GetWindowsVersion() == 601 && !OstraToolbox::IsWow64() ? kRunOnceKey : kRunKey;
}

bool IsPropertyNameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool IsPropertyNameChar(wchar_t c) { return IsPropertyNameStart(c) || (c >= L'0' && c <= L'9') || c == L'.'; }

}  // namespace

std::wstring RebootRestartScheduler::MaskPropertyValues(const std::wstring& commandLine) {
  std::wstring out;
  size_t i = 0, n = commandLine.size();
  while (i < n) {
    if (commandLine[i] == L' ' || commandLine[i] == L'\t') {
      out += commandLine[i++];
      continue;
    }
    // One argument: up to the next blank outside double quotes.
    size_t end = i;
    bool quoted = false;
    for (; end < n; ++end) {
      wchar_t c = commandLine[end];
      if (c == L'"') quoted = !quoted;
      else if (!quoted && (c == L' ' || c == L'\t')) break;
    }
    size_t name = i;
    if (name < end && IsPropertyNameStart(commandLine[name])) {
      size_t p = name + 1;
      while (p < end && IsPropertyNameChar(commandLine[p])) ++p;
      if (p < end && commandLine[p] == L'=') {
        out.append(commandLine, i, p + 1 - i).append(kMask);
        i = end;
        continue;
      }
    }
    out.append(commandLine, i, end - i);
    i = end;
  }
  return out;
}

DWORD RebootRestartScheduler::SetRestartKey(const wchar_t* valueName, const wchar_t* arguments,
                                            std::wstring& message) {
  message.clear();
  if (!valueName || !*valueName) {
    message = L"ERROR: RebootRestartScheduler::SetRestartKey, runRegValueName cannot be null or empty!";
    return ERROR_INVALID_PARAMETER;
  }
  const wchar_t* path = RestartKeyPath();
  HKEY key = nullptr;
  LSTATUS status = OstraRegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    message = OstraToolbox::FormatString(
        L"Tried to open '%s' for resuming after reboot, but OstraRegCreateKeyEx failed with error: %d.", path,
        static_cast<int>(status));
    return static_cast<DWORD>(status);
  }
  wchar_t program[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length >= MAX_PATH) length = MAX_PATH - 1;
  program[length] = L'\0';
  std::wstring data = L"\"" + std::wstring(program) + L"\"";
  std::wstring shown = data;
  if (arguments && *arguments) {
    data += L" ";
    data += arguments;
    shown += L" " + MaskPropertyValues(arguments);
  }
  auto trim = [](std::wstring& text) {
    size_t last = text.find_last_not_of(L" \t\r\n");
    text.resize(last == std::wstring::npos ? 0 : last + 1);
  };
  trim(data);
  trim(shown);
  status = OstraRegSetValueEx(key, valueName, data.c_str());
  if (status != ERROR_SUCCESS)
    message = OstraToolbox::FormatString(
        L"Tried to write Run value for resuming after reboot, but OstraRegSetValueEx failed with error: %d.",
        static_cast<int>(status));
  else
    message = OstraToolbox::FormatString(L"Wrote Run registry value to resume after reboot: %s", shown.c_str());
  RegCloseKey(key);
  return static_cast<DWORD>(status);
}

DWORD RebootRestartScheduler::DeleteRestartKey(const wchar_t* valueName, std::wstring& message) {
  message.clear();
  if (!valueName || !*valueName) {
    message = L"ERROR: RebootRestartScheduler::DeleteRestartKey, runRegValueName cannot be null or empty!";
    return ERROR_INVALID_DATA;
  }
  const wchar_t* path = RestartKeyPath();
  HKEY key = nullptr;
  LSTATUS status = OstraRegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    message = OstraToolbox::FormatString(
        L"Tried to open '%s' to delete Run value after reboot, but OstraRegCreateKeyEx failed with error: %d.", path,
        static_cast<int>(status));
    return static_cast<DWORD>(status);
  }
  status = OstraRegDeleteValue(key, valueName);
  RegCloseKey(key);
  return static_cast<DWORD>(status);
}
