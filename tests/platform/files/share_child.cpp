// Opens a file through CreateFileW with the share mode given, creates a
// marker file when it holds it, and closes it once a release file appears.
//   files_share_child <windows path> <share flags> <opened marker> <release marker>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/strconv.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::wstring path = plat::FromUtf8(argv[1]);
  DWORD share = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("open failed: %u\n", static_cast<unsigned>(GetLastError()));
    return 3;
  }
  if (FILE* f = std::fopen(argv[3], "w")) std::fclose(f);
  struct stat st;
  for (int i = 0; i < 3000 && stat(argv[4], &st) != 0; ++i) usleep(10000);
  CloseHandle(h);
  return 0;
}
