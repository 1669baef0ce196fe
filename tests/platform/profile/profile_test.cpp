// The private profile functions over real files in the machine folder.
#include <string>

#include "support/machine_test.h"
#include "windows.h"

namespace {

class Profile : public tests::MachineTest {
 protected:
  void Write(const std::string& bytes) { WriteMachineFile("drive_c/cfg/a.ini", bytes); }
  std::string Read() { return ReadMachineFile("drive_c/cfg/a.ini"); }
  static constexpr const wchar_t* kFile = L"C:\\cfg\\a.ini";

  std::wstring Get(const wchar_t* app, const wchar_t* key, DWORD size = 256, DWORD* result = nullptr) {
    std::wstring buf(size, L'#');
    DWORD n = GetPrivateProfileStringW(app, key, L"dflt  ", buf.data(), size, kFile);
    if (result) *result = n;
    return buf.substr(0, n);
  }
};

// Double-NUL list as one string with '|' for each NUL.
std::wstring ListText(const wchar_t* buf, DWORD n) {
  std::wstring out;
  for (DWORD i = 0; i < n; ++i) out += buf[i] ? buf[i] : L'|';
  return out;
}

TEST_F(Profile, ReadsValuesNamesAndDefaultsCaseInsensitively) {
  Write("; comment\r\n[One]\r\n  Key = \"quoted value\"  \r\nplain=x\r\nflag\r\n[Two]\nn=42\r\nh=0x1F\rneg=-3\nbad=abc\n");
  EXPECT_EQ(Get(L"one", L"KEY"), L"quoted value");
  EXPECT_EQ(Get(L"ONE", L"missing"), L"dflt");  // trailing blanks of the default go
  EXPECT_EQ(Get(L"two", L"N"), L"42");

  wchar_t buf[64];
  DWORD n = GetPrivateProfileSectionNamesW(buf, 64, kFile);
  EXPECT_EQ(ListText(buf, n), L"One|Two|");
  n = GetPrivateProfileStringW(L"one", nullptr, L"", buf, 64, kFile);
  EXPECT_EQ(ListText(buf, n), L"Key|plain|flag|");
  n = GetPrivateProfileSectionW(L"One", buf, 64, kFile);
  EXPECT_EQ(ListText(buf, n), L"Key = \"quoted value\"|plain=x|flag|");

  EXPECT_EQ(GetPrivateProfileIntW(L"Two", L"n", 7, kFile), 42u);
  EXPECT_EQ(GetPrivateProfileIntW(L"Two", L"h", 7, kFile), 31u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"Two", L"neg", 7, kFile)), -3);
  EXPECT_EQ(GetPrivateProfileIntW(L"Two", L"bad", 7, kFile), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(L"Two", L"none", 7, kFile), 7u);
}

TEST_F(Profile, BufferTooSmallRules) {
  Write("[Alpha]\r\nk=abcdef\r\n[Beta]\r\n");
  DWORD n = 0;
  EXPECT_EQ(Get(L"Alpha", L"k", 4, &n), L"abc");
  EXPECT_EQ(n, 3u);  // size - 1
  wchar_t buf[10];
  n = GetPrivateProfileSectionNamesW(buf, 10, kFile);
  EXPECT_EQ(n, 8u);  // size - 2, the list cut and double-terminated
  EXPECT_EQ(ListText(buf, n), L"Alpha|Be");
  EXPECT_EQ(buf[8], L'\0');
  EXPECT_EQ(buf[9], L'\0');
  n = GetPrivateProfileSectionNamesW(buf, 2, kFile);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetPrivateProfileStringW(L"a", L"k", L"", nullptr, 5, kFile), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Profile, MissingFileGivesDefaultAndFileNotFound) {
  wchar_t buf[16];
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"d", buf, 16, L"C:\\none\\x.ini"), 1u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(std::wstring(buf), L"d");
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 16, L"C:\\none\\x.ini"), 0u);
}

TEST_F(Profile, WritesKeepOtherLinesAndDeleteWithNull) {
  Write("; top\r\n[S]\r\n; about a\r\na=1\r\nb=2\r\n\r\n[T]\r\nc=3\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"A", L"one", kFile));
  EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"new", L"v", kFile));
  EXPECT_TRUE(WritePrivateProfileStringW(L"t", L"c", nullptr, kFile));
  EXPECT_TRUE(WritePrivateProfileStringW(L"U", L"d", L"4", kFile));
  EXPECT_EQ(Read(), "; top\r\n[S]\r\n; about a\r\nA=one\r\nb=2\r\nnew=v\r\n\r\n[T]\r\n[U]\r\nd=4\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(L"T", nullptr, nullptr, kFile));
  EXPECT_TRUE(WritePrivateProfileSectionW(L"s", L"x=1\0y=2\0", kFile));
  EXPECT_EQ(Read(), "; top\r\n[S]\r\n; about a\r\nx=1\r\ny=2\r\n\r\n[U]\r\nd=4\r\n");
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", kFile));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Profile, Utf16FilesStayUtf16AndAnsiFilesUseTheMachineCodePage) {
  // UTF-16LE with a byte-order mark: "[S]\r\nk=\u00e9\u65e5\r\n".
  std::u16string text = u"[S]\r\nk=\u00e9\u65e5\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
  Write(bytes);
  EXPECT_EQ(Get(L"s", L"k"), L"\u00e9\u65e5");
  EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"z", L"\u65e5", kFile));
  std::u16string more = u"[S]\r\nk=\u00e9\u65e5\r\nz=\u65e5\r\n";
  std::string expected = "\xFF\xFE";
  for (char16_t c : more) expected += static_cast<char>(c & 0xFF), expected += static_cast<char>(c >> 8);
  EXPECT_EQ(Read(), expected);

  Write("[S]\r\nk=\x80\xe9\r\n");  // code page 1252
  EXPECT_EQ(Get(L"S", L"k"), L"\u20ac\u00e9");
  SetMachineIni("[Locale]\nAnsiCodePage=932\n");
  Write("[S]\r\nk=\x93\xfa\r\n");
  EXPECT_EQ(Get(L"S", L"k"), L"\u65e5");
  EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"j", L"\u65e5", kFile));
  EXPECT_EQ(Read(), "[S]\r\nk=\x93\xfa\r\nj=\x93\xfa\r\n");
}

TEST_F(Profile, StructsCarryAChecksum) {
  struct {
    DWORD a;
    WORD b;
  } in{0x01020304, 0xFFEE}, out{};
  ASSERT_TRUE(CreateDirectoryW(L"C:\\cfg", nullptr));
  ASSERT_TRUE(WritePrivateProfileStructW(L"S", L"blob", &in, 6, kFile));
  EXPECT_EQ(Get(L"S", L"blob"), L"04030201EEFFF7");  // sum of the bytes 0x1F7, low byte F7
  ASSERT_TRUE(GetPrivateProfileStructW(L"S", L"blob", &out, 6, kFile));
  EXPECT_EQ(out.a, in.a);
  EXPECT_EQ(out.b, in.b);
  EXPECT_FALSE(GetPrivateProfileStructW(L"S", L"blob", &out, 5, kFile));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"blob", L"04030201EEFF00", kFile));
  EXPECT_FALSE(GetPrivateProfileStructW(L"S", L"blob", &out, 6, kFile));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // No key and no data removes the section.
  ASSERT_TRUE(WritePrivateProfileStructW(L"s", nullptr, nullptr, 0, kFile));
  EXPECT_EQ(Read(), "");
}

TEST_F(Profile, BareNamesLiveInTheWindowsFolder) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", L"bare.ini"));
  EXPECT_EQ(ReadMachineFile("drive_c/Windows/bare.ini"), "[S]\r\nk=v\r\n");
}

}  // namespace
