#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logging/errors.h"
#include "logging/output.h"
#include "support/machine_test.h"
#include "toolbox/error_context.h"
#include "toolbox/path_queries.h"
#include "toolbox/strict_path.h"
#include "windows.h"

using namespace OstraToolbox;

namespace {

using SP = StrictPath;

class PathsTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetDebugLogFile(L"C:\\debug.log", false);
    SetDebugLogOpen(true);
  }
  void TearDown() override {
    SetDebugLogOpen(false);
    GetSharedOutputData()->SetDebugLogCreated(false);
    MachineTest::TearDown();
  }
  // The debug log as ASCII text without carriage returns.
  std::string Log() {
    SetDebugLogOpen(false);
    std::string bytes = ReadMachineFile("drive_c/debug.log");
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (c != '\r') out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
  }
};

std::wstring Repeat(size_t n, wchar_t c = L'a') { return std::wstring(n, c); }
std::wstring Detail(UINT id, const std::wstring& a) { return FormatResourceString(id, a.c_str()); }
std::wstring Detail(UINT id, const std::wstring& a, const std::wstring& b) {
  return FormatResourceString(id, a.c_str(), b.c_str());
}
std::wstring Bool(bool b) { return b ? L"true" : L"false"; }

// One case: what it does, and either its text or the error it raises.
struct Case {
  std::string name;
  std::function<std::wstring()> run;
  std::wstring text;        // the result when no error is raised
  int code = 0;             // the toolbox error raised, 0 for none
  std::wstring detail = {}; // the error's detail text (empty: not checked)
};

Case Ok(std::string name, std::function<std::wstring()> run, std::wstring text) {
  return Case{std::move(name), std::move(run), std::move(text)};
}
Case Fails(std::string name, std::function<std::wstring()> run, int code, std::wstring detail = {}) {
  return Case{std::move(name), std::move(run), L"", code, std::move(detail)};
}
// Constructing a strict path from a text.
std::function<std::wstring()> Make(std::wstring text, DWORD attributes = 0) {
  return [=] { return std::wstring(SP(text.c_str(), attributes).GetPath()); };
}
template <typename F>
std::function<std::wstring()> On(std::wstring text, DWORD attributes, F f) {
  return [=] {
    SP path(text.c_str(), attributes);
    return f(path);
  };
}

TEST_F(PathsTest, EdgeCasesGiveTheirTextOrError) {
  const std::wstring drive = L"C:\\";
  const std::wstring p259 = drive + Repeat(256), p260 = drive + Repeat(257), p261 = drive + Repeat(258);
  const std::wstring f258 = drive + Repeat(255);
  ASSERT_TRUE(CreateDirectoryW(L"C:\\base", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\work", nullptr));
  const DWORD F = SP::kFolder, N = SP::kFileName, R = SP::kRepair;

  std::vector<Case> cases = {
      // Lengths.
      Ok("259 characters", Make(p259), p259),
      Fails("260 characters", Make(p260), kErrorInvalidPath, Detail(9026, p260)),
      Ok("260 characters cut", Make(p260, SP::kTruncate), p259),
      Ok("261 characters cut", Make(p261, SP::kTruncate), p259),
      Ok("259-character folder has no backslash", Make(p259, F), p259),
      Ok("258-character folder gets one", Make(f258, F), f258 + L"\\"),
      Fails("append to a full folder", On(p259, F, [](SP& p) { p.Append(L"x", 0); return std::wstring(p.GetPath()); }),
            kErrorInvalidPath, Detail(9026, L"x")),
      Fails("append past the limit",
            On(drive + Repeat(250), F, [](SP& p) { p.Append(L"bbbbbbbbbb", 0); return std::wstring(p.GetPath()); }),
            kErrorInvalidPath, Detail(9136, L"bbbbbbbbbb", drive + Repeat(250) + L"\\")),
      // Leading backslashes, UNC.
      Fails("leading backslash", Make(L"\\temp"), kErrorInvalidPath, Detail(9144, L"\\temp")),
      Ok("leading backslash kept unchanged", Make(L"\\temp", SP::kP4), L"\\temp"),
      Ok("UNC path", Make(L"\\\\server\\share\\x"), L"\\\\server\\share\\x"),
      Ok("UNC without share", Make(L"\\\\server", F), L"\\\\server\\"),
      Fails("UNC climbs above its share", Make(L"\\\\server\\share\\..\\..\\x"), kErrorInvalidPath,
            Detail(9153, L"\\\\server\\share\\..\\..\\x")),
      // Characters.
      Ok("wildcard repaired", Make(L"a*b", R), L"a_b"),
      Ok("invalid character repaired", Make(L"a<b", R), L"a_b"),
      Ok("misplaced colon repaired", Make(L"ab:c", R), L"ab-c"),
      Ok("trailing backslash of a file repaired", Make(L"C:\\dir\\", R), L"C:\\dir-"),
      Ok("wildcards allowed", Make(L"*.txt", SP::kWildcards), L"*.txt"),
      Fails("wildcard", Make(L"a?b"), kErrorInvalidPath, Detail(9147, L"a?b")),
      Fails("control character", Make(L"C:\\a\tb"), kErrorInvalidPath, Detail(9147, L"C:\\a\tb")),
      Ok("control character repaired", Make(L"C:\\a\x01" L"b", R), L"C:\\a_b"),
      Fails("separator in a bare file name", Make(L"a\\b", N), kErrorInvalidPath, Detail(9147, L"a\\b")),
      Fails("slash in a bare file name", Make(L"a/b", N), kErrorInvalidPath, Detail(9147, L"a/b")),
      Ok("reserved device name with extension", Make(L"C:\\dir\\CON.txt"), L"C:\\dir\\CON.txt"),
      Ok("reserved device name as file name", Make(L"nul.log", N), L"nul.log"),
      Ok("name ending in a dot", Make(L"C:\\a\\name."), L"C:\\a\\name."),
      Ok("name ending in a blank", Make(L"C:\\a\\name "), L"C:\\a\\name "),
      // Folders, drives, absolute and relative.
      Ok("folder gets its backslash", Make(L"C:\\dir", F), L"C:\\dir\\"),
      Fails("file with a trailing backslash", Make(L"C:\\dir\\"), kErrorInvalidPath, Detail(9148, L"C:\\dir\\")),
      Fails("digit as drive letter", Make(L"1:\\x"), kErrorInvalidPath, Detail(9606, L"1:\\x")),
      Fails("no backslash after the drive", Make(L"C:x"), kErrorInvalidPath, Detail(9607, L"C:x")),
      Fails("slash after the drive", Make(L"C:/x"), kErrorInvalidPath, Detail(9607, L"C:/x")),
      Ok("drive as folder", Make(L"C:", F), L"C:\\"),
      Fails("drive as file", Make(L"C:"), kErrorInvalidPath, Detail(9148, L"C:")),
      Ok("must be absolute, empty", Make(L"", SP::kMustBeAbsolute), L""),
      Fails("must be absolute", Make(L"a\\b", SP::kMustBeAbsolute), kErrorInvalidPath, Detail(9145, L"a\\b")),
      Fails("must be relative", Make(L"C:\\a", SP::kMustBeRelative), kErrorInvalidPath, Detail(9152, L"C:\\a")),
      Ok("must be relative", Make(L"a\\b", SP::kMustBeRelative), L"a\\b"),
      // Normal form.
      Ok("double backslash", Make(L"C:\\a\\\\b"), L"C:\\a\\b"),
      Ok("dot element", Make(L"C:\\a\\.\\b"), L"C:\\a\\b"),
      Ok("dot-dot element", Make(L"C:\\a\\b\\..\\c"), L"C:\\a\\c"),
      Ok("relative climbs stay", Make(L"..\\..\\x"), L"..\\..\\x"),
      Ok("run of backslashes", Make(L"a\\\\\\b"), L"a\\b"),
      Ok("slashes become backslashes", Make(L"C:\\a/b//c"), L"C:\\a\\b\\c"),
      Ok("folder name ending in a dot", Make(L"C:\\Foo Inc.\\bin"), L"C:\\Foo Inc.\\bin"),
      Fails("climb above the drive", Make(L"C:\\a\\..\\..\\x"), kErrorInvalidPath, Detail(9153, L"C:\\a\\..\\..\\x")),
      // Appending.
      Ok("append climbs", On(L"C:\\a\\b\\", F, [](SP& p) { p.Append(L"..\\x", 0); return std::wstring(p.GetPath()); }),
         L"C:\\a\\x"),
      Fails("append to a file", On(L"C:\\a", 0, [](SP& p) { p.Append(L"x", 0); return std::wstring(p.GetPath()); }),
            kErrorInternal),
      Ok("append nothing", On(L"C:\\a\\", F, [](SP& p) { p.Append(L"", 0); return std::wstring(p.GetPath()); }),
         L"C:\\a\\"),
      Fails("append climbs above the drive",
            On(L"C:\\a\\", F, [](SP& p) { p.Append(L"..\\..\\x", 0); return std::wstring(p.GetPath()); }),
            kErrorInvalidPath, Detail(9153, L"C:\\..\\..\\x")),
      Ok("operator + keeps the left side",
         On(L"C:\\a\\", F, [](SP& p) { return std::wstring((p + SP(L"b.txt", N)).GetPath()) + L"|" + p.GetPath(); }),
         L"C:\\a\\b.txt|C:\\a\\"),
      // Assigning keeps the object's own options and checks the text again.
      Fails("assign a wildcard path to a strict one",
            On(L"", 0, [](SP& p) { p = SP(L"*.txt", SP::kWildcards); return std::wstring(p.GetPath()); }),
            kErrorInvalidPath, Detail(9147, L"*.txt")),
      // Comparing, parents, relative paths.
      Ok("compare ignores case", [] { return Bool(SP(L"C:\\A\\", F) == SP(L"c:\\a\\", F)); }, L"true"),
      Ok("compare kinds", [] { return Bool(SP(L"a", F).Compare(SP(L"a", N)) != 0); }, L"true"),
      Ok("parent of a root", On(L"C:\\", F, [](SP& p) { p.GetParentDirectory(); return std::wstring(p.GetPath()); }), L""),
      Ok("parent of nothing", On(L"", 0, [](SP& p) { p.GetParentDirectory(); return std::wstring(p.GetPath()); }),
         L"..\\"),
      Ok("relative below", On(L"C:\\a\\b\\c.txt", 0, [](SP& p) { SP out; p.GetRelativePath(SP(L"C:\\a\\", F), out);
                                                              return std::wstring(out.GetPath()); }),
         L"b\\c.txt"),
      Ok("relative beside", On(L"C:\\a\\b\\c.txt", 0, [](SP& p) { SP out; p.GetRelativePath(SP(L"C:\\a\\x\\", F), out);
                                                               return std::wstring(out.GetPath()); }),
         L"..\\b\\c.txt"),
      Ok("relative to a climb", On(L"C:\\a", 0, [](SP& p) { SP out; p.GetRelativePath(SP(L"..\\", F), out);
                                                         return std::wstring(out.GetPath()); }),
         L""),
      Ok("name in parent", On(L"C:\\a\\b.txt", 0, [](SP& p) { SP out; p.GetNameInParent(out); return std::wstring(out.GetPath()); }),
         L"b.txt"),
      // Joining without the working directory.
      Ok("append path climbs", [] { wchar_t b[MAX_PATH] = L"C:\\base"; AppendPath(b, L"..\\x.dll"); return std::wstring(b); },
         L"C:\\x.dll"),
      Ok("append path of nothing", [] { wchar_t b[MAX_PATH] = L"C:\\base"; AppendPath(b, L""); return std::wstring(b); },
         L"C:\\base"),
      Fails("append path to null", [] { AppendPath(nullptr, L"x"); return std::wstring(); }, kErrorInternal),
      // Queries.
      Ok("absolute", [] { return Bool(SP(L"C:\\x").IsAbsolute()) + Bool(SP(L"\\\\srv\\share").IsAbsolute()) +
                                 Bool(SP(L"x\\y").IsAbsolute()) + Bool(SP().IsAbsolute()); },
         L"truetruefalsefalse"),
      Ok("drive letter", [] { return Bool(SP(L"C:\\x").IsDriveLetter()) + Bool(SP(L"\\\\srv\\share").IsDriveLetter()); },
         L"truefalse"),
      Ok("local device", [] { std::wstring d; SP(L"D:\\data\\", F).GetLocalDeviceName(d); return d; }, L"D:"),
      Ok("volume by text", On(L"C:\\a\\b.txt", 0, [](SP& p) { p.GetVolume(false); return std::wstring(p.GetPath()); }),
         L"C:\\"),
      Ok("volume of a share", On(L"\\\\srv\\share\\a\\b", 0, [](SP& p) { p.GetVolume(false); return std::wstring(p.GetPath()); }),
         L"\\\\srv\\share\\"),
      Fails("volume of a server", On(L"\\\\srv", 0, [](SP& p) { p.GetVolume(false); return std::wstring(p.GetPath()); }),
            kErrorInternal),
      Fails("volume of a relative path", On(L"a\\b", 0, [](SP& p) { p.GetVolume(false); return std::wstring(p.GetPath()); }),
            kErrorInternal),
      Ok("volume by the system", On(L"C:\\base\\b.txt", 0, [](SP& p) { p.GetVolume(true); return std::wstring(p.GetPath()); }),
         L"C:\\"),
      // Extensions: only the last element counts.
      Ok("has extension", [] { SP p(L"C:\\a\\setup.ini"); return Bool(p.HasFileExtension(L"INI")) + Bool(p.HasFileExtension(L".ini")); },
         L"truetrue"),
      Ok("dot in a folder name is no extension", [] { return Bool(SP(L"C:\\a.b\\file").HasFileExtension(L"b\\file")); },
         L"false"),
      Ok("change extension", On(L"C:\\a\\b", 0, [](SP& p) { p.ChangeFileExtension(L"txt"); return std::wstring(p.GetPath()); }),
         L"C:\\a\\b.txt"),
      Ok("replace extension", On(L"C:\\a\\b.log", 0, [](SP& p) { p.ChangeFileExtension(L".txt"); return std::wstring(p.GetPath()); }),
         L"C:\\a\\b.txt"),
      Ok("change extension below a dotted folder",
         On(L"C:\\a.b\\file", 0, [](SP& p) { p.ChangeFileExtension(L"txt"); return std::wstring(p.GetPath()); }),
         L"C:\\a.b\\file.txt"),
      Fails("change extension past the limit",
            On(p259, 0, [](SP& p) { p.ChangeFileExtension(L"txt"); return std::wstring(p.GetPath()); }), kErrorInvalidPath,
            Detail(9026, p259 + L".txt")),
      Fails("extension with a separator",
            On(L"C:\\a\\b", 0, [](SP& p) { p.ChangeFileExtension(L"\\..\\x"); return std::wstring(p.GetPath()); }),
            kErrorInvalidPath, Detail(9147, L"C:\\a\\b.\\..\\x")),
      Ok("remove extension below a dotted folder",
         On(L"C:\\a.b\\file", 0, [](SP& p) { p.RemoveFileExtension(); return std::wstring(p.GetPath()); }), L"C:\\a.b\\file"),
      Fails("extension of a folder", On(L"C:\\a", F, [](SP& p) { std::wstring e; p.GetFileExtension(e); return e; }),
            kErrorInternal),
      Ok("strip to extension", [] { wchar_t b[MAX_PATH] = L"C:\\a.b\\file"; StripToExtension(b); return std::wstring(b); }, L""),
      Ok("strip to file name", [] { wchar_t b[MAX_PATH] = L"C:\\a\\b.txt"; StripToFileName(b); return std::wstring(b); },
         L"b.txt"),
      Ok("trailing backslash removed", [] { std::wstring a, b; SP(L"C:\\a\\", F).RemoveTrailingBackslash(a);
                                            SP(L"C:\\", F).RemoveTrailingBackslash(b); return a + L"|" + b; },
         L"C:\\a|C:\\"),
      Ok("made absolute", On(L"sub\\file.txt", 0, [](SP& p) {
           SetCurrentDirectoryW(L"C:\\work");
           p.MakeAbsolute(F);
           return std::wstring(p.GetPath()); }),
         L"C:\\work\\sub\\file.txt"),
      Ok("common parent", [] { SP out; SP(L"C:\\a\\b\\c").GetCommonParent(SP(L"c:\\A\\b\\d"), out); return std::wstring(out.GetPath()); },
         L"C:\\a\\b\\"),
      Ok("no common parent", [] { SP out; SP(L"C:\\a\\x").GetCommonParent(SP(L"D:\\a\\x"), out); return std::wstring(out.GetPath()); },
         L""),
      // URL escaping stays inside its buffer.
      Ok("escape a share", [] { wchar_t b[MAX_PATH] = L"\\\\srv\\my share\\a b.txt"; UrlEscapeFunc(b); return std::wstring(b); },
         L"\\\\srv/my%20share/a%20b.txt"),
      Fails("escape a long spaced share", [] {
              wchar_t b[MAX_PATH];
              std::wstring t = L"\\\\srv\\share\\" + Repeat(200, L' ');
              std::wmemcpy(b, t.c_str(), t.size() + 1);
              UrlEscapeFunc(b);
              return std::wstring(b); },
            kErrorWindows),
      Fails("escape a long spaced path", [] {
              wchar_t b[MAX_PATH];
              std::wstring t = L"C:\\" + Repeat(200, L' ');
              std::wmemcpy(b, t.c_str(), t.size() + 1);
              UrlEscapeFunc(b);
              return std::wstring(b); },
            kErrorWindows),
      // Small helpers.
      Ok("GUID strings", [] { return Bool(IsGuidString(L"{60B6187A-C64A-461F-8F09-E52C45027818}")) +
                                     Bool(IsGuidString(L"{60b6187a-c64a-461f-8f09-e52c45027818}")); },
         L"truefalse"),
      Ok("file system of a missing drive", [] { return GetFileSystemName(L"Q:\\"); }, L""),
      Ok("trim and backslash", [] { std::wstring s = L"C:\\a \t\r\n"; TrimRight(s); AppendBackslash(s); return s; }, L"C:\\a\\"),
  };

  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring text;
    int code = 0;
    std::wstring detail;
    try {
      text = c.run();
    } catch (...) {
      const ErrorDetails& current = GetSharedOutputData()->GetCurrentError();
      code = current.code;
      detail = current.detail;
      HandleCurrentException();
    }
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(text, c.text);
    }
    if (!c.detail.empty()) {
      EXPECT_EQ(detail, c.detail);
    }
    SetCurrentDirectoryW(before);
  }
}

// ---- Error-context guards ----

void Inner(uint64_t size) {
  ErrorContextScope guard(L"OstraToolbox: %s failed. FileSizeInBytes: %I64u", L"Inner", size);
  ReportError(kErrorNotFound, L"the first cause");
}

struct Cleanup {
  ~Cleanup() {
    // Runs during unwinding and ends normally: adds nothing.
    ErrorContextScope guard(kErrorInFunction, L"Cleanup");
  }
};

void Outer() {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::AppendPath");
  { ErrorContextScope quiet(kErrorInFunction, L"Returned normally"); }
  Cleanup cleanup;
  Inner(0x123456789ULL);
}

TEST_F(PathsTest, GuardsAddOneLineEachOnlyWhileUnwinding) {
  {
    ErrorContextScope a(kErrorInFunction, L"Not unwinding");
    ErrorContextScope b(kErrorInFunctionNarrow, "Not unwinding either");
  }
  try {
    Outer();
  } catch (...) {
    EXPECT_EQ(HandleCurrentException(), kErrorNotFound);
  }
  // A guarded strict-path operation left by an error names itself.
  try {
    SP path(L"C:\\a.txt");
    path.Append(L"x", 0);
  } catch (...) {
    HandleCurrentException();
  }
  std::string log = Log();
  EXPECT_NE(log.find("> OstraToolbox: Error in OstraToolbox::AppendPath function\n"
                     "> OstraToolbox: Inner failed. FileSizeInBytes: 4886718345\n"
                     "> the first cause\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Not unwinding"), std::string::npos);
  EXPECT_EQ(log.find("Returned normally"), std::string::npos);
  EXPECT_EQ(log.find("Cleanup"), std::string::npos);
  EXPECT_NE(log.find("> OstraToolbox: Error in OstraToolbox::StrictPath::Append function\n"
                     ">              Cannot append 'C:\\a.txt' with 'x'\n"
                     ">              First path does not have directory attribute\n"),
            std::string::npos)
      << log;
}

}  // namespace
