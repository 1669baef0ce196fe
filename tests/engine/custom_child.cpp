// A custom executable for the tests: appends its Windows command line to
// C:\standins\calls.log, sleeps for the milliseconds in
// C:\standins\<name>.sleep and exits with the number in
// C:\standins\<name>.exit (0 without one), <name> being its own file name
// without the extension.
#include <cstdlib>
#include <string>

#include "windows.h"

namespace {

long ReadNumber(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof text - 1, &read, nullptr);
  CloseHandle(file);
  return strtol(text, nullptr, 10);
}

}  // namespace

int main() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = path;
  name = name.substr(name.find_last_of(L'\\') + 1);
  name = name.substr(0, name.find_last_of(L'.'));
  const std::wstring base = L"C:\\standins\\" + name;
  CreateDirectoryW(L"C:\\standins", nullptr);

  HANDLE log = CreateFileW(L"C:\\standins\\calls.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(log, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(log);
  }
  if (const long sleep = ReadNumber(base + L".sleep")) Sleep(static_cast<DWORD>(sleep));
  return static_cast<int>(ReadNumber(base + L".exit"));
}
