// Resources of the test program (compiled from program.rc), of a data-only
// language module (language.res), and rewriting such a module.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/res.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

std::wstring BlockString(HMODULE module, UINT id, WORD language) {
  HRSRC r = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!r) return L"<" + std::to_wstring(GetLastError()) + L">";
  HGLOBAL g = LoadResource(module, r);
  const auto* data = static_cast<const uint8_t*>(LockResource(g));
  std::vector<std::u16string> strings;
  EXPECT_TRUE(plat::res::DecodeStringBlock({data, SizeofResource(module, r)}, strings));
  const std::u16string& s = strings[id % 16];
  return std::wstring(s.begin(), s.end());
}

std::wstring SelfPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  return plat::WindowsPathFromLinux(buf);
}

class ResourcesTest : public tests::MachineTest {};

TEST_F(ResourcesTest, FindResourceExByLanguageWithNeutralFallback) {
  struct Case {
    UINT id;
    WORD language;
    const wchar_t* expected;  // "<code>" for a failure
  };
  const Case cases[] = {
      {100, 1033, L"Hello"},
      {100, 1031, L"Hallo"},
      {9102, 1031, L"Block 569, Eintrag 14 \u00e4"},
      {200, 1031, L"Neutral text"},     // no German block: the neutral one
      {200, 1033, L"Neutral text"},
      {100, 1036, L"<1815>"},           // neither French nor neutral
      {300, 0, L"Seulement en fran\u00e7ais"},  // neutral request: any language at last
      {4000, 1033, L"<1814>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SCOPED_TRACE(c.language);
    EXPECT_EQ(BlockString(nullptr, c.id, c.language), c.expected);
  }
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(77)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(ResourcesTest, LoadStringFollowsTheUserInterfaceLanguage) {
  wchar_t buf[64];
  EXPECT_EQ(LoadStringW(nullptr, 100, buf, 64), 5);
  EXPECT_STREQ(buf, L"Hello");
  SetMachineIni("[Locale]\nUserUILanguage=1031\nUserLocale=1031\n");
  EXPECT_EQ(LoadStringW(nullptr, 100, buf, 64), 5);
  EXPECT_STREQ(buf, L"Hallo");
  // The German block has no string 101: blocks are chosen whole.
  EXPECT_EQ(LoadStringW(nullptr, 101, buf, 64), 0);
  EXPECT_STREQ(buf, L"");
  EXPECT_EQ(LoadStringW(nullptr, 4000, buf, 64), 0);
}

TEST_F(ResourcesTest, LoadStringSizesAndTheReadOnlyForm) {
  wchar_t buf[21];
  EXPECT_EQ(LoadStringW(nullptr, 500, buf, 21), 19);
  EXPECT_EQ(LoadStringW(nullptr, 500, buf, 3), 2);
  EXPECT_STREQ(buf, L"Tw");
  const wchar_t* p = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, 100, reinterpret_cast<LPWSTR>(&p), 0), 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::wstring(p, 5), L"Hello");
  const wchar_t* again = nullptr;
  LoadStringW(nullptr, 100, reinterpret_cast<LPWSTR>(&again), 0);
  EXPECT_EQ(p, again);
  EXPECT_EQ(LoadStringW(nullptr, 100, nullptr, 10), 0);
  char narrow[16];
  EXPECT_EQ(LoadStringA(nullptr, 100, narrow, 16), 5);
  EXPECT_STREQ(narrow, "Hello");
}

TEST_F(ResourcesTest, NamedResourcesAndEnumeration) {
  HRSRC r = FindResourceW(nullptr, L"config", RT_RCDATA);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, r), 4u);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(nullptr, r))), "abc");
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&r)), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);

  std::vector<WORD> languages;
  auto collect = [](HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR p) -> BOOL {
    reinterpret_cast<std::vector<WORD>*>(p)->push_back(lang);
    return TRUE;
  };
  ASSERT_TRUE(EnumResourceLanguagesW(nullptr, RT_STRING, MAKEINTRESOURCEW(7), collect,
                                     reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(languages, (std::vector<WORD>{1031, 1033}));
  std::vector<std::wstring> names;
  auto names_cb = [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
    auto* v = reinterpret_cast<std::vector<std::wstring>*>(p);
    v->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
    return TRUE;
  };
  ASSERT_TRUE(EnumResourceNamesW(nullptr, RT_RCDATA, names_cb, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"CONFIG"}));
  auto stop = [](HMODULE, LPWSTR, LONG_PTR) -> BOOL { return FALSE; };
  EXPECT_FALSE(EnumResourceTypesW(nullptr, stop, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
}

TEST_F(ResourcesTest, VersionInformationOfTheProgram) {
  std::wstring self = SelfPath();
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeW(self.c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (15u << 16) | 0);
  EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 4);
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                             &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(LOWORD(translation[0]), 0x409);
  EXPECT_EQ(HIWORD(translation[0]), 1200);
  struct Case {
    const wchar_t* path;
    const wchar_t* value;
  };
  for (const Case& c : {Case{L"\\StringFileInfo\\040904B0\\FileVersion", L"15.0.1.4"},
                        Case{L"\\StringFileInfo\\040904b0\\ProductName", L"Setup tests \u00e9"},
                        Case{L"\\StringFileInfo\\040904B0\\CompanyName", L"Test Maker"}}) {
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), c.path, reinterpret_cast<LPVOID*>(&text), &len)) << c.path;
    EXPECT_STREQ(text, c.value);
    EXPECT_EQ(len, std::wcslen(c.value) + 1);
  }
  wchar_t* text = nullptr;
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\Missing", reinterpret_cast<LPVOID*>(&text),
                              &len));
}

TEST_F(ResourcesTest, VersionInformationOfFiles) {
  std::wstring language = plat::WindowsPathFromLinux(TEST_LANGUAGE_RES);
  DWORD size = GetFileVersionInfoSizeW(language.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(language.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 5);
  EXPECT_EQ(fixed->dwFileVersionLS, 7u);
  EXPECT_EQ(fixed->dwFileFlags, static_cast<DWORD>(VS_FF_PRERELEASE));

  WriteMachineFile("drive_c/data/plain.txt", "not a module");
  EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\data\\plain.txt", nullptr), 0u);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\data\\missing.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class UpdateResourceTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    WriteMachineFile("drive_c/data/lang.res", tests::ReadFile(TEST_LANGUAGE_RES));
  }
  std::vector<plat::res::Entry> Entries(std::vector<uint8_t>& bytes) {
    std::string s = ReadMachineFile("drive_c/data/lang.res");
    bytes.assign(s.begin(), s.end());
    std::vector<plat::res::Entry> entries;
    EXPECT_TRUE(plat::res::Parse(bytes, entries));
    return entries;
  }
};

TEST_F(UpdateResourceTest, RewritesAStringBlockAndDeletes) {
  HANDLE h = BeginUpdateResourceW(L"C:\\data\\lang.res", FALSE);
  ASSERT_NE(h, nullptr);
  std::vector<std::u16string> strings(16);
  strings[1] = u"Eins neu";
  strings[3] = u"Drei";
  auto block = plat::res::EncodeStringBlock(strings);
  ASSERT_TRUE(UpdateResourceW(h, RT_STRING, MAKEINTRESOURCEW(1), 1031, block.data(),
                              static_cast<DWORD>(block.size())));
  ASSERT_TRUE(UpdateResourceW(h, RT_VERSION, MAKEINTRESOURCEW(1), 1033, nullptr, 0));  // absent: no change
  ASSERT_TRUE(UpdateResourceW(h, L"CUSTOM", L"Item", 0, const_cast<char*>("xyz"), 3));
  EXPECT_FALSE(UpdateResourceW(h, RT_RCDATA, MAKEINTRESOURCEW(1), 0, nullptr, 5));
  ASSERT_TRUE(EndUpdateResourceW(h, FALSE));
  EXPECT_FALSE(UpdateResourceW(h, RT_RCDATA, MAKEINTRESOURCEW(1), 0, nullptr, 0));  // the handle is gone

  std::vector<uint8_t> bytes;
  auto entries = Entries(bytes);
  const plat::res::Entry* e = plat::res::Find(entries, plat::res::Name::Id(6), plat::res::Name::Id(1), 1031);
  ASSERT_NE(e, nullptr);
  std::vector<std::u16string> read;
  ASSERT_TRUE(plat::res::DecodeStringBlock({bytes.data() + e->dataOffset, e->dataSize}, read));
  EXPECT_EQ(read[1], u"Eins neu");
  EXPECT_EQ(read[2], u"");
  EXPECT_EQ(read[3], u"Drei");
  EXPECT_NE(plat::res::Find(entries, plat::res::Name::Text(u"custom"), plat::res::Name::Text(u"ITEM"), 0), nullptr);
  EXPECT_NE(plat::res::Find(entries, plat::res::Name::Id(16), plat::res::Name::Id(1), 1031), nullptr);

  // Deleting with null data, and starting from nothing.
  h = BeginUpdateResourceW(L"C:\\data\\lang.res", FALSE);
  ASSERT_TRUE(UpdateResourceW(h, RT_VERSION, MAKEINTRESOURCEW(1), 1031, nullptr, 0));
  ASSERT_TRUE(EndUpdateResourceW(h, FALSE));
  entries = Entries(bytes);
  EXPECT_EQ(plat::res::Find(entries, plat::res::Name::Id(16), plat::res::Name::Id(1), 1031), nullptr);
  h = BeginUpdateResourceW(L"C:\\data\\lang.res", TRUE);
  ASSERT_TRUE(UpdateResourceW(h, RT_RCDATA, MAKEINTRESOURCEW(5), 0, const_cast<char*>("q"), 1));
  ASSERT_TRUE(EndUpdateResourceW(h, FALSE));
  entries = Entries(bytes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].dataSize, 1u);
}

TEST_F(UpdateResourceTest, DiscardReadOnlyAndBadFiles) {
  std::string before = ReadMachineFile("drive_c/data/lang.res");
  HANDLE h = BeginUpdateResourceW(L"C:\\data\\lang.res", TRUE);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(EndUpdateResourceW(h, TRUE));
  EXPECT_EQ(ReadMachineFile("drive_c/data/lang.res"), before);

  chmod(MachinePath("drive_c/data/lang.res").c_str(), 0444);
  EXPECT_EQ(BeginUpdateResourceW(L"C:\\data\\lang.res", FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadMachineFile("drive_c/data/lang.res"), before);

  WriteMachineFile("drive_c/data/text.dll", "hello, not resources");
  EXPECT_EQ(BeginUpdateResourceW(L"C:\\data\\text.dll", FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(BeginUpdateResourceW(L"C:\\data\\none.dll", FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(BeginUpdateResourceW(nullptr, FALSE), nullptr);
  EXPECT_FALSE(UpdateResourceW(reinterpret_cast<HANDLE>(0x1234), RT_RCDATA, MAKEINTRESOURCEW(1), 0, nullptr, 0));
  EXPECT_FALSE(EndUpdateResourceW(nullptr, FALSE));
}

TEST(ResFormatTest, DamagedImagesAreRefused) {
  std::string good = tests::ReadFile(TEST_LANGUAGE_RES);
  std::vector<uint8_t> bytes(good.begin(), good.end());
  std::vector<plat::res::Entry> entries;
  ASSERT_TRUE(plat::res::Parse(bytes, entries));
  ASSERT_EQ(entries.size(), 2u);
  // Every truncation either parses to fewer entries or is refused; none
  // reads past the end.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
    if (plat::res::Parse(part, entries)) {
      EXPECT_LT(entries.size(), 3u);
    }
  }
  std::vector<uint8_t> huge = bytes;
  huge[32] = 0xFF;  // data size of the first real entry
  huge[35] = 0x7F;
  EXPECT_FALSE(plat::res::Parse(huge, entries));
  std::vector<std::u16string> strings;
  const uint8_t overlong[] = {5, 0, 'a', 0};
  EXPECT_FALSE(plat::res::DecodeStringBlock(overlong, strings));
}

TEST_F(ResourcesTest, LanguageModuleLoadedAsDataFile) {
  std::wstring path = plat::WindowsPathFromLinux(TEST_LANGUAGE_RES);
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(BlockString(m, 2, 1031), L"Zwei");
  EXPECT_EQ(BlockString(m, 2, 0), L"Zwei");
  wchar_t buf[16];
  EXPECT_EQ(LoadStringW(m, 1, buf, 16), 4);
  EXPECT_STREQ(buf, L"Eins");
  FreeLibrary(m);
}

}  // namespace
