// Prints the Windows environment variables named on its command line, one
// "NAME=value" line each ("NAME" alone when unset).
#include <cstdio>
#include <string>

#include "plat/strconv.h"
#include "windows.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::wstring name = plat::FromUtf8(argv[i]);
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(name.c_str(), buf, 1024);
    std::string line = argv[i];
    if (n > 0 && n < 1024) line += "=" + plat::ToUtf8(std::wstring(buf, n));
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
