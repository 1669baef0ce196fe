/*
 * Starts one program through CreateProcessW, blocks until it ends and hands back its exit code,
 * closing both handles on the way.
 */
#include "engine/dotnet_process.h"

#include <vector>

namespace engine {

bool RunProgram(const std::wstring& program, const std::wstring& commandLine, bool hidden, DWORD& exitCode) {
  exitCode = 0;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets a null-terminated copy of its own.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace engine
