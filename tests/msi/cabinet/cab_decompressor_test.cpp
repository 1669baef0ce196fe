// Cabinet extraction into folders of the machine: codecs, folder forms,
// times and attributes, names from hostile cabinets, failures, the variants
// and several threads at once.
#include <dirent.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cab_writer.h"
#include "msi/cab_decompressor.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

std::string Fixture(const char* name) { return tests::ReadFile(std::string(CAB_FIXTURE_DIR) + "/" + name); }
std::string Source(const char* name) { return tests::ReadFile(std::string(CAB_FIXTURE_SOURCE_DIR) + "/" + name); }

class CabDecompressorTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    if (created) {
      EXPECT_TRUE(cab.Destroy());
    }
    MachineTest::TearDown();
  }
  void Create() { ASSERT_TRUE(created = cab.Create()); }
  // Puts a cabinet at C:\cabs\<name> and answers its Windows path.
  std::wstring PutCab(const std::string& name, const std::string& bytes) {
    WriteMachineFile("drive_c/cabs/" + name, bytes);
    return L"C:\\cabs\\" + std::wstring(name.begin(), name.end());
  }
  std::set<std::string> List(const std::string& relative) const {
    std::set<std::string> names;
    if (DIR* d = opendir(MachinePath(relative).c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }

  CMsiDecompressor cab;
  bool created = false;
};

TEST_F(CabDecompressorTest, ExtractsEachCodecIntoFolderWithOrWithoutBackslash) {
  Create();
  std::string readme = Source("readme.txt"), notes = Source("docs/notes.txt");
  std::string lzx = cabfix::Single({{"readme.txt", readme}, {"docs\\notes.txt", notes}}, cabfix::kLzx16);
  struct Case {
    const char* cabinet;
    std::string bytes;
    const wchar_t* folder;
    const char* where;
  } cases[] = {
      {"stored.cab", Fixture("gcab_stored.cab"), L"C:\\out1", "drive_c/out1"},
      {"mszip.cab", Fixture("gcab_mszip.cab"), L"C:\\out2\\", "drive_c/out2"},
      {"lzx.cab", lzx, L"C:\\out3", "drive_c/out3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cabinet);
    ASSERT_TRUE(CreateDirectoryW(c.folder, nullptr));
    ASSERT_TRUE(cab.Extract(PutCab(c.cabinet, c.bytes).c_str(), c.folder)) << cab.GetError().erfOper;
    std::string where = c.where;
    EXPECT_EQ(ReadMachineFile(where + "/readme.txt"), readme);
    EXPECT_EQ(ReadMachineFile(where + "/docs/notes.txt"), notes);
  }
  EXPECT_EQ(List("drive_c"), (std::set<std::string>{"Program Files", "Program Files (x86)", "ProgramData", "Users",
                                                    "Windows", "cabs", "out1", "out2", "out3"}));
}

TEST_F(CabDecompressorTest, KeepsTimesAndAttributes) {
  Create();
  cabfix::Member ro{"ro.txt", "read only", 0x21};
  cabfix::Member plain{"plain.txt", "no attributes", 0};
  plain.date = (30 << 9) | (1 << 5) | 2;  // 2010-01-02
  plain.time = (3 << 11) | (4 << 5) | 3;  // 03:04:06
  ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
  ASSERT_TRUE(cab.Extract(PutCab("t.cab", cabfix::Single({ro, plain})).c_str(), L"C:\\out"));
  EXPECT_EQ(GetFileAttributesW(L"C:\\out\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(L"C:\\out\\plain.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  struct {
    const wchar_t* path;
    SYSTEMTIME local;
  } times[] = {{L"C:\\out\\ro.txt", {2021, 6, 0, 15, 13, 45, 20, 0}}, {L"C:\\out\\plain.txt", {2010, 1, 0, 2, 3, 4, 6, 0}}};
  for (const auto& t : times) {
    FILETIME local, expected;
    ASSERT_TRUE(SystemTimeToFileTime(&t.local, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &expected));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(t.path, GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &expected), 0);
  }
  EXPECT_EQ(ReadMachineFile("drive_c/out/ro.txt"), "read only");
}

TEST_F(CabDecompressorTest, DecodesNamesByTheirFlag) {
  Create();
  std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e.txt";  // "Grüße.txt" in UTF-8
  std::string ansi = "caf\xE9.txt";                  // "café.txt" in code page 1252
  // The cabinet's own path is not representable in the ANSI code page.
  ASSERT_TRUE(CreateDirectoryW(L"C:\\\x03BA\x03BF\x03C5\x03C4\x03AF", nullptr));
  WriteMachineFile("drive_c/\xCE\xBA\xCE\xBF\xCF\x85\xCF\x84\xCE\xAF/n.cab",
                   cabfix::Single({{utf8, "u", 0x20 | 0x80}, {ansi, "a"}}));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
  ASSERT_TRUE(cab.Extract(L"C:\\\x03BA\x03BF\x03C5\x03C4\x03AF\\n.cab", L"C:\\out"));
  EXPECT_NE(GetFileAttributesW(L"C:\\out\\Gr\x00FC\x00DF" L"e.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(L"C:\\out\\caf\x00E9.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CabDecompressorTest, HostileNamesWriteNothingOutside) {
  Create();
  const char* names[] = {"..\\x",     "C:\\x",  "\\x",       "/x",      "a\\..\\..\\x", "a/../../x", "...\\x",
                         "a\\ .. \\x", "CON",   "nul.txt",   "a\\com1\\x", "x:stream",  "\\\\?\\C:\\x", "a\\\\x",
                         "dir\\",    "bad|x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CreateDirectoryW(L"C:\\t", nullptr);
    CreateDirectoryW(L"C:\\t\\out", nullptr);
    EXPECT_FALSE(cab.Extract(PutCab("h.cab", cabfix::Single({{"ok.txt", "ok"}, {name, "evil"}})).c_str(),
                             L"C:\\t\\out"));
    EXPECT_EQ(cab.GetError().erfType, ERROR_INVALID_NAME);
    EXPECT_EQ(List("drive_c/t"), (std::set<std::string>{"out"}));
    EXPECT_EQ(List("drive_c/t/out"), (std::set<std::string>{"ok.txt"}));
    EXPECT_FALSE(MachineFileExists("drive_c/x"));
  }
}

TEST_F(CabDecompressorTest, FailuresStopCleanlyAndKeepTheFirstError) {
  // Before Create: nothing is touched.
  std::wstring path = PutCab("a.cab", cabfix::Single({{"a.txt", "a"}}));
  EXPECT_FALSE(cab.Extract(path.c_str(), L"C:\\out"));
  EXPECT_FALSE(cab.Destroy());
  EXPECT_TRUE(List("drive_c/out").empty());
  Create();

  // A destination that cannot be written ends the extraction at that file.
  ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
  WriteMachineFile("drive_c/out/b.txt", "old");
  ASSERT_TRUE(SetFileAttributesW(L"C:\\out\\b.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(cab.Extract(PutCab("abc.cab", cabfix::Single({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}})).c_str(),
                           L"C:\\out"));
  EXPECT_EQ(cab.GetError().erfType, ERROR_ACCESS_DENIED);
  EXPECT_EQ(List("drive_c/out"), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadMachineFile("drive_c/out/b.txt"), "old");

  // A truncated cabinet, and a set whose next cabinet cannot be named: the
  // member being written is removed, earlier ones stay.
  std::string big = cabfix::Single({{"first.txt", "first"}, {"big.bin", cabfix::Filler(90000, 5)}});
  auto set = cabfix::ThreeCabinetSet({"first.txt", "first"}, {"span.bin", cabfix::Filler(100000, 4)}, {"l", "l"});
  PutCab("set2.cab", set[1]);
  PutCab("set3.cab", set[2]);
  struct {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {{"truncated", big.substr(0, big.size() - 20000), FDIERROR_CORRUPT_CABINET},
               {"set", set[0], FDIERROR_CABINET_NOT_FOUND},
               {"garbage", "not a cabinet, only some text standing in for one", FDIERROR_NOT_A_CABINET}};
  ASSERT_TRUE(CreateDirectoryW(L"C:\\part", nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(L"C:\\part\\first.txt");
    EXPECT_FALSE(cab.Extract(PutCab("set1.cab", c.bytes).c_str(), L"C:\\part"));
    EXPECT_EQ(cab.GetError().erfOper, c.code);
    EXPECT_EQ(cab.GetError().erfType, 0);
    std::set<std::string> expect;
    if (c.code != FDIERROR_NOT_A_CABINET) expect.insert("first.txt");
    EXPECT_EQ(List("drive_c/part"), expect);
  }
}

TEST_F(CabDecompressorTest, VariantsEnumerateExtractOneAndRename) {
  Create();
  std::wstring path = PutCab("v.cab", cabfix::Single({{"a.txt", "A", 0x01}, {"sub\\b.txt", "B"}, {"c.txt", "C"}}));
  struct Seen {
    std::vector<std::wstring> names;
    std::vector<DWORD> attributes;
  } seen;
  auto list = [](LPCWSTR name, const FILETIME*, DWORD attributes, void* context) {
    auto* s = static_cast<Seen*>(context);
    s->names.push_back(name);
    s->attributes.push_back(attributes);
    return s->names.size() < 2;
  };
  EXPECT_TRUE(cab.Enumerate(path.c_str(), list, &seen));
  EXPECT_EQ(seen.names, (std::vector<std::wstring>{L"a.txt", L"sub\\b.txt"}));
  EXPECT_EQ(seen.attributes[0], static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(List("drive_c/cabs") == std::set<std::string>{"v.cab"});

  ASSERT_TRUE(CreateDirectoryW(L"C:\\one", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\cb", nullptr));
  EXPECT_TRUE(cab.ExtractFile(path.c_str(), L"C:\\one", "SUB\\B.TXT", L"renamed.txt"));
  EXPECT_EQ(List("drive_c/one"), (std::set<std::string>{"renamed.txt"}));
  EXPECT_FALSE(cab.ExtractFile(path.c_str(), L"C:\\one", "missing.txt", nullptr));
  EXPECT_FALSE(cab.ExtractFile(path.c_str(), L"C:\\one", "c.txt", L"..\\escape.txt"));
  EXPECT_FALSE(MachineFileExists("drive_c/escape.txt"));

  std::vector<std::wstring> closed;
  auto rename = [](LPWSTR name, void*) {
    if (name[0] == L'c') return false;
    name[0] = L'z';
    return true;
  };
  auto after = [](LPCWSTR p, void* context) { static_cast<std::vector<std::wstring>*>(context)->push_back(p); };
  EXPECT_TRUE(cab.ExtractWithCallbacks(path.c_str(), L"C:\\cb", rename, nullptr, after, &closed));
  EXPECT_EQ(closed, (std::vector<std::wstring>{L"C:\\cb\\z.txt", L"C:\\cb\\zub\\b.txt"}));
  EXPECT_EQ(ReadMachineFile("drive_c/cb/zub/b.txt"), "B");
}

TEST_F(CabDecompressorTest, ThreadsExtractAtTheSameTime) {
  std::string bytes = cabfix::Single({{"data.bin", cabfix::Filler(200000, 9)}}, cabfix::kLzx16);
  std::wstring path = PutCab("t.cab", bytes);
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(CreateDirectoryW((L"C:\\thread" + std::to_wstring(i)).c_str(), nullptr));
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      CMsiDecompressor own;
      std::wstring folder = L"C:\\thread" + std::to_wstring(i);
      ok[i] = own.Create() && own.Extract(path.c_str(), folder.c_str());
      own.Destroy();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(ok[i]) << i;
    EXPECT_EQ(ReadMachineFile("drive_c/thread" + std::to_string(i) + "/data.bin"), cabfix::Filler(200000, 9));
  }
}

}  // namespace
