// The fatal-error dialog as a person sees it, the system texts of exception
// codes, and the temporary-folder rules, in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/cache_file.h"
#include "app/catch_layer.h"
#include "app/fatal_dialog.h"
#include "app/fatal_error.h"
#include "app/installer_app.h"
#include "app/seh.h"
#include "app/stack_trace.h"
#include "app/vorn_thread.h"
#include "app/vorn_wnd.h"
#include "plat/gdi.h"
#include "plat/msgbox.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "toolbox/app_errors.h"
#include "toolbox/system_errors.h"
#include "utf16_file.h"
#include "windows.h"

namespace {

using namespace ZQInstallerError;

// The buffer starts zeroed, so a failed read gives an empty string; a text past 511 characters
// comes back cut.
std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// Screen coordinates, frame included; use ScreenToClient before comparing them with a client
// rectangle. A failed call leaves a box of zeros.
RECT WindowBox(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

class ReportTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    // CreateTempDirectory's names can be foreseen later because this clock holds the tick count
    // still.
    SetMachineIni("[Clock]\nVirtual=1\n");
  }
};

// The throw opens a modal dialog, so RunInCatchLayer comes back once the step has pressed OK; the
// step gathers what it sees and the checks follow.
TEST_F(ReportTest, AUserErrorOpensTheDialogWithoutDetails) {
  CVornInstallerApp app;
  app.SetTitle(L"Tervain Studio 2017");
  // Starts as the opposite of the expected value, so a step that did not run fails the check
  // below.
  bool detailsShown = true;
  std::wstring caption;
  tests::Person person({[&] {
    HWND dialog = GetActiveWindow();
    caption = WindowText(dialog);
    detailsShown = IsWindowVisible(GetDlgItem(dialog, CFatalErrorDialog::kDetailsButton));
    tests::Click(GetDlgItem(dialog, IDOK));
  }});
  app.SetMainWindow(person.Window());
  CaughtError caught;
  EXPECT_FALSE(RunInCatchLayer([] { throw NoAdminPriv(__FILE__, __LINE__, nullptr); }, caught, 0));
  EXPECT_EQ(caught.exitCode, -12004);
  EXPECT_EQ(caption, L"Tervain Studio 2017");
  EXPECT_FALSE(detailsShown);
  // No step left means that the dialog really opened and was answered.
  EXPECT_EQ(person.StepsLeft(), 0u);
}

// A linked distribution that failed, as the progress page shows it: the
// error's text, its report behind the details button, the run going on.
TEST_F(ReportTest, AFailedLinkedDistributionShowsItsErrorOverThePage) {
  std::filesystem::create_directories(SETUP_SNAPSHOT_DIR);
  CVornInstallerApp app;
  std::wstring caption, message, details;
  tests::Person person({[&] {
                          HWND dialog = GetActiveWindow();
                          caption = WindowText(dialog);
                          // RDW_UPDATENOW paints the dialog and its children before the call
                          // returns; without it the picture could catch controls not yet drawn.
                          RedrawWindow(dialog, nullptr, nullptr,
                                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                          EXPECT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) +
                                                                       "/app_linked_distribution_error.png"));
                          // The report is read in a step of its own, once this click has opened
                          // the details.
                          tests::Click(GetDlgItem(dialog, CFatalErrorDialog::kDetailsButton));
                        },
                        [&] {
                          HWND dialog = GetActiveWindow();
                          // Holds 1023 characters of the report; the texts searched for below must
                          // lie within them.
                          wchar_t text[1024] = {};
                          GetDlgItemTextW(dialog, CFatalErrorDialog::kDetailsEdit, text, 1024);
                          details = text;
                          tests::Click(GetDlgItem(dialog, IDOK));
                        }});
  // Counted from the library's name, the third text is E:\zqdist.id and the fourth the GUID, which
  // fits the %3 and %4 of the message.
  ZQInstallerError::LinkedDistVolumeInvalid error("LinkedDistribution", 97, L"Atlas Library", L"E:\\",
                                                  L"E:\\zqdist.id", L"{5E1A0000-0000-4000-8000-00000000BAD0}", L"",
                                                  L"The GUID %4 listed in %3 does not match the distribution GUID.");
  // Called directly and not through the catch layer: the error is shown without being thrown, and
  // the caption is the title passed here.
  ShowErrorDialog(person.Window(), L"Tervain Quillmap Studio 4.2", error);
  EXPECT_EQ(caption, L"Tervain Quillmap Studio 4.2");
  EXPECT_NE(details.find(L"The volume at E:\\ does not contain a valid source for Atlas Library."), std::wstring::npos)
      << details;
  EXPECT_NE(details.find(L"{5E1A0000-0000-4000-8000-00000000BAD0}"), std::wstring::npos) << details;
  EXPECT_EQ(person.StepsLeft(), 0u);
}

// Three looks at one dialog: folded, unfolded by the button, folded again by the keys. Each look
// stores the button's caption, whether the edit lies in view and the dialog's height, and the
// checks compare them after the dialog has closed.
TEST_F(ReportTest, OtherErrorsShowDetailsThatTheButtonAndCtrlShiftDToggle) {
  std::filesystem::create_directories(SETUP_SNAPSHOT_DIR);
  CVornInstallerApp app;
  std::wstring captions[3];
  bool editShown[3] = {};
  LONG heights[3] = {};
  HWND dialog = nullptr;
  // Works on the shared `dialog`, which the first step must set before it calls this; `i` is the
  // look's place in the three arrays, 0 to 2.
  auto look = [&](int i) {
    HWND details = GetDlgItem(dialog, CFatalErrorDialog::kDetailsButton);
    captions[i] = WindowText(details);
    RECT client{}, edit = WindowBox(GetDlgItem(dialog, CFatalErrorDialog::kDetailsEdit));
    GetClientRect(dialog, &client);
    POINT top{edit.left, edit.top};
    ScreenToClient(dialog, &top);
    // Folding is judged by position: the edit counts as shown when its top edge lies above the
    // bottom of the client area. An edit left below a shortened dialog counts as hidden even if it
    // still has its visible style.
    editShown[i] = top.y < client.bottom;
    heights[i] = WindowBox(dialog).bottom - WindowBox(dialog).top;
  };
  tests::Person person({
      [&] {
        dialog = GetActiveWindow();
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, CFatalErrorDialog::kDetailsButton)));
        look(0);
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) + "/app_fatal_error.png"));
        tests::Click(GetDlgItem(dialog, CFatalErrorDialog::kDetailsButton));
      },
      [&] {
        look(1);
        wchar_t details[512] = {};
        GetDlgItemTextW(dialog, CFatalErrorDialog::kDetailsEdit, details, 512);
        EXPECT_NE(std::wstring(details).find(L"Operation aborted"), std::wstring::npos) << details;
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) + "/app_fatal_error_details.png"));
        // With the focus on OK, the shortcut has to work from a control that is neither the
        // details button nor the edit.
        SetFocus(GetDlgItem(dialog, IDOK));
        tests::Press('D', {VK_CONTROL, VK_SHIFT});
      },
      [&] {
        look(2);
        tests::Click(GetDlgItem(dialog, IDOK));
      },
  });
  app.SetMainWindow(person.Window());
  CaughtError caught;
  EXPECT_FALSE(RunInCatchLayer(
      [] { throw OperationAborted(__FILE__, __LINE__, L"Installation", L"Operation aborted by the test"); }, caught,
      0));
  EXPECT_EQ(caught.exitCode, -10004);
  // The ampersand marks the access key and is part of the window text, so it belongs in the
  // comparison.
  EXPECT_EQ(captions[0], L"&Details >>");
  EXPECT_EQ(captions[1], L"&Details <<");
  EXPECT_EQ(captions[2], L"&Details >>");
  EXPECT_FALSE(editShown[0]);
  EXPECT_TRUE(editShown[1]);
  EXPECT_FALSE(editShown[2]);
  EXPECT_GT(heights[1], heights[0]);
  // Folding must give back exactly the height that unfolding added.
  EXPECT_EQ(heights[2], heights[0]);
  EXPECT_EQ(person.StepsLeft(), 0u);
}

// Has no return: the error leaves the thread's function, and the code that the catch layer gives
// it becomes the thread's exit code, which the test reads.
DWORD WINAPI RaiseAborted(void*) {
  throw OperationAborted(__FILE__, __LINE__, L"Installation", L"aborted in a worker");
}

// The worker shows its dialog while this thread keeps pumping messages for the owner window. The
// step notes the dialog's thread and the owner's state, and the exit code is read after the worker
// has ended.
TEST_F(ReportTest, AWorkersReportIsModalOnTheWorkerAndOwnedByTheMainWindow) {
  CVornInstallerApp app;
  DWORD dialogThread = 0;
  bool ownerDisabled = false;
  tests::Person person({[&] {
    // GetActiveWindow sees the calling thread's windows alone, and this dialog belongs to the
    // worker, so it is looked up by the system's dialog class.
    HWND dialog = FindWindowW(L"#32770", nullptr);
    ASSERT_NE(dialog, nullptr);
    dialogThread = GetWindowThreadProcessId(dialog, nullptr);
    ownerDisabled = !IsWindowEnabled(GetWindow(dialog, GW_OWNER));
    // Posted and not sent, so this thread does not wait for the worker, which may itself need the
    // owner's thread to answer while the dialog closes.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  }});
  app.SetMainWindow(person.Window());
  // Created suspended so that automatic deletion can be switched off before the thread runs.
  // Otherwise the object could delete itself at the thread's end, and the handle and thread id
  // read below would be gone.
  CVornWorkerThread* worker =
      StartWorkerThread(&RaiseAborted, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
  worker->m_bAutoDelete = FALSE;
  worker->ResumeThread();
  // The handle still belongs to the worker object, so the object is deleted after the last use of
  // it.
  HANDLE thread = worker->m_hThread;
  // The main thread pumps while it waits, as start-up does during the load.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    // Empties the whole queue: MsgWaitForMultipleObjects wakes for new input and not for messages
    // an earlier call has already seen, so one left behind could lie there until the next arrives.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // If the wait ran out after 60 seconds, the thread is still active and its exit code is
  // STILL_ACTIVE, which fails the check.
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(static_cast<int>(code), -10004);
  EXPECT_EQ(dialogThread, worker->m_nThreadID);
  EXPECT_TRUE(ownerDisabled);
  // The dialog has to enable its owner again when it closes, or the main window would stay dead to
  // input.
  EXPECT_TRUE(IsWindowEnabled(person.Window()));
  EXPECT_EQ(person.StepsLeft(), 0u);
  delete worker;
}

constexpr UINT kThrow = WM_APP + 1;

// A window of the program whose handler lets an error escape.
class CThrowingWnd : public TVornWnd<CWnd> {
 protected:
  // The kind picks the outcome: 1 throws an error that carries a Windows code, 2 throws a plain
  // int, and any other returns 7 to show that normal results pass through.
  afx_msg LRESULT OnThrow(WPARAM kind, LPARAM) {
    if (kind == 1) throw WindowsError(ERROR_ACCESS_DENIED, L"C:\\locked");
    if (kind == 2) throw 42;
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};

// Messages without an entry here go on to the map of CWnd.
BEGIN_MESSAGE_MAP(CThrowingWnd, CWnd)
ON_MESSAGE(kThrow, &CThrowingWnd::OnThrow)
END_MESSAGE_MAP()

TEST_F(ReportTest, AWindowProcedureThatThrowsEndsTheLoopWithItsCodeUnlessTheKindIsUnknown) {
  CVornInstallerApp app;
  app.m_cmdLine.m_uiLevel = 0;  // reported in the log only
  CThrowingWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, L"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  // Takes a waiting WM_QUIT out of the queue and gives its exit code, or -12345 when there is
  // none. Removing it keeps one check from seeing the quit of an earlier one, and a marker other
  // than 0 keeps "no quit" apart from "quit with 0".
  auto quit = [] {
    MSG msg{};
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? static_cast<int>(msg.wParam) : -12345;
  };
  EXPECT_EQ(window.SendMessage(kThrow, 0, 0), 7);
  EXPECT_EQ(quit(), -12345);
  EXPECT_EQ(window.SendMessage(kThrow, 2, 0), 0);
  EXPECT_EQ(quit(), -12345);  // unknown: the window goes on
  EXPECT_EQ(window.SendMessage(kThrow, 1, 0), 0);
  // ERROR_ACCESS_DENIED is 5: the Windows code of the error becomes the exit code of the message
  // loop.
  EXPECT_EQ(quit(), 5);
  window.DestroyWindow();
}

TEST_F(ReportTest, TheBoxGrowsWithTheMessageAndGivesAMissingIconItsRoom) {
  struct Seen {
    RECT window{};
    bool iconShown = true;
    LONG lineHeight = 0;
  };
  // Runs one dialog to its end and returns what the step measured while it was open; the window is
  // gone by the time the callers compare.
  auto show = [](const CStringW& message, UINT icon) {
    Seen seen;
    tests::Person person({[&] {
      HWND dialog = GetActiveWindow();
      seen.window = WindowBox(dialog);
      seen.iconShown = IsWindowVisible(GetDlgItem(dialog, CFatalErrorDialog::kIcon));
      HDC dc = GetDC(dialog);
      // A fresh device context holds the system font, so the dialog's own font is selected before
      // measuring; line heights would otherwise belong to another font.
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      seen.lineHeight = tm.tmHeight + tm.tmExternalLeading;
      // The old font goes back before the context is released, so the dialog's font is not left
      // selected in it.
      SelectObject(dc, old);
      ReleaseDC(dialog, dc);
      tests::Press(VK_RETURN);
    }});
    CFatalErrorDialog dialog(CWnd::FromHandle(person.Window()), icon);
    dialog.SetMessage(message);
    dialog.DoModal();
    return seen;
  };
  // Three lines take at least three line heights; without the icon, whose
  // height would hide the difference, they add two lines to the box.
  const Seen one = show(L"One line.", MB_ICONEXCLAMATION);
  const Seen three = show(L"First line.\nSecond line.\nThird line.", MB_ICONEXCLAMATION);
  EXPECT_TRUE(one.iconShown);
  EXPECT_GE(three.window.bottom - three.window.top, 3 * three.lineHeight);
  const Seen bareOne = show(L"One line.", 0);
  const Seen bareThree = show(L"First line.\nSecond line.\nThird line.", 0);
  // Borders and buttons are the same in both boxes and cancel out in the difference. At a line
  // height of 16, the three-line box must be at least 32 taller.
  EXPECT_GE((bareThree.window.bottom - bareThree.window.top) - (bareOne.window.bottom - bareOne.window.top),
            2 * one.lineHeight);
  // A long line that wraps widens the box.
  CStringW longLine;
  // Forty words of five characters make 200, with spaces at which the text can wrap.
  for (int i = 0; i < 40; ++i) longLine += L"word ";
  const Seen wide = show(longLine, MB_ICONEXCLAMATION);
  EXPECT_GT(wide.window.right - wide.window.left, one.window.right - one.window.left);
  // No icon: hidden, and the box needs no room for it.
  EXPECT_FALSE(bareOne.iconShown);
  // Equal widths are allowed, since another limit than the icon may set the width of both boxes.
  EXPECT_LE(bareOne.window.right - bareOne.window.left, one.window.right - one.window.left);
}

// No Person stands by here to close a dialog, so the run must get through without opening one; the
// log is read after the exit work.
TEST_F(ReportTest, ASilentRunShowsNothingAndStillLogs) {
  CVornInstallerApp app;
  app.m_cmdLine.m_uiLevel = 0;
  const std::string log = Root() + "/drive_c/silent.log";
  app.OpenLog(plat::WindowsPathFromLinux(log).c_str(), false);
  CaughtError caught;
  RunInCatchLayer([] { throw std::runtime_error("gone"); }, caught, 0);
  app.DoExitInstance();
  EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
  const std::string text = tests::ReadUtf16File(log);
  EXPECT_NE(text.find("ERROR! gone"), std::string::npos) << text;
  // "No details available" is not logged.
  EXPECT_EQ(text.find("No details available"), std::string::npos) << text;
}

TEST_F(ReportTest, LineBreaksGetTheirCarriageReturns) {
  // The first break has no character before it and stays bare, the one after "a" gains its
  // carriage return, and the one after "b" already has it and is not doubled.
  EXPECT_EQ(std::wstring(CFatalErrorDialog::NormaliseLineBreaks(L"\na\nb\r\nc").GetString()), L"\na\r\nb\r\nc");
}

// The results tell three failures apart: a buffer too small, a table without the code, and a
// module without a table.
TEST_F(ReportTest, TheMessageTableOfNtdllAnswersEveryCase) {
  CMessageTableReader ntdll(LoadLibraryW(L"ntdll.dll"), 0);
  wchar_t buffer[300];
  DWORD size = 300;
  // `size` works both ways: it brings in the buffer's room and takes back the text's length
  // without the terminating null. It has to be set again before a call that relies on the full
  // 300.
  EXPECT_EQ(ntdll.FindMessage(0xC0000005, buffer, size), 0u);
  EXPECT_EQ(std::wstring(buffer),
            L"The instruction at 0x%p referenced memory at 0x%p. The memory could not be %s.\r\n");
  EXPECT_EQ(size, std::wstring(buffer).size());
  size = 10;
  EXPECT_EQ(ntdll.FindMessage(0xC0000005, buffer, size), static_cast<DWORD>(ERROR_MORE_DATA));
  // On ERROR_MORE_DATA the size comes back larger than the 10 passed in, so a caller can see that
  // more room is needed.
  EXPECT_GT(size, 10u);
  size = 300;
  EXPECT_EQ(ntdll.FindMessage(0xC0000007, buffer, size), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The program has no message table.
  CMessageTableReader program(nullptr, 0);
  EXPECT_EQ(program.FindMessage(1, buffer, size), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A code outside the names' table takes ntdll's text.
  EXPECT_EQ(std::wstring(ExceptionStackTrace::ExceptionCodeName(0xC0000135)),
            L"The code execution cannot proceed because a required library was not found.\r\n");
  // A code that is in the names' table gives its symbolic name and not a message text.
  EXPECT_EQ(std::wstring(ExceptionStackTrace::ExceptionCodeName(0xC0000094)), L"INT_DIVIDE_BY_ZERO");
}

// One round binds by name and the other by ordinal; the message must end in the name or in the
// number accordingly.
TEST_F(ReportTest, ALateBindingFailureNamesTheProgramTheLibraryAndTheFunction) {
  for (bool byName : {true, false}) {
    CDelayLoadedProc proc = byName ? CDelayLoadedProc("kernel32.dll", "ZQMissing") : CDelayLoadedProc("msi.dll", 9999);
    // The failed binding arrives as a structured exception, and the translator turns it into the
    // C++ type caught below. It is set per thread and taken off at the end of each round.
    _set_se_translator(&SEH_Exception::Translator);
    try {
      proc.Get();
      ADD_FAILURE() << "no exception";
    } catch (DelayLoadException& e) {
      EXPECT_EQ(e.GetCode(), kDelayLoadProcNotFound);
      wchar_t text[300] = {};
      DWORD size = 300;
      EXPECT_GT(e.GetMessage(text, size), 0u);
      // The text starts with the name of the running program, so renaming the test binary breaks
      // this comparison.
      EXPECT_EQ(std::wstring(text), byName ? L"The app_tests File Linked to Missing Export kernel32.dll : ZQMissing"
                                           : L"The app_tests File Linked to Missing Export msi.dll : 9999");
    }
    _set_se_translator(nullptr);
  }
}

// Hands the locale back as the exit code, so the starter can read it without shared state.
DWORD WINAPI ThreadLocaleOf(void*) { return GetThreadLocale(); }

TEST_F(ReportTest, AWorkerRunsWithItsStartersLocale) {
  const LCID saved = GetThreadLocale();
  // Changed before the worker is created, so that 1031 is what the starter has to pass on; the old
  // locale is put back at the end.
  SetThreadLocale(1031);
  CVornWorkerThread* worker =
      StartWorkerThread(&ThreadLocaleOf, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
  worker->m_bAutoDelete = FALSE;
  worker->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(worker->m_hThread, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(worker->m_hThread, &code);
  EXPECT_EQ(code, 1031u);
  delete worker;
  SetThreadLocale(saved);
}

// A hand-made stack stands in for a real fault. Each frame is a pair: the saved frame pointer,
// then the return address. The walk is judged by the number of lines in its report.
TEST_F(ReportTest, AFrameChainThatGoesDownOrOutOfMemoryEndsTheWalk) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xC0000094;
  CONTEXT context{};
  // Two frames going up the stack, then a saved frame pointer below the last.
  ULONG_PTR stack[8] = {};
  // Any address inside this program will do; it has to lie in a loaded module, because the walk
  // stops at one that does not.
  const auto here = reinterpret_cast<ULONG_PTR>(__builtin_return_address(0));
  // The first frame at stack[0] links up to the second at stack[4], as a real chain runs towards
  // higher addresses; the second then links 64 bytes below the first.
  stack[0] = reinterpret_cast<ULONG_PTR>(&stack[4]);
  stack[1] = here;
  stack[4] = reinterpret_cast<ULONG_PTR>(&stack[0]) - 64;
  stack[5] = here;
  context.Eip = here;
  context.Ebp = reinterpret_cast<ULONG_PTR>(&stack[0]);
  record.ExceptionAddress = reinterpret_cast<void*>(context.Eip);
  // Holds pointers to the record and the context, so the later changes to `context` reach the next
  // walk without building this again.
  EXCEPTION_POINTERS pointers{&record, &context};
  auto frameLines = [&] {
    VornExceptionStackTrace trace;
    trace.Generate(&pointers);
    const std::wstring report = trace.GetReport();
    const size_t header = report.find(L"SymbolName + Offset\n");
    EXPECT_NE(header, std::wstring::npos);
    // The header line has 20 characters with its line break: 10 for SymbolName, 3 for the plus and
    // its spaces, 6 for Offset and 1 for the break. Change the number along with the text.
    const std::wstring frames = report.substr(header + 20);
    return static_cast<int>(std::count(frames.begin(), frames.end(), L'\n'));
  };
  EXPECT_EQ(frameLines(), 2);  // the fault and one return address; the frame after is below
  // A misaligned saved frame pointer ends it at the first frame.
  stack[0] = reinterpret_cast<ULONG_PTR>(&stack[4]) + 2;
  // The return address in stack[1] is good, yet it is not reported, because the link stored beside
  // it is misaligned.
  EXPECT_EQ(frameLines(), 1);
  // A frame pointer into nowhere: only the fault's own line.
  context.Ebp = 0x10;
  // The program address still gives its line; address 0x10 cannot be read as a frame, so nothing
  // follows.
  EXPECT_EQ(frameLines(), 1);
  // An address in no module ends the walk at once.
  context.Eip = 0x10;
  EXPECT_EQ(frameLines(), 0);
}

TEST_F(ReportTest, TemporaryFoldersSkipNamesThatExistAndRefuseForeignFolders) {
  CVornInstallerApp app;
  // The virtual clock holds the tick count still: the names drawn are known.
  std::srand(GetTickCount());
  const int first = std::rand();
  const int second = std::rand();
  const std::string temp = plat::ToUtf8(app.GetTempFolder().GetString());
  std::string linuxTemp;
  plat::MapPath(plat::FromUtf8(temp), linuxTemp);
  // Someone else made the first name as a folder, the second as a file.
  tests::WriteFile(linuxTemp + "/zqi" + std::to_string(first) + "/theirs.txt", "theirs");
  // A plain file takes the second name, so the search has to pass over files as well as folders.
  tests::WriteFile(linuxTemp + "/zqi" + std::to_string(second), "a file");
  CStringW made = app.CreateTempDirectory();
  // The closing backslash ends the name, so zqi12 is not mistaken for a part of zqi123.
  EXPECT_EQ(made.Find((L"zqi" + std::to_wstring(first) + L"\\").c_str()), -1);
  EXPECT_EQ(made.Find((L"zqi" + std::to_wstring(second) + L"\\").c_str()), -1);
  CStringW other = app.CreateTempDirectory();
  EXPECT_NE(std::wstring(made.GetString()), std::wstring(other.GetString()));
  // Their folder's files are not the installer's to delete.
  app.AddTempFilesInFolder(plat::FromUtf8(temp + "zqi" + std::to_string(first)).c_str());
  app.DoExitInstance();
  struct stat st {};
  EXPECT_EQ(stat((linuxTemp + "/zqi" + std::to_string(first) + "/theirs.txt").c_str(), &st), 0);
  EXPECT_EQ(stat((linuxTemp + "/zqi" + std::to_string(second)).c_str(), &st), 0);
}

TEST_F(ReportTest, ACopyOffACdIsWritableAndAFixedDiskFileIsNotCopied) {
  WriteMachineFile("media/disc.txt", "from the disc");
  // The source is made read-only so that a copy keeping its attributes would show in the check
  // below.
  chmod((Root() + "/media/disc.txt").c_str(), 0444);
  // Set before the app is created, so it starts with D: as a CD; the clock section is given again
  // beside the drive.
  SetMachineIni("[Clock]\nVirtual=1\n[Drives]\nD=media,cdrom\n");
  CVornInstallerApp app;
  WriteMachineFile("drive_c/fixed.txt", "fixed");
  CStringW result;
  EXPECT_FALSE(app.CopyIfOnRemovableMedia(L"C:\\fixed.txt", result));
  // Without a copy, the result is the path that was passed in, so the caller can use it either
  // way.
  EXPECT_EQ(std::wstring(result.GetString()), L"C:\\fixed.txt");
  ASSERT_TRUE(app.CopyIfOnRemovableMedia(L"D:\\disc.txt", result));
  EXPECT_EQ(result.Find(app.GetTempFolder().GetString()), 0);
  const DWORD attributes = GetFileAttributesW(result.GetString());
  // INVALID_FILE_ATTRIBUTES has all bits set and would look read-only, so a missing file is ruled
  // out before the bit is tested.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
  std::string copy;
  plat::MapPath(result.GetString(), copy);
  EXPECT_EQ(tests::ReadFile(copy), "from the disc");
  app.DoExitInstance();
  // The copy is the installer's own temporary file, and the exit work deletes it although the
  // caller still holds its path.
  EXPECT_EQ(GetFileAttributesW(result.GetString()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ReportTest, ACopyThatFailsLeavesNoTemporaryFileBehind) {
  CVornInstallerApp app;
  std::string temp;
  plat::MapPath(app.GetTempFolder().GetString(), temp);
  try {
    app.CreateTempCopy(L"C:\\no such file.txt");
    ADD_FAILURE() << "no error";
  } catch (TempCopyCreationFailed& e) {
    EXPECT_EQ(e.GetErrorCode(), 10009);
  }
  // rfind with position 0 matches at the very start, so this rejects names that begin with zqi and
  // no others.
  for (const auto& entry : std::filesystem::directory_iterator(temp))
    EXPECT_NE(entry.path().filename().string().rfind("zqi", 0), 0u) << entry.path();
}

TEST_F(ReportTest, CacheEntriesAreRemovedByNameOrByAttributeValue) {
  CCacheFile cache;
  EXPECT_EQ(cache.Document(),
            L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<ostraInstallerCacheFile>\r\n\r\n"
            L"</ostraInstallerCacheFile>\r\n");
  cache.Add(L"customExecute", {{L"name", L"a"}}, L"");
  cache.Add(L"customExecute", {{L"name", L"b"}}, L"");
  cache.Add(L"installSummary", {{L"title", L"t"}}, L"");
  // Element name, attribute and value must all match: the entry with "b" stays.
  cache.Remove(L"customExecute", L"name", L"a");
  std::wstring doc = cache.Document();
  EXPECT_EQ(doc.find(L"name=\"a\""), std::wstring::npos);
  EXPECT_NE(doc.find(L"name=\"b\""), std::wstring::npos);
  // An attribute without a value: every entry of the name.
  cache.Remove(L"customExecute", L"name", L"");
  doc = cache.Document();
  EXPECT_EQ(doc.find(L"customExecute"), std::wstring::npos);
  EXPECT_NE(doc.find(L"installSummary"), std::wstring::npos);
  // Names compare exactly.
  cache.Remove(L"InstallSummary", nullptr, nullptr);
  EXPECT_NE(cache.Document().find(L"installSummary"), std::wstring::npos);
}

TEST_F(ReportTest, TheExitEventIsSetOnceAndTheLockIsReleasedOnce) {
  // Auto-reset and unset at first: a wait that succeeds clears the event, so a later timeout shows
  // that it was not set again.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"_ZQOstraInstallerExitEvent");
  {
    CVornInstallerApp app;
    app.GrabSingleInstanceMutex();
    app.ReleaseSingleInstance();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    app.ReleaseSingleInstance();
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // The app's destructor has run by now, and it must not signal a second time after the explicit
  // release.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

}  // namespace
