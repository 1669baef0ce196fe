// A program on the platform layer, started by the module tests:
//   path   prints the program's module file name
//   stub   loads stub.dll by bare name and reports on it
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/strconv.h"
#include "windows.h"

namespace {

std::string FileName(HMODULE module) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, buf, MAX_PATH);
  return n ? plat::ToUtf8(std::wstring(buf, n)) : "error " + std::to_string(GetLastError());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "path") == 0) {
    std::printf("%s\n", FileName(nullptr).c_str());
    return 0;
  }
  if (std::strcmp(argv[1], "stub") == 0) {
    HMODULE stub = LoadLibraryW(L"stub.dll");
    if (!stub) {
      std::printf("load failed %u\n", GetLastError());
      return 1;
    }
    auto add = reinterpret_cast<int (*)(int, int)>(reinterpret_cast<void*>(GetProcAddress(stub, "StubAdd")));
    DWORD needed = 0;
    std::vector<HMODULE> modules(64);
    EnumProcessModules(plat::CurrentProcessPseudoHandle(), modules.data(), 64 * sizeof(HMODULE), &needed);
    bool listed = false;
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 64; ++i) listed |= modules[i] == stub;
    std::printf("%s\n%d\n%s\n", FileName(stub).c_str(), add ? add(2, 3) : -1, listed ? "listed" : "missing");
    return 0;
  }
  return 2;
}
