// Reading a key's values at once, and the change count readers keep their
// reads by.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/registry.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class RegistryListingTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    plat::ClearRegistryHooks();
    MachineTest::TearDown();
  }
  static void Set(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static void SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text,
                      DWORD type = REG_SZ) {
    Set(root, key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  // What an enumeration by index hands over, name, type and data.
  static std::vector<std::wstring> Enumerated(HKEY root, const std::wstring& key) {
    std::vector<std::wstring> out;
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      BYTE data[512];
      DWORD n = 256, size = sizeof data, type = 0;
      if (RegEnumValueW(k, i, name, &n, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
      out.push_back(Row(name, type, std::vector<BYTE>(data, data + size)));
    }
    RegCloseKey(k);
    return out;
  }
  static std::vector<std::wstring> Listed(HKEY root, const std::wstring& key, LSTATUS expect = ERROR_SUCCESS) {
    std::vector<plat::RegValue> values;
    EXPECT_EQ(plat::ReadRegValues(root, key, 0, &values), expect) << plat::ToUtf8(key);
    std::vector<std::wstring> out;
    for (auto& v : values) out.push_back(Row(v.name, v.type, v.data));
    return out;
  }
  static std::wstring Row(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    std::wstring row = name + L"=" + std::to_wstring(type) + L":";
    if (type == REG_DWORD && data.size() == 4)
      row += std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
    else
      row += std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    return row;
  }
};

TEST_F(RegistryListingTest, ReadsEveryValueInTheEnumerationsOrder) {
  const std::wstring key = L"SOFTWARE\\Tervain\\Listing";
  SetText(HKEY_LOCAL_MACHINE, key, L"zeta", L"last letter");
  DWORD number = 42;
  Set(HKEY_LOCAL_MACHINE, key, L"Alpha", REG_DWORD, &number, 4);
  SetText(HKEY_LOCAL_MACHINE, key, L"", L"default");
  SetText(HKEY_LOCAL_MACHINE, key, L"list", std::wstring(L"a\0b\0", 4), REG_MULTI_SZ);
  // Classes merge the user's side over the machine's.
  SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.lst", L"", L"machine");
  SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.lst", L"Content Type", L"text/plain");
  SetText(HKEY_CURRENT_USER, L"Software\\Classes\\.lst", L"", L"user");
  SetText(HKEY_CURRENT_USER, L"Software\\Classes\\.lst", L"PerceivedType", L"text");

  struct Case {
    HKEY root;
    std::wstring key;
    size_t values;
  } cases[] = {{HKEY_LOCAL_MACHINE, key, 4},
               {HKEY_CLASSES_ROOT, L".lst", 3},
               {HKEY_CURRENT_USER, L"Software\\Classes\\.lst", 2},
               {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain", 0}};
  for (auto& c : cases) {
    auto listed = Listed(c.root, c.key);
    EXPECT_EQ(listed.size(), c.values) << plat::ToUtf8(c.key);
    EXPECT_EQ(listed, Enumerated(c.root, c.key)) << plat::ToUtf8(c.key);
  }
  EXPECT_EQ(Listed(HKEY_LOCAL_MACHINE, key)[1], L"Alpha=4:42");

  EXPECT_TRUE(Listed(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Absent", ERROR_FILE_NOT_FOUND).empty());
  // The hooks name real keys: this one is the 32-bit view's.
  plat::DenyRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Tervain");
  EXPECT_TRUE(Listed(HKEY_LOCAL_MACHINE, key, ERROR_ACCESS_DENIED).empty());
}

TEST_F(RegistryListingTest, ChangeCountMovesWithEveryChangeAndOnlyThen) {
  const std::wstring key = L"SOFTWARE\\Tervain\\Counted";
  SetText(HKEY_LOCAL_MACHINE, key, L"v", L"1");
  uint64_t count = plat::RegistryChangeCount();
  // Reads leave it.
  Listed(HKEY_LOCAL_MACHINE, key);
  EXPECT_EQ(plat::RegistryChangeCount(), count);

  auto moved = [&](const char* what) {
    uint64_t now = plat::RegistryChangeCount();
    EXPECT_NE(now, count) << what;
    count = now;
    EXPECT_EQ(plat::RegistryChangeCount(), count) << what << ", taken again";
  };
  SetText(HKEY_LOCAL_MACHINE, key, L"v", L"2");
  moved("a write of this thread");
  std::thread([&] { SetText(HKEY_LOCAL_MACHINE, key, L"w", L"3"); }).join();
  moved("a write of another thread");
  auto child = tests::RunChild(tests::ChildPath("registry_writer_child"), {"SOFTWARE\\Tervain\\Counted", "c", "1"});
  ASSERT_EQ(child.status, 0) << child.output;
  moved("a write of another process");
  plat::DenyRegistryKey(HKEY_LOCAL_MACHINE, key);
  moved("a key denied");
  plat::ClearRegistryHooks();
  moved("the hooks cleared");
  // A failed write changes nothing.
  plat::FailRegistryWrites(1);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, L"v"), ERROR_WRITE_FAULT);
  RegCloseKey(k);
  EXPECT_EQ(plat::RegistryChangeCount(), count);
}

}  // namespace
