#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/strconv.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

// Text data as callers hand it over: WCHARs, with or without the terminator.
std::string WRaw(const std::wstring& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(wchar_t));
}
std::string W(const std::wstring& s) { return WRaw(s) + std::string(sizeof(wchar_t), '\0'); }

class RegistryTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    plat::ClearRegistryHooks();
    MachineTest::TearDown();
  }

  HKEY Create(HKEY root, const std::wstring& path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, sam, nullptr, &key, disposition), ERROR_SUCCESS)
        << plat::ToUtf8(path);
    return key;
  }
  static LSTATUS Set(HKEY key, const wchar_t* name, DWORD type, const std::string& data) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }
  static LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD v) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  // The value's type and bytes, or the error.
  static LSTATUS Query(HKEY key, const wchar_t* name, DWORD* type, std::string* data) {
    DWORD size = 0;
    LSTATUS r = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    if (r != ERROR_SUCCESS) return r;
    data->assign(size, '\0');
    r = RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(data->data()), &size);
    data->resize(size);
    return r;
  }
  static std::vector<std::wstring> SubKeys(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
      wchar_t buf[256];
      DWORD n = 256;
      LSTATUS r = RegEnumKeyExW(key, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
      if (r != ERROR_SUCCESS) {
        EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
        break;
      }
      names.emplace_back(buf, n);
    }
    return names;
  }
  static std::vector<std::wstring> ValueNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
      wchar_t buf[256];
      DWORD n = 256;
      LSTATUS r = RegEnumValueW(key, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
      if (r != ERROR_SUCCESS) {
        EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
        break;
      }
      names.emplace_back(buf, n);
    }
    return names;
  }
};

TEST_F(RegistryTest, CreateOpensExistingAndMakesIntermediateKeys) {
  DWORD disposition = 0;
  HKEY a = Create(HKEY_CURRENT_USER, L"Software\\Maker\\App\\Deep", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY b = Create(HKEY_CURRENT_USER, L"SOFTWARE\\maker\\APP\\deep\\", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  HKEY mid = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Maker", 0, KEY_READ, &mid), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(mid), std::vector<std::wstring>{L"App"});
  // HKEY_CURRENT_USER is the user's key under HKEY_USERS.
  HKEY viaUsers = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, (plat::CurrentUserSid() + L"\\Software\\Maker\\App").c_str(), 0, KEY_READ,
                          &viaUsers),
            ERROR_SUCCESS);
  HKEY current = nullptr;
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &current), ERROR_SUCCESS);
  HKEY viaCurrent = nullptr;
  EXPECT_EQ(RegOpenKeyExW(current, L"Software\\Maker\\App", 0, KEY_READ, &viaCurrent), ERROR_SUCCESS);
  for (HKEY h : {current, viaCurrent}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, nullptr, 0, KEY_READ, nullptr, &missing, nullptr),
            ERROR_BAD_PATHNAME);
  for (HKEY k : {a, b, mid, viaUsers}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ValuesKeepTypesAndExactSizes) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Values");
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {L"sz", REG_SZ, W(L"hello")},
      {L"unterminated", REG_SZ, WRaw(L"abc")},
      {L"expand", REG_EXPAND_SZ, W(L"%TEMP%\\x")},
      {L"multi", REG_MULTI_SZ, W(L"a") + W(L"b") + std::string(sizeof(wchar_t), '\0')},
      {L"dword", REG_DWORD, std::string("\x01\x02\x03\x04", 4)},
      {L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {L"binary", REG_BINARY, std::string("\x00\xff\x10", 3)},
      {L"none", REG_NONE, ""},
      {L"", REG_SZ, W(L"default")},
  };
  for (auto& c : cases) EXPECT_EQ(Set(key, c.name, c.type, c.data), ERROR_SUCCESS);
  for (auto& c : cases) {
    DWORD type = 99;
    std::string data;
    EXPECT_EQ(Query(key, c.name, &type, &data), ERROR_SUCCESS) << plat::ToUtf8(c.name);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data) << plat::ToUtf8(c.name);
  }
  // The default value is also reached with a null name.
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Query(key, nullptr, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, W(L"default"));
  // Names are case-insensitive, case-preserving.
  EXPECT_EQ(Query(key, L"SZ", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, L"missing", &type, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueExW(key, L"bad", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ShortBuffersReportTheSizeNeeded) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Sizes");
  std::wstring text(300, L'x');
  ASSERT_EQ(Set(key, L"long", REG_SZ, W(text)), ERROR_SUCCESS);
  BYTE buf[130];
  DWORD size = sizeof buf, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"long", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 1204u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"long", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 1204u);
  EXPECT_EQ(RegQueryValueExW(key, L"long", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);

  // Enumeration: a short name buffer gives 234, the end 259.
  HKEY sub = Create(key, std::wstring(200, L'k'));
  RegCloseKey(sub);
  wchar_t name[256];
  DWORD cch = 64;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 201;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(cch, 200u);
  cch = 256;
  EXPECT_EQ(RegEnumKeyExW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  cch = 4;
  size = sizeof buf;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, buf, &size), ERROR_MORE_DATA);  // name too short
  cch = 256;
  size = sizeof buf;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, buf, &size), ERROR_MORE_DATA);  // data too short
  EXPECT_EQ(std::wstring(name, cch), L"long");
  EXPECT_EQ(size, 1204u);
  cch = 256;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationOrders) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SYSTEM\\Order");
  for (const wchar_t* n : {L"beta", L"Alpha", L"gamma", L"_under", L"Delta", L"ärger", L"10", L"9"})
    RegCloseKey(Create(key, n));
  // Case-insensitive sorted order of the upper-cased names.
  EXPECT_EQ(SubKeys(key), (std::vector<std::wstring>{L"10", L"9", L"Alpha", L"beta", L"Delta", L"gamma", L"_under",
                                                     L"ärger"}));
  for (const wchar_t* n : {L"zeta", L"Alpha", L"mid"}) EXPECT_EQ(SetDword(key, n, 1), ERROR_SUCCESS);
  // Overwriting keeps a value's place; a deleted one leaves the order.
  EXPECT_EQ(SetDword(key, L"ZETA", 2), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, L"last", 3), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"alpha"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"alpha"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"ZETA", L"mid", L"last"}));
  // Indexes count from the start again after a change between two calls.
  wchar_t name[16];
  DWORD cch = 16;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  cch = 16;
  ASSERT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"zeta"), ERROR_SUCCESS);
  cch = 16;
  ASSERT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"last");
  cch = 16;
  ASSERT_EQ(RegEnumKeyExW(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(Create(key, L"Aardvark"));
  cch = 16;
  ASSERT_EQ(RegEnumKeyExW(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"Alpha");
  RegDeleteKeyW(key, L"Aardvark");

  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME written{};
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                             nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 8u);
  EXPECT_EQ(maxSub, 6u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 4u);
  EXPECT_EQ(maxData, 4u);
  EXPECT_NE(written.dwHighDateTime, 0u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeletionRules) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Del\\Child\\Grandchild");
  RegCloseKey(key);
  HKEY parent = Create(HKEY_CURRENT_USER, L"Software\\Del");
  HKEY child = Create(HKEY_CURRENT_USER, L"Software\\Del\\Child");
  EXPECT_EQ(SetDword(child, L"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(parent, L"Nope"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child\\Grandchild"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child"), ERROR_SUCCESS);
  // The open handle of a deleted key.
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(child, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(child, L"v", 1), ERROR_KEY_DELETED);
  RegCloseKey(child);
  // A recreated key of the same name is another key.
  child = Create(HKEY_CURRENT_USER, L"Software\\Del\\Child\\A\\B");
  EXPECT_EQ(RegDeleteTreeW(parent, L"child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(parent, L"child"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SubKeys(parent), std::vector<std::wstring>{});
  EXPECT_EQ(SetDword(child, L"v", 1), ERROR_KEY_DELETED);
  RegCloseKey(child);
  // RegDeleteTree without a subkey empties the key and keeps it.
  RegCloseKey(Create(parent, L"x\\y"));
  EXPECT_EQ(SetDword(parent, L"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(parent, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(parent), std::vector<std::wstring>{});
  EXPECT_EQ(ValueNames(parent), std::vector<std::wstring>{});
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del"), ERROR_SUCCESS);
  // The keys the system stands on stay.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(plat::ImportRegText(L"Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"));
  RegCloseKey(parent);
}

TEST_F(RegistryTest, AccessMasksAndLimits) {
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Acc"));
  HKEY ro = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Acc", 0, KEY_READ, &ro), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(ro, L"v", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(ro, L"v"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(ro, L"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(ro, nullptr), ERROR_ACCESS_DENIED);
  HKEY wo = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Acc", 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(wo, L"v", 1), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(wo, L"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  wchar_t name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegEnumKeyExW(wo, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);

  // Key names up to 255 characters; value names up to 16383.
  HKEY k = nullptr;
  HKEY acc = Create(HKEY_CURRENT_USER, L"Software\\Acc");
  EXPECT_EQ(RegCreateKeyExW(acc, std::wstring(256, L'n').c_str(), 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(acc, (L"a\\" + std::wstring(256, L'n')).c_str(), 0, KEY_READ, &k), ERROR_INVALID_PARAMETER);
  RegCloseKey(Create(acc, std::wstring(255, L'n')));
  EXPECT_EQ(SetDword(acc, std::wstring(16384, L'v').c_str(), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDword(acc, std::wstring(16383, L'v').c_str(), 1), ERROR_SUCCESS);
  // Handles of the wrong kind or made up.
  EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(0x1234), L"v", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  for (HKEY h : {ro, wo, acc}) RegCloseKey(h);
}

TEST_F(RegistryTest, GetValueTypeRulesAndTermination) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Get");
  setenv("REGTEST_DIR", "C:\\Stuff", 1);
  ASSERT_EQ(Set(key, L"short", REG_DWORD, std::string("\x01\x02\x03", 3)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, L"bin4", REG_BINARY, std::string("\x01\x00\x00\x00", 4)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, L"bin3", REG_BINARY, std::string("\x01\x00\x00", 3)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, L"sz", REG_SZ, WRaw(L"abc")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, L"exp", REG_EXPAND_SZ, W(L"%regtest_dir%\\x %NOT_SET_ANYWHERE%")), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, L"num", 7), ERROR_SUCCESS);
  struct Case {
    const wchar_t* name;
    DWORD flags;
    LSTATUS result;
    DWORD type;
    std::string data;
  } cases[] = {
      {L"short", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, ""},
      {L"bin4", RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, std::string("\x01\x00\x00\x00", 4)},
      {L"bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, ""},
      {L"bin3", RRF_RT_REG_BINARY, ERROR_SUCCESS, REG_BINARY, std::string("\x01\x00\x00", 3)},
      {L"sz", RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {L"sz", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, W(L"abc")},
      {L"num", RRF_RT_ANY, ERROR_SUCCESS, REG_DWORD, std::string("\x07\x00\x00\x00", 4)},
      {L"exp", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, W(L"C:\\Stuff\\x %NOT_SET_ANYWHERE%")},
      {L"exp", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ,
       W(L"%regtest_dir%\\x %NOT_SET_ANYWHERE%")},
      {L"exp", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, ""},
      {L"exp", RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {L"missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, ""},
      {L"num", 0, ERROR_INVALID_PARAMETER, 0, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.name) + " flags " + std::to_string(c.flags));
    BYTE buf[256];
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegGetValueW(key, nullptr, c.name, c.flags, &type, buf, &size), c.result);
    if (c.result != ERROR_SUCCESS) continue;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), c.data);
  }
  // Through a subkey, with the size protocol and zeroing on failure.
  DWORD size = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Get", L"sz", RRF_RT_REG_SZ, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);
  BYTE small[4] = {1, 1, 1, 1};
  size = sizeof small;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Get", L"sz", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr,
                         small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(small[0] | small[1] | small[2] | small[3], 0);
  unsetenv("REGTEST_DIR");
  RegCloseKey(key);
}

TEST_F(RegistryTest, ThirtyTwoBitViewIsRedirected) {
  ASSERT_TRUE(plat::Machine().is64Bit);
  HKEY k = Create(HKEY_LOCAL_MACHINE, L"Software\\Maker\\Common", KEY_WRITE | KEY_WOW64_32KEY);
  EXPECT_EQ(SetDword(k, L"from32", 32), ERROR_SUCCESS);
  RegCloseKey(k);
  // The default view of this process is the 32-bit one.
  HKEY plain = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Maker\\Common", 0, KEY_READ, &plain), ERROR_SUCCESS);
  RegCloseKey(plain);
  HKEY real = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Maker\\Common", 0, KEY_READ | KEY_WOW64_64KEY, &real),
            ERROR_FILE_NOT_FOUND);
  HKEY wow = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Maker\\Common", 0,
                          KEY_READ | KEY_WOW64_64KEY, &wow),
            ERROR_SUCCESS);
  DWORD v = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(wow, L"from32", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 32u);
  RegCloseKey(wow);

  // The 64-bit view writes the real key, which the 32-bit view does not see.
  k = Create(HKEY_LOCAL_MACHINE, L"Software\\Only64", KEY_WRITE | KEY_WOW64_64KEY);
  RegCloseKey(k);
  HKEY o = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Only64", 0, KEY_READ, &o), ERROR_FILE_NOT_FOUND);
  // Relative to a handle of SOFTWARE the view of the later call decides.
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ | KEY_WOW64_64KEY, &software), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(software, L"Only64", 0, KEY_READ | KEY_WOW64_64KEY, &o), ERROR_SUCCESS);
  RegCloseKey(o);
  EXPECT_EQ(RegOpenKeyExW(software, L"Maker\\Common", 0, KEY_READ | KEY_WOW64_32KEY, &o), ERROR_SUCCESS);
  RegCloseKey(o);
  RegCloseKey(software);
  // Classes are shared by both views.
  k = Create(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.shared", KEY_WRITE | KEY_WOW64_32KEY);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.shared", 0, KEY_READ | KEY_WOW64_64KEY, &o),
            ERROR_SUCCESS);
  RegCloseKey(o);
  // Deletion follows the view too.
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Only64", KEY_WOW64_32KEY, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Only64", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ThirtyTwoBitMachineHasNoRedirection) {
  SetMachineIni("[Windows]\nArchitecture=x86\n");
  ASSERT_FALSE(plat::Machine().is64Bit);
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"Software\\Maker", KEY_WRITE));
  HKEY k = nullptr;
  for (REGSAM view : {0, KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Maker", 0, KEY_READ | view, &k), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ThreadsWriteAtOnce) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([key, t] {
      for (int i = 0; i < 100; ++i) {
        std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
        HKEY own = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Threads\\" + std::to_wstring(i % 7)).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &own, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(SetDword(key, name.c_str(), static_cast<DWORD>(i)), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(own), ERROR_SUCCESS);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ValueNames(key).size(), 400u);
  EXPECT_EQ(SubKeys(key).size(), 7u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ClassesRootMergesUserAndMachine) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.both\\m"));
  HKEY user = Create(HKEY_CURRENT_USER, L"Software\\Classes\\.both\\u");
  RegCloseKey(user);
  HKEY m = Create(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.both");
  ASSERT_EQ(Set(m, L"", REG_SZ, W(L"machine")), ERROR_SUCCESS);
  ASSERT_EQ(Set(m, L"onlyMachine", REG_SZ, W(L"m")), ERROR_SUCCESS);
  HKEY u = Create(HKEY_CURRENT_USER, L"Software\\Classes\\.both");
  ASSERT_EQ(Set(u, L"", REG_SZ, W(L"user")), ERROR_SUCCESS);

  HKEY cr = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".both", 0, KEY_ALL_ACCESS, &cr), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(cr), (std::vector<std::wstring>{L"m", L"u"}));
  DWORD type;
  std::string data;
  EXPECT_EQ(Query(cr, L"", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, W(L"user"));
  EXPECT_EQ(Query(cr, L"onlyMachine", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(cr), (std::vector<std::wstring>{L"", L"onlyMachine"}));
  // Writes and new keys go to the machine's side.
  EXPECT_EQ(SetDword(cr, L"written", 1), ERROR_SUCCESS);
  EXPECT_EQ(Query(m, L"written", &type, &data), ERROR_SUCCESS);
  HKEY created = Create(HKEY_CLASSES_ROOT, L"Installer\\Products\\X");
  RegCloseKey(created);
  HKEY o = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Installer\\Products\\X", 0, KEY_READ, &o),
            ERROR_SUCCESS);
  RegCloseKey(o);
  for (HKEY h : {m, u, cr}) RegCloseKey(h);
}

TEST_F(RegistryTest, TestHooks) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Inner"));
  plat::DenyRegistryKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded");
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded", 0, KEY_READ, &k), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"system\\guarded\\inner", 0, KEY_READ, &k), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\GuardedNot", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  plat::ClearRegistryHooks();
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY w = Create(HKEY_CURRENT_USER, L"Software\\Writes");
  plat::FailRegistryWrites(2, ERROR_DISK_FULL);
  EXPECT_EQ(SetDword(w, L"a", 1), ERROR_DISK_FULL);
  EXPECT_EQ(SetDword(w, L"a", 1), ERROR_DISK_FULL);
  EXPECT_EQ(SetDword(w, L"a", 1), ERROR_SUCCESS);
  plat::FailRegistryWrites(1);
  EXPECT_EQ(RegCreateKeyExW(w, L"x\\y\\z", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_WRITE_FAULT);
  RegCloseKey(Create(w, L"x\\y\\z"));  // one call used the one failure
  EXPECT_EQ(RegDeleteTreeW(w, L"x"), ERROR_SUCCESS);
  plat::FailRegistryWritesUnder(HKEY_CURRENT_USER, L"Software\\Writes\\Sub");
  EXPECT_EQ(RegCreateKeyExW(w, L"Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_WRITE_FAULT);
  EXPECT_EQ(SetDword(w, L"b", 1), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(w), std::vector<std::wstring>{});  // the failed creation left nothing
  RegCloseKey(w);
}

TEST_F(RegistryTest, ReadOnlyMachineFolder) {
  HKEY k = Create(HKEY_CURRENT_USER, L"Software\\RO");
  ASSERT_EQ(SetDword(k, L"v", 5), ERROR_SUCCESS);
  RegCloseKey(k);
  plat::ResetMachineState();  // closes the store
  ASSERT_EQ(chmod(MachinePath("registry").c_str(), 0555), 0);
  ASSERT_EQ(chmod(MachinePath("registry/registry.db").c_str(), 0444), 0);
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\RO", L"v", RRF_RT_DWORD, nullptr, &v, &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\RO2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\RO", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(k, L"v", 6), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
  plat::ResetMachineState();
  chmod(MachinePath("registry").c_str(), 0755);
  chmod(MachinePath("registry/registry.db").c_str(), 0644);
  size = 4;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\RO", L"v", RRF_RT_DWORD, nullptr, &v, &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
}

TEST_F(RegistryTest, DamagedStoreIsAnErrorNotACrash) {
  WriteMachineFile("registry/registry.db", std::string(8192, 'x'));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &k), ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(ReadMachineFile("registry/registry.db"), std::string(8192, 'x'));
}

TEST_F(RegistryTest, EachMachineHasItsOwnStore) {
  HKEY first = Create(HKEY_CURRENT_USER, L"Software\\First");
  std::string other = Root() + "/other-machine";
  setenv("SETUP_MACHINE", other.c_str(), 1);
  plat::ResetMachineState();
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\First", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetDword(first, L"v", 1), ERROR_KEY_DELETED);  // a handle of the other machine
  RegCloseKey(first);
  setenv("SETUP_MACHINE", Root().c_str(), 1);
  plat::ResetMachineState();
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\First", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace
