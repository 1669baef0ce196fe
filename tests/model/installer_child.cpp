// A 3rd party installer on the platform: appends its program path and its
// command line to the file INSTALLER_CHILD_LOG names, then exits with the
// number after "/exit" (0 without one); "/sleep" never ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/strconv.h"
#include "win/process.h"
#include "windows.h"

int main(int argc, char** argv) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (const char* log = std::getenv("INSTALLER_CHILD_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s | %s\n", plat::ToUtf8(self).c_str(), plat::ToUtf8(GetCommandLineW()).c_str());
      std::fclose(file);
    }
  }
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "/sleep")
      for (;;) Sleep(1000);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "/exit") ExitProcess(static_cast<UINT>(std::strtol(argv[i + 1], nullptr, 0)));
  return 0;
}
