// Message boxes as dialogs of the window system, answered as a person would.
#include "plat/msgbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "windows.h"

namespace {

std::vector<std::string>* g_transcript = nullptr;

LRESULT CALLBACK AppProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) {
    g_transcript->push_back("the window answers the worker inside the box's loop");
    return static_cast<LRESULT>(wParam + 1);
  }
  if (message == WM_HELP) {
    auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    g_transcript->push_back("the owner gets WM_HELP from the box, context " + std::to_string(info->dwContextId));
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class MessageBoxDialog : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_transcript = &transcript_;
    plat::ScriptMessageBoxAnswers({});
    plat::TakeShownMessageBoxes();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &AppProc;
    wc.lpszClassName = L"BoxApp";
    RegisterClassExW(&wc);
    app_ = CreateWindowExW(0, L"BoxApp", L"App", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
  }
  void TearDown() override {
    plat::SetMessageBoxPerson({});
    DestroyWindow(app_);
    g_transcript = nullptr;
    MachineTest::TearDown();
  }
  HWND app_ = nullptr;
  std::vector<std::string> transcript_;
};

std::wstring TextOf(HWND box, int id) {
  wchar_t text[256] = {};
  GetDlgItemTextW(box, id, text, 256);
  return text;
}

TEST_F(MessageBoxDialog, AWorkersSendIsAnsweredWhileTheBoxWaits) {
  std::atomic<bool> workerDone{false};
  std::thread worker;
  plat::SetMessageBoxPerson([&](HWND box, const plat::ShownMessageBox& shown) {
    if (!worker.joinable()) {
      transcript_.push_back("box \"" + std::string(shown.caption.begin(), shown.caption.end()) + "\" is up");
      EXPECT_FALSE(IsWindowEnabled(app_));
      worker = std::thread([&] {
        LRESULT r = SendMessageW(app_, WM_USER + 1, 41, 0);
        transcript_.push_back("the worker has its answer " + std::to_string(r));
        workerDone = true;
        PostMessageW(app_, WM_NULL, 0, 0);  // wakes the box's loop
      });
      return 0;
    }
    if (!workerDone) return 0;
    transcript_.push_back("the person presses Enter");
    tests::Press(VK_RETURN);  // the box's default button
    (void)box;
    return 0;
  });
  int r = MessageBoxW(app_, L"Install now?", L"Setup", MB_YESNO | MB_DEFBUTTON2);
  transcript_.push_back("the box answers " + std::to_string(r));
  worker.join();
  for (const std::string& line : transcript_) std::printf("%s\n", line.c_str());
  EXPECT_EQ(transcript_, (std::vector<std::string>{
                             "box \"Setup\" is up", "the window answers the worker inside the box's loop",
                             "the worker has its answer 42", "the person presses Enter", "the box answers 7"}));
  EXPECT_TRUE(IsWindowEnabled(app_));
  auto shown = plat::TakeShownMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].answer, IDNO);
}

TEST_F(MessageBoxDialog, TheBoxIsADialogWithTheButtonsOfItsType) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int focus;
    UINT key;  // what the person presses
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, {IDOK}, IDOK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, VK_ESCAPE, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, VK_RETURN, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_TOPMOST, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 'R', IDRETRY},  // a mnemonic
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDTRYAGAIN, VK_RETURN, IDTRYAGAIN},
  };
  for (const Case& c : cases) {
    bool pressed = false;
    plat::SetMessageBoxPerson([&](HWND box, const plat::ShownMessageBox&) {
      if (pressed) return 0;
      pressed = true;
      EXPECT_EQ(TextOf(box, 0xFFFF), L"Text");
      wchar_t caption[32] = {};
      GetWindowTextW(box, caption, 32);
      EXPECT_STREQ(caption, L"Caption");
      for (int id : c.buttons) EXPECT_NE(GetDlgItem(box, id), nullptr) << id;
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus);
      EXPECT_EQ((GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, (c.type & MB_TOPMOST) != 0);
      EXPECT_EQ(GetWindow(box, GW_OWNER), app_);
      if (c.key == 'R')
        tests::Press('R', {VK_MENU});
      else
        tests::Press(c.key);
      return 0;
    });
    EXPECT_EQ(MessageBoxW(app_, L"Text", L"Caption", c.type), c.answer) << c.type;
  }
  // Nobody there: logged and answered with the default at once.
  plat::SetMessageBoxPerson({});
  EXPECT_EQ(MessageBoxW(nullptr, L"Alone", L"Setup", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x4321), L"x", L"y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessageBoxDialog, AWorkersBoxOwnedByTheUiWindowRunsOnTheWorker) {
  DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> boxThread{0};
  std::atomic<bool> ownerDisabled{false};
  plat::SetMessageBoxPerson([&](HWND box, const plat::ShownMessageBox&) {
    boxThread = GetWindowThreadProcessId(box, nullptr);
    ownerDisabled = !IsWindowEnabled(app_);
    return IDOK;
  });
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = MessageBoxW(app_, L"From a worker", L"Setup", MB_OKCANCEL);
    PostThreadMessageW(ui, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);  // the UI thread goes on
  worker.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_NE(boxThread, ui);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(app_));
}

void CALLBACK HelpCallback(LPHELPINFO info) {
  g_transcript->push_back("the callback gets help, context " + std::to_string(info->dwContextId) +
                          (info->iContextType == HELPINFO_WINDOW ? " for the box" : ""));
}

TEST_F(MessageBoxDialog, HelpAsksTheOwnerOrTheCallbackAndLeavesTheBoxOpen) {
  // The person clicks Help, then Yes; the box is still up between the two.
  auto person = [this](HWND box, const plat::ShownMessageBox& shown) {
    HWND help = GetDlgItem(box, IDHELP);
    if (transcript_.empty()) {
      EXPECT_NE(help, nullptr);
      EXPECT_EQ(TextOf(box, IDHELP), L"Help");
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDYES);
      if (shown.type & MB_ICONQUESTION) {
        EXPECT_TRUE(plat::WriteWindowPng(box, std::string(SETUP_SNAPSHOT_DIR) + "/user_message_box_help.png"));
      }
      tests::Click(help);
      return 0;
    }
    EXPECT_TRUE(IsWindowVisible(box));
    tests::Click(GetDlgItem(box, IDYES));
    return 0;
  };
  plat::SetMessageBoxPerson(person);
  EXPECT_EQ(MessageBoxW(app_, L"Install the help files?", L"Setup", MB_YESNO | MB_HELP | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(transcript_, std::vector<std::string>{"the owner gets WM_HELP from the box, context 0"});
  MSGBOXPARAMSW params{};
  params.cbSize = sizeof params;
  params.hwndOwner = app_;
  params.lpszText = L"With a callback";
  params.lpszCaption = L"Setup";
  params.dwStyle = MB_YESNO | MB_HELP;
  params.dwContextHelpId = 77;
  params.lpfnMsgBoxCallback = &HelpCallback;
  transcript_.clear();
  EXPECT_EQ(MessageBoxIndirectW(&params), IDYES);
  EXPECT_EQ(transcript_, std::vector<std::string>{"the callback gets help, context 77 for the box"});
  params.lpfnMsgBoxCallback = nullptr;
  transcript_.clear();
  EXPECT_EQ(MessageBoxIndirectW(&params), IDYES);
  EXPECT_EQ(transcript_, std::vector<std::string>{"the owner gets WM_HELP from the box, context 77"});

  // F1 asks for help as the button does.
  transcript_.clear();
  plat::SetMessageBoxPerson([this](HWND box, const plat::ShownMessageBox&) {
    if (transcript_.empty())
      tests::Press(VK_F1);
    else
      tests::Click(GetDlgItem(box, IDNO));
    return 0;
  });
  EXPECT_EQ(MessageBoxIndirectW(&params), IDNO);
  EXPECT_EQ(transcript_, std::vector<std::string>{"the owner gets WM_HELP from the box, context 77"});

  // A scripted Help is pressed too; the box then takes its default, never Help.
  plat::SetMessageBoxPerson({});
  plat::ScriptMessageBoxAnswers({IDHELP});
  transcript_.clear();
  EXPECT_EQ(MessageBoxW(app_, L"Scripted", L"Setup", MB_OKCANCEL | MB_HELP | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(transcript_, std::vector<std::string>{"the owner gets WM_HELP from the box, context 0"});
}

}  // namespace
