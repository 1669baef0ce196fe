#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/handles.h"
#include "plat/modules.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "stub_resources.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

int Alpha() { return 1; }
int Beta() { return 2; }
int g_anchor = 0;

const std::vector<uint8_t> kStubBytes = {STUB_RESOURCE_BYTES};

// FARPROC to the function's real type.
template <typename F>
F Bind(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

std::string StubPath() { return tests::ChildPath("stub.dll"); }

std::wstring ModuleFileName(HMODULE module) {
  wchar_t buf[1024];
  DWORD n = GetModuleFileNameW(module, buf, 1024);
  return std::wstring(buf, n);
}

std::vector<HMODULE> ListModules() {
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModules(plat::CurrentProcessPseudoHandle(), nullptr, 0, &needed));
  std::vector<HMODULE> modules(needed / sizeof(HMODULE));
  EXPECT_TRUE(EnumProcessModules(plat::CurrentProcessPseudoHandle(), modules.data(),
                                 static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed));
  modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
  return modules;
}

bool Contains(const std::vector<HMODULE>& list, HMODULE m) { return std::find(list.begin(), list.end(), m) != list.end(); }

class ModulesTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    plat::ClearModuleHooks();
    MachineTest::TearDown();
  }
};

TEST_F(ModulesTest, BuiltinModuleByNameAndOrdinal) {
  plat::RegisterBuiltinModule(L"testmod.dll", {{"Alpha", 1, reinterpret_cast<void*>(&Alpha)},
                                               {nullptr, 2, reinterpret_cast<void*>(&Beta)}});
  HMODULE m = LoadLibraryW(L"TESTMOD");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LoadLibraryW(L"testmod.dll"), m);
  EXPECT_EQ(GetModuleHandleW(L"TestMod.DLL"), m);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "Alpha")), reinterpret_cast<void*>(&Alpha));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(1))), reinterpret_cast<void*>(&Alpha));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(2))), reinterpret_cast<void*>(&Beta));
  for (LPCSTR missing : std::vector<LPCSTR>{MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(0), "alpha"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, missing), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetModuleHandleW(L"testmod"), m);  // built-in modules stay

  // kernel32's functions bound at run time are the real ones.
  HMODULE k32 = LoadLibraryW(L"kernel32.dll");
  ASSERT_NE(k32, nullptr);
  EXPECT_EQ(ModuleFileName(k32), L"C:\\Windows\\System32\\kernel32.dll");
  auto setError = Bind<void (*)(DWORD)>(GetProcAddress(k32, "SetLastError"));
  auto getError = Bind<DWORD (*)()>(GetProcAddress(k32, "GetLastError"));
  ASSERT_TRUE(setError && getError);
  setError(1234);
  EXPECT_EQ(getError(), 1234u);
  EXPECT_EQ(LoadLibraryW(L"C:\\Windows\\System32\\KERNEL32.DLL"), k32);
  std::vector<plat::ModuleExport> exports;
  ASSERT_TRUE(plat::ModuleExports(k32, exports));
  EXPECT_TRUE(std::any_of(exports.begin(), exports.end(), [](auto& e) { return e.name == "GetModuleHandleExW"; }));
}

TEST_F(ModulesTest, HooksHideExportsAndFailLoads) {
  HMODULE k32 = GetModuleHandleW(L"kernel32");
  ASSERT_NE(k32, nullptr);
  plat::HideExport(L"KERNEL32.dll", "SetDefaultDllDirectories");
  plat::FailModuleLoad(L"psapi");
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(k32, "SetDefaultDllDirectories"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_NE(GetProcAddress(k32, "GetModuleHandleExW"), nullptr);
  std::vector<plat::ModuleExport> exports;
  ASSERT_TRUE(plat::ModuleExports(k32, exports));
  EXPECT_TRUE(std::none_of(exports.begin(), exports.end(), [](auto& e) { return e.name == "SetDefaultDllDirectories"; }));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(L"psapi.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  plat::ClearModuleHooks();
  EXPECT_NE(GetProcAddress(k32, "SetDefaultDllDirectories"), nullptr);
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  ASSERT_NE(psapi, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(psapi, "EnumProcessModules")),
            reinterpret_cast<void*>(&EnumProcessModules));
}

TEST_F(ModulesTest, BadInputGivesWin32Errors) {
  const HMODULE bogus = reinterpret_cast<HMODULE>(0x1230);
  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  HMODULE out = bogus;
  wchar_t buf[16];
  struct Case {
    const char* what;
    bool (*call)(HMODULE k32, HMODULE bogus, HMODULE* out, wchar_t* buf);
    DWORD error;
  };
  const Case cases[] = {
      {"null name", [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return LoadLibraryW(nullptr) == nullptr; },
       ERROR_INVALID_PARAMETER},
      {"reserved file handle",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return LoadLibraryExW(L"kernel32", INVALID_HANDLE_VALUE, 0) == nullptr; },
       ERROR_INVALID_PARAMETER},
      {"altered search path with search flags",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) {
         return LoadLibraryExW(L"x.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_SYSTEM32) ==
                nullptr;
       },
       ERROR_INVALID_PARAMETER},
      {"unknown module", [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return LoadLibraryW(L"nosuch.dll") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"unknown module by path",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return LoadLibraryW(L"C:\\nowhere\\nosuch.dll") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"unknown export",
       [](HMODULE k, HMODULE, HMODULE*, wchar_t*) { return GetProcAddress(k, "NoSuchExport") == nullptr; },
       ERROR_PROC_NOT_FOUND},
      {"bogus module for GetProcAddress",
       [](HMODULE, HMODULE b, HMODULE*, wchar_t*) { return GetProcAddress(b, "GetLastError") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"bogus module for FreeLibrary", [](HMODULE, HMODULE b, HMODULE*, wchar_t*) { return !FreeLibrary(b); },
       ERROR_MOD_NOT_FOUND},
      {"bogus module for GetModuleFileNameW",
       [](HMODULE, HMODULE b, HMODULE*, wchar_t* s) { return GetModuleFileNameW(b, s, 16) == 0; },
       ERROR_MOD_NOT_FOUND},
      {"unloaded name", [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return GetModuleHandleW(L"nosuch") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"pin with unchanged refcount",
       [](HMODULE, HMODULE, HMODULE* o, wchar_t*) {
         return !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    L"kernel32", o) &&
                *o == nullptr;
       },
       ERROR_INVALID_PARAMETER},
      {"null output", [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return !GetModuleHandleExW(0, L"kernel32", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"address in no module",
       [](HMODULE, HMODULE, HMODULE* o, wchar_t*) {
         return !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(0x1000), o);
       },
       ERROR_MOD_NOT_FOUND},
      {"bad default directories", [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return !SetDefaultDllDirectories(0x8); },
       ERROR_INVALID_PARAMETER},
      {"relative user directory",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return AddDllDirectory(L"dlls") == nullptr; },
       ERROR_INVALID_PARAMETER},
      {"unknown directory cookie",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) { return !RemoveDllDirectory(reinterpret_cast<PVOID>(0x7777)); },
       ERROR_INVALID_PARAMETER},
      {"list of another process",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) {
         DWORD needed = 0;
         return !EnumProcessModules(reinterpret_cast<HANDLE>(0x4444), nullptr, 0, &needed);
       },
       ERROR_INVALID_HANDLE},
      {"list without a size",
       [](HMODULE, HMODULE, HMODULE*, wchar_t*) {
         return !EnumProcessModules(plat::CurrentProcessPseudoHandle(), nullptr, 0, nullptr);
       },
       ERROR_NOACCESS},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_TRUE(c.call(k32, bogus, &out, buf)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST_F(ModulesTest, SharedObjectByFullPath) {
  const std::wstring path = plat::WindowsPathFromLinux(StubPath());
  HMODULE stub = LoadLibraryW(path.c_str());
  ASSERT_NE(stub, nullptr) << GetLastError();
  EXPECT_STREQ(std::getenv("MODULES_STUB_LOADED"), "1");
  EXPECT_EQ(ModuleFileName(stub), path);
  EXPECT_EQ(GetModuleHandleW(L"STUB.DLL"), stub);
  EXPECT_EQ(GetModuleHandleW(path.c_str()), stub);
  EXPECT_FALSE(plat::IsDataFileModule(stub));

  auto add = Bind<int (*)(int, int)>(GetProcAddress(stub, "StubAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto counter = reinterpret_cast<int*>(GetProcAddress(stub, "StubCounter"));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(*counter, 7);
  // Only the module's own exports, not those of the libraries it uses.
  for (LPCSTR missing : std::vector<LPCSTR>{"setenv", "NoSuch", MAKEINTRESOURCEA(1)}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(stub, missing), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }

  std::vector<plat::ModuleExport> exports;
  ASSERT_TRUE(plat::ModuleExports(stub, exports));
  std::vector<std::string> names;
  for (auto& e : exports) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"StubAdd", "StubName"}));

  auto resources = plat::ModuleResourceData(stub);
  EXPECT_EQ(std::vector<uint8_t>(resources.begin(), resources.end()), kStubBytes);

  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(add), &fromAddress));
  EXPECT_EQ(fromAddress, stub);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(reinterpret_cast<void*>(add), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(stub));
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));
  EXPECT_TRUE(Contains(ListModules(), stub));

  // Each load is a reference; the last FreeLibrary unloads.
  EXPECT_EQ(LoadLibraryW(L"stub"), stub);
  EXPECT_TRUE(FreeLibrary(stub));
  EXPECT_EQ(GetModuleHandleW(L"stub.dll"), stub);
  EXPECT_TRUE(FreeLibrary(stub));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(L"stub.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(Contains(ListModules(), stub));
  EXPECT_FALSE(FreeLibrary(stub));
}

TEST_F(ModulesTest, ProgramModule) {
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&g_anchor), &fromAddress));
  EXPECT_EQ(fromAddress, self);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(&g_anchor, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(self));
  // The program's image starts a region of its own.
  ASSERT_EQ(VirtualQuery(self, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.BaseAddress, static_cast<void*>(self));
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(self));
  EXPECT_EQ(VirtualQuery(self, &info, sizeof info - 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));

  std::vector<HMODULE> modules = ListModules();
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules[0], self);
  EXPECT_TRUE(Contains(modules, GetModuleHandleW(L"kernel32.dll")));

  // The path the program was started as.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  fs::path started(argv0);
  if (started.is_relative()) started = fs::current_path() / started;
  const std::wstring expected = plat::WindowsPathFromLinux(started.lexically_normal().string());
  EXPECT_EQ(ModuleFileName(nullptr), expected);
  EXPECT_EQ(ModuleFileName(self), expected);
  wchar_t name[MAX_PATH];
  ASSERT_NE(GetModuleBaseNameW(plat::CurrentProcessPseudoHandle(), nullptr, name, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(name), started.filename().wstring());
}

TEST_F(ModulesTest, FileNameTruncation) {
  const std::wstring full = ModuleFileName(GetModuleHandleW(L"psapi"));
  ASSERT_EQ(full, L"C:\\Windows\\System32\\psapi.dll");
  const DWORD len = static_cast<DWORD>(full.size());
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;  // 0: last error untouched
    std::wstring text;
  };
  const Case cases[] = {
      {len + 1, len, 0, full},
      {len, len, ERROR_INSUFFICIENT_BUFFER, full.substr(0, len - 1)},
      {5, 5, ERROR_INSUFFICIENT_BUFFER, L"C:\\W"},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, L""},
      {0, 0, ERROR_INSUFFICIENT_BUFFER, L"untouched"},
  };
  HMODULE psapi = GetModuleHandleW(L"psapi");
  for (const auto& c : cases) {
    wchar_t buf[64];
    std::wcscpy(buf, L"untouched");
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(psapi, buf, c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::wstring(buf), c.text) << c.size;
  }
  char narrow[8];
  EXPECT_EQ(GetModuleFileNameA(psapi, narrow, sizeof narrow), sizeof narrow);
  EXPECT_STREQ(narrow, "C:\\Wind");
  // psapi's forms cut the text short and report what they copied.
  wchar_t buf[8];
  EXPECT_EQ(GetModuleFileNameExW(plat::CurrentProcessPseudoHandle(), psapi, buf, 8), 7u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Wind");
  EXPECT_EQ(GetModuleBaseNameW(plat::CurrentProcessPseudoHandle(), psapi, buf, 8), 7u);
  EXPECT_EQ(std::wstring(buf), L"psapi.d");
}

TEST_F(ModulesTest, EnumProcessModulesSizeProtocol) {
  HANDLE self = plat::CurrentProcessPseudoHandle();
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(self, nullptr, 0, &needed));
  ASSERT_GE(needed, 3 * sizeof(HMODULE));  // the program, kernel32, psapi at least
  EXPECT_EQ(needed % sizeof(HMODULE), 0u);

  // A buffer too small is filled as far as it goes; the need is reported.
  HMODULE one[2] = {nullptr, reinterpret_cast<HMODULE>(0x99)};
  DWORD again = 0;
  ASSERT_TRUE(EnumProcessModules(self, one, sizeof(HMODULE), &again));
  EXPECT_EQ(again, needed);
  EXPECT_EQ(one[0], GetModuleHandleW(nullptr));
  EXPECT_EQ(one[1], reinterpret_cast<HMODULE>(0x99));

  std::vector<HMODULE> all(needed / sizeof(HMODULE) + 4);
  ASSERT_TRUE(EnumProcessModules(self, all.data(), static_cast<DWORD>(all.size() * sizeof(HMODULE)), &again));
  EXPECT_EQ(again, needed);
  all.resize(needed / sizeof(HMODULE));
  EXPECT_TRUE(Contains(all, GetModuleHandleW(L"kernel32")));
  EXPECT_TRUE(Contains(all, GetModuleHandleW(L"psapi")));
  for (HMODULE m : all) {
    wchar_t name[MAX_PATH];
    EXPECT_NE(GetModuleFileNameW(m, name, MAX_PATH), 0u);
  }
}

TEST_F(ModulesTest, DataFileModules) {
  std::string res(kStubBytes.begin(), kStubBytes.end());
  res += "more resource bytes";
  WriteMachineFile("drive_c/lang/strings.dll", res);
  WriteMachineFile("drive_c/lang/notes.txt", "plain text");

  HMODULE data = LoadLibraryExW(L"C:\\lang\\strings.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << GetLastError();
  EXPECT_TRUE(LDR_IS_DATAFILE(data));
  EXPECT_TRUE(plat::IsDataFileModule(data));
  auto bytes = plat::ModuleResourceData(data);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), res);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(data, "StubAdd"), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  wchar_t name[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(data, name, MAX_PATH), 0u);
  EXPECT_EQ(GetModuleHandleW(L"strings.dll"), nullptr);
  EXPECT_FALSE(Contains(ListModules(), data));
  HMODULE image = LoadLibraryExW(L"C:\\lang\\strings.dll", nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(LDR_IS_IMAGEMAPPING(image));
  EXPECT_EQ(plat::ModuleResourceData(image).size(), res.size());
  EXPECT_TRUE(FreeLibrary(image));
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_FALSE(plat::IsDataFileModule(data));
  EXPECT_TRUE(plat::ModuleResourceData(data).empty());

  // Resources are no image to run; neither is a text file a module of any kind.
  for (auto [path, flags] : {std::pair{L"C:\\lang\\strings.dll", DWORD{0}}, std::pair{L"C:\\lang\\notes.txt", DWORD{0}},
                             std::pair{L"C:\\lang\\notes.txt", DWORD{LOAD_LIBRARY_AS_DATAFILE}}}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(path, nullptr, flags), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  }

  // A shared object as a data file: its .res section, and it is never run.
  unsetenv("MODULES_STUB_LOADED");
  const std::wstring stubPath = plat::WindowsPathFromLinux(StubPath());
  HMODULE stubData = LoadLibraryExW(stubPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  ASSERT_NE(stubData, nullptr);
  EXPECT_EQ(std::getenv("MODULES_STUB_LOADED"), nullptr);
  bytes = plat::ModuleResourceData(stubData);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), kStubBytes);
  EXPECT_EQ(GetProcAddress(stubData, "StubAdd"), nullptr);
  EXPECT_TRUE(FreeLibrary(stubData));

  // The running program as a data file carries the resources linked into it.
  static const uint8_t kProgramResources[] = {STUB_RESOURCE_BYTES, 'p', 'r', 'o', 'g'};
  plat::RegisterProgramResources(kProgramResources, sizeof kProgramResources);
  EXPECT_EQ(plat::ModuleResourceData(nullptr).data(), kProgramResources);
  HMODULE self = LoadLibraryExW(ModuleFileName(nullptr).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(self, nullptr) << GetLastError();
  bytes = plat::ModuleResourceData(self);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
            std::vector<uint8_t>(std::begin(kProgramResources), std::end(kProgramResources)));
  EXPECT_TRUE(FreeLibrary(self));
  plat::RegisterProgramResources(nullptr, 0);
}

TEST_F(ModulesTest, SearchOrder) {
  const std::string stubBytes = tests::ReadFile(StubPath());
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(L"searched"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // A user directory is searched only when asked for.
  WriteMachineFile("drive_c/dlls/searched.dll", stubBytes);
  DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(L"C:\\dlls");
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(LoadLibraryW(L"searched"), nullptr);
  HMODULE m = LoadLibraryExW(L"searched", nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(ModuleFileName(m), L"C:\\dlls\\searched.dll");
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(RemoveDllDirectory(cookie));
  EXPECT_EQ(LoadLibraryExW(L"searched", nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS), nullptr);

  // The DLL directory is part of the standard search.
  ASSERT_TRUE(SetDllDirectoryW(L"C:\\dlls"));
  m = LoadLibraryW(L"searched.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(ModuleFileName(m), L"C:\\dlls\\searched.dll");
  EXPECT_TRUE(FreeLibrary(m));
  ASSERT_TRUE(SetDllDirectoryW(nullptr));

  // So is System32, the machine's.
  WriteMachineFile("drive_c/Windows/System32/searched.dll", stubBytes);
  m = LoadLibraryW(L"searched");
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(ModuleFileName(m), L"C:\\Windows\\System32\\searched.dll");
  EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, ChildProgramPathAndFolder) {
  // The program is started through a link inside the machine: its module
  // name is the link's Windows path, and its folder is searched first.
  const std::string folder = MachinePath("drive_c/Program Files/App");
  fs::create_directories(folder);
  fs::create_symlink(tests::ChildPath("modules_child"), folder + "/setup.exe");
  fs::copy_file(StubPath(), folder + "/stub.dll");
  const std::string expected = "C:\\Program Files\\App\\setup.exe";

  auto direct = tests::RunChild(folder + "/setup.exe", {"path"});
  EXPECT_EQ(direct.status, 0) << direct.output;
  EXPECT_EQ(direct.output, expected + "\n");

  // Started by a relative path, it is made absolute from the start directory.
  const fs::path saved = fs::current_path();
  fs::current_path(MachinePath("drive_c/Program Files"));
  auto relative = tests::RunChild("App/setup.exe", {"path"});
  fs::current_path(saved);
  EXPECT_EQ(relative.output, expected + "\n");

  auto stub = tests::RunChild(folder + "/setup.exe", {"stub"});
  EXPECT_EQ(stub.status, 0) << stub.output;
  EXPECT_EQ(stub.output, "C:\\Program Files\\App\\stub.dll\n5\nlisted\n");
}

}  // namespace

namespace {

TEST_F(ModulesTest, AddressSpaceWalkFindsModules) {
  // The fallback of a module search without psapi: region by region from
  // the program's image, a module is a committed region that starts its
  // own allocation and has a file name.
  HMODULE stub = LoadLibraryW(plat::WindowsPathFromLinux(StubPath()).c_str());
  ASSERT_NE(stub, nullptr);
  std::vector<HMODULE> found;
  MEMORY_BASIC_INFORMATION info{};
  auto* address = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
    ASSERT_GT(info.RegionSize, 0u);
    wchar_t name[16];
    if (info.BaseAddress == info.AllocationBase && info.State == MEM_COMMIT &&
        GetModuleFileNameW(static_cast<HMODULE>(info.BaseAddress), name, 16) != 0)
      found.push_back(static_cast<HMODULE>(info.BaseAddress));
    address = static_cast<uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], GetModuleHandleW(nullptr));
  EXPECT_TRUE(Contains(found, stub));
  EXPECT_TRUE(FreeLibrary(stub));
}

TEST_F(ModulesTest, AnsiFormsUseTheAnsiCodePage) {
  WriteMachineFile("drive_c/Caf\xC3\xA9/stub.dll", tests::ReadFile(StubPath()));
  HMODULE m = LoadLibraryA("C:\\Caf\xE9\\stub.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  char name[MAX_PATH];
  ASSERT_EQ(GetModuleFileNameA(m, name, MAX_PATH), 16u);
  EXPECT_STREQ(name, "C:\\Caf\xE9\\stub.dll");
  EXPECT_EQ(ModuleFileName(m), L"C:\\Caf\u00E9\\stub.dll");
  EXPECT_EQ(GetModuleHandleA("C:\\Caf\xE9\\stub.dll"), m);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, ConcurrentLoadsKeepTheCount) {
  const std::wstring path = plat::WindowsPathFromLinux(StubPath());
  HMODULE first = LoadLibraryW(path.c_str());
  ASSERT_NE(first, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        HMODULE m = LoadLibraryW(path.c_str());
        if (m != first || !GetProcAddress(m, "StubAdd") || !FreeLibrary(m)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(GetModuleHandleW(L"stub.dll"), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(L"stub.dll"), nullptr);
}

}  // namespace

// A lookup by name finds what the full export list holds, in a library with
// thousands of exports and indirect functions (resolved when asked).
TEST_F(ModulesTest, LookupByNameAgreesWithTheExportList) {
  HMODULE libc = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&getpid)), &libc));
  std::vector<plat::ModuleExport> exports;
  ASSERT_TRUE(plat::ModuleExports(libc, exports));
  ASSERT_GT(exports.size(), 1000u);
  bool sawStrlen = false;
  for (size_t i = 0; i < exports.size(); ++i) {
    const plat::ModuleExport& e = exports[i];
    const bool indirect = e.name == "strlen";
    sawStrlen = sawStrlen || indirect;
    if (i % 7 != 0 && !indirect && i + 1 != exports.size()) continue;
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(libc, e.name.c_str())), e.address) << e.name;
  }
  EXPECT_TRUE(sawStrlen);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(libc, "NoSuchExportAnywhere"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}
