// Run-time classes, the layer's exceptions and the command-line parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afxwin.h"

namespace {

// Unlike the dialog class below, this one is declared with DYNCREATE, so its run-time class can
// also make objects. The two macros of a class must be of the same sort.
class CSampleThread : public CWinThread {
  DECLARE_DYNCREATE(CSampleThread)
};
IMPLEMENT_DYNCREATE(CSampleThread, CWinThread)

class CSampleDialog : public CDialog {
  // DYNAMIC gives the class a name and a link to its base but no way to create it, so CreateObject
  // answers null for it.
  DECLARE_DYNAMIC(CSampleDialog)
};
IMPLEMENT_DYNAMIC(CSampleDialog, CDialog)

TEST(RuntimeClass, IsKindOfFollowsTheBaseChain) {
  // No window is created: the kind is a matter of the C++ object alone.
  CSampleDialog dialog;
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CSampleDialog)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(dialog.IsKindOf(RUNTIME_CLASS(CButton)));
  EXPECT_FALSE(dialog.IsKindOf(RUNTIME_CLASS(CWinThread)));
  EXPECT_FALSE(dialog.IsKindOf(nullptr));
  EXPECT_STREQ(dialog.GetRuntimeClass()->m_lpszClassName, "CSampleDialog");

  // Through a base pointer, as a caller asks a window's kind.
  CWnd* asWindow = &dialog;
  // The answer comes from a virtual function, so it names the object's real class and not the
  // pointer's.
  EXPECT_EQ(asWindow->GetRuntimeClass(), RUNTIME_CLASS(CSampleDialog));
  CButton button;
  EXPECT_FALSE(static_cast<CWnd*>(&button)->IsKindOf(RUNTIME_CLASS(CDialog)));
}

TEST(RuntimeClass, CreateObjectOnlyForDynCreateClasses) {
  CObject* made = RUNTIME_CLASS(CSampleThread)->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CWinThread)));
  // The caller owns what CreateObject made and deletes it through the base pointer.
  delete made;
  EXPECT_EQ(RUNTIME_CLASS(CSampleDialog)->CreateObject(), nullptr);
  CObject* window = RUNTIME_CLASS(CWnd)->CreateObject();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetRuntimeClass(), RUNTIME_CLASS(CWnd));
  delete window;
}

TEST(Exceptions, ThrownByPointerKnowTheirKindAndDeleteThemselves) {
  struct Case {
    // A plain function pointer is enough, because lambdas that capture nothing convert to it.
    void (*thrower)();
    const CRuntimeClass* kind;
  };
  const Case cases[] = {
      {[] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException)},
      {[] { AfxThrowInvalidArgException(); }, RUNTIME_CLASS(CInvalidArgException)},
      {[] { AfxThrowResourceException(); }, RUNTIME_CLASS(CResourceException)},
      {[] { AfxThrowUserException(); }, RUNTIME_CLASS(CUserException)},
      {[] { AfxThrowNotSupportedException(); }, RUNTIME_CLASS(CNotSupportedException)},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      // Reached only when the thrower returns, so a missing exception can't pass unnoticed.
      ADD_FAILURE() << "nothing thrown";
    } catch (CException* e) {
      // The catch takes the common base, so the exact kind has to be asked of the object at run
      // time.
      EXPECT_TRUE(e->IsKindOf(c.kind)) << e->GetRuntimeClass()->m_lpszClassName;
      EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
      e->Delete();  // the static memory error survives this; ASan checks the others
    }
  }
  // The memory error is one static object, usable when nothing can be allocated.
  CMemoryException* first = nullptr;
  // The first round notes the address and deletes the error; the second must meet the same object,
  // still able to give its text.
  for (int i = 0; i < 2; ++i) {
    try {
      AfxThrowMemoryException();
    } catch (CMemoryException* e) {
      if (!first) first = e;
      EXPECT_EQ(e, first);
      wchar_t text[64];
      EXPECT_TRUE(e->GetErrorMessage(text, 64));
      EXPECT_STREQ(text, L"Out of memory.");
      e->Delete();
    }
  }
}

// The arguments ParseParam was called with.
class RecordingInfo : public CCommandLineInfo {
 public:
  // Notes each call and then passes it on, so the inherited fields are still filled in as usual.
  void ParseParam(const wchar_t* param, BOOL flag, BOOL last) override {
    // The text is copied, so the record doesn't depend on how long the parser's buffer lives.
    // Comparing with FALSE turns any nonzero BOOL into true.
    calls.push_back({param, flag != FALSE, last != FALSE});
    CCommandLineInfo::ParseParam(param, flag, last);
  }
  struct Call {
    std::wstring param;
    bool flag;
    bool last;
    // The defaulted comparison goes field by field and lets whole vectors of calls be compared at
    // once.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

TEST(CommandLine, ParseParamGetsEachArgumentWithItsFlags) {
  using Calls = std::vector<RecordingInfo::Call>;
  struct Case {
    const wchar_t* line;
    Calls expected;
  };
  const Case cases[] = {
      {L"setup.exe", {}},
      {L"setup.exe /q", {{L"q", true, true}}},
      {L"setup.exe -lang 1033 file.ini", {{L"lang", true, false}, {L"1033", false, false}, {L"file.ini", false, true}}},
      // The program's name may be quoted and hold blanks; it is never an argument.
      {L"\"C:\\Program Files\\Vendor\\setup.exe\" /root \"D:\\My Folder\" /x",
       {{L"root", true, false}, {L"D:\\My Folder", false, false}, {L"x", true, true}}},
      // Only one leading character is a flag's; quotes go before the flag is seen.
      {L"setup.exe //double \"/quoted flag\"", {{L"/double", true, false}, {L"quoted flag", true, true}}},
      {L"setup.exe - /", {{L"", true, false}, {L"", true, true}}},
      // The C run-time's escapes: backslashes before a quote.
      {L"setup.exe a\\\"b \"c d\"e", {{L"a\"b", false, false}, {L"c de", false, true}}},
      {L"setup.exe   spaced\targs  ", {{L"spaced", false, false}, {L"args", false, true}}},
  };
  for (const Case& c : cases) {
    // A fresh object for each line keeps the calls of one case out of the next.
    RecordingInfo info;
    AfxParseCommandLine(info, c.line);
    // The message narrows the line one character at a time, which is enough for the plain ASCII of
    // these cases.
    EXPECT_EQ(info.calls, c.expected) << std::string(c.line, c.line + wcslen(c.line));
  }
}

TEST(CommandLine, TheBaseClassOpensTheFileNamedLast) {
  CCommandLineInfo info;
  AfxParseCommandLine(info, L"app.exe /Embedding readme.txt");
  EXPECT_TRUE(info.m_bRunEmbedded);
  EXPECT_FALSE(info.m_bShowSplash);
  EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
  EXPECT_STREQ(info.m_strFileName, L"readme.txt");
  CCommandLineInfo print;
  // After /pt the arguments are taken by position: file, printer, driver, port.
  AfxParseCommandLine(print, L"app.exe /pt doc.txt printer driver port");
  EXPECT_EQ(print.m_nShellCommand, CCommandLineInfo::FilePrintTo);
  EXPECT_STREQ(print.m_strPrinterName, L"printer");
  EXPECT_STREQ(print.m_strPortName, L"port");
}

TEST(Rectangles, CRectFollowsTheGdiRules) {
  CRect r(10, 20, 30, 60);
  EXPECT_EQ(r.Width(), 20);
  EXPECT_EQ(r.Height(), 40);
  EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
  EXPECT_FALSE(r.PtInRect(CPoint(30, 20)));  // the right edge is outside
  CRect other(25, 50, 40, 70);
  // The overlap takes the larger left and top and the smaller right and bottom: 25, 50, 30 and 60.
  CRect both = r & other;
  EXPECT_EQ(both, CRect(25, 50, 30, 60));
  EXPECT_EQ(r | other, CRect(10, 20, 40, 70));
  // The two rectangles meet at x = 30 at most and share no height, so nothing is left.
  EXPECT_TRUE((r & CRect(30, 0, 40, 10)).IsRectEmpty());
  // This moves r itself, so it must come after the checks that use its first position.
  r.OffsetRect(CPoint(-10, -20));
  EXPECT_EQ(r.TopLeft(), CPoint(0, 0));
  // The low word holds -5 as 0xFFFB. It must be read as a signed 16-bit number, or x would come
  // out as 65531.
  EXPECT_EQ(CPoint(MAKELPARAM(-5, 7)), CPoint(-5, 7));
}

}  // namespace
