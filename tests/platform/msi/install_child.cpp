// Installs a package as a program of its own, so that a test can kill it
// half way:  msi_install_child <package's Windows path> <command line>
#include <cstdio>

#include "plat/strconv.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  UINT r = MsiInstallProductW(plat::FromUtf8(argv[1]).c_str(), plat::FromUtf8(argv[2]).c_str());
  std::printf("result %u\n", r);
  return r == ERROR_SUCCESS ? 0 : 1;
}
