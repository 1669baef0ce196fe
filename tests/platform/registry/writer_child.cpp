// Writes values into one key in a loop, for the registry's multi-process test.
// Usage: registry_writer_child <subkey under HKLM> <prefix> <count>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/strconv.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::wstring subkey = plat::FromUtf8(argv[1]);
  std::wstring prefix = plat::FromUtf8(argv[2]);
  int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    HKEY key = nullptr;
    LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) {
      std::fprintf(stderr, "create failed: %d\n", static_cast<int>(r));
      return 1;
    }
    std::wstring name = prefix + std::to_wstring(i);
    DWORD v = static_cast<DWORD>(i);
    r = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
      std::fprintf(stderr, "set failed: %d\n", static_cast<int>(r));
      return 1;
    }
  }
  return 0;
}
