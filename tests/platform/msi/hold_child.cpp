// Holds a file open with no sharing until told to let go.
//   msi_hold_child <windows path> <opened marker> <release marker>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plat/strconv.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::wstring path = plat::FromUtf8(argv[1]);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  if (FILE* f = std::fopen(argv[2], "w")) std::fclose(f);
  struct stat st;
  for (int i = 0; i < 6000 && stat(argv[3], &st) != 0; ++i) usleep(10000);
  CloseHandle(h);
  return 0;
}
