// Dialogs from resource templates, run as a person would run them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "plat/window.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "windows.h"

namespace {

std::vector<std::string>* g_commands = nullptr;

INT_PTR CALLBACK ChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      CheckRadioButton(dialog, 102, 104, 102);
      if (lParam == 2)
        SetWindowLongW(GetDlgItem(dialog, 101), GWL_STYLE,
                       GetWindowLongW(GetDlgItem(dialog, 101), GWL_STYLE) | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL);
      return TRUE;
    case WM_COMMAND:
      if (g_commands && HIWORD(wParam) == BN_CLICKED)
        g_commands->push_back("command " + std::to_string(LOWORD(wParam)));
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_commands = &commands_;
  }
  void TearDown() override {
    g_commands = nullptr;
    MachineTest::TearDown();
  }
  std::vector<std::string> commands_;
};

int FocusId() { return GetDlgCtrlID(GetFocus()); }

// The rectangle of a control in its dialog's client coordinates.
RECT InDialog(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(GetParent(control), &a);
  ScreenToClient(GetParent(control), &b);
  return RECT{a.x, a.y, b.x, b.y};
}

TEST_F(DialogTest, AModalDialogFromATemplateIsDrivenByTheKeyboard) {
  HWND dialog = nullptr;
  std::vector<int> focus;
  std::string tree;
  tests::Person person({
      [&] {
        dialog = GetActiveWindow();
        focus.push_back(FocusId());  // the first tab stop
        tree = tests::DumpWindowTree(dialog);
        EXPECT_FALSE(IsWindowEnabled(GetWindow(dialog, GW_OWNER)));  // the owner waits
        // Laid out in pixels from the dialog units of the template's font.
        struct {
          int id;
          RECT units;
        } layout[] = {{100, {7, 7, 47, 15}}, {101, {50, 5, 150, 19}}, {IDOK, {90, 95, 140, 109}}};
        for (auto& l : layout) {
          RECT want = l.units;
          MapDialogRect(dialog, &want);
          RECT got = InDialog(GetDlgItem(dialog, l.id));
          EXPECT_EQ(std::make_tuple(want.left, want.top, want.right, want.bottom),
                    std::make_tuple(got.left, got.top, got.right, got.bottom))
              << l.id;
        }
        tests::Type(L"Bob");
      },
      [&] { tests::Press(VK_TAB); },
      [&] {
        focus.push_back(FocusId());
        tests::Press(VK_DOWN);
      },
      [&] {
        focus.push_back(FocusId());
        tests::Press(VK_DOWN);
      },
      [&] {
        focus.push_back(FocusId());
        tests::Press(VK_DOWN);  // round the group
      },
      [&] {
        focus.push_back(FocusId());
        tests::Press(VK_TAB, {VK_SHIFT});
      },
      [&] {
        focus.push_back(FocusId());
        tests::Press('M', {VK_MENU});  // a mnemonic chooses the button
      },
      [&] {
        focus.push_back(FocusId());
        tests::Press('N', {VK_MENU});  // a label's mnemonic goes to the control after it
      },
      [&] {
        focus.push_back(FocusId());
        tests::Press(VK_RETURN);  // the default button
      },
  });
  INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(10), person.Window(), &ChoiceProc, 1);
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(person.StepsLeft(), 0u);
  EXPECT_EQ(focus, (std::vector<int>{101, 102, 103, 104, 102, 101, 103, 101}));
  EXPECT_EQ(commands_,
            (std::vector<std::string>{"command 103", "command 104", "command 102", "command 103", "command 1"}));
  EXPECT_TRUE(IsWindowEnabled(person.Window()));
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_NE(tree.find("#32770 \"Choose\" id=0"), std::string::npos) << tree;
  EXPECT_NE(tree.find("  Edit \"\" id=101"), std::string::npos) << tree;
  EXPECT_NE(tree.find(" focus"), std::string::npos) << tree;
}

TEST_F(DialogTest, EscapeCancelsAndAnEditThatWantsReturnKeepsIt) {
  std::wstring text;
  tests::Person person({
      [&] { tests::Type(L"a"); },
      [&] { tests::Press(VK_RETURN); },  // into the edit: it asks for every key
      [&] {
        wchar_t buffer[16] = {};
        GetDlgItemTextW(GetActiveWindow(), 101, buffer, 16);
        text = buffer;
        tests::Press(VK_TAB);
      },
      [&] { tests::Press(VK_ESCAPE); },
  });
  INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(10), person.Window(), &ChoiceProc, 2);
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(text, L"a\r\n");  // Enter breaks the line as Windows does
  EXPECT_EQ(commands_, (std::vector<std::string>{"command 2"}));
}

INT_PTR CALLBACK PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(DialogTest, ModelessDialogsAndTheDialogHelpers) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(11), nullptr, &PlainProc, 0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  // DS_CENTER puts it in the middle of the work area (1920x1040).
  RECT r;
  GetWindowRect(dialog, &r);
  EXPECT_EQ(r.left, (1920 - 200) / 2);
  EXPECT_EQ(r.top, (1040 - 100) / 2);
  EXPECT_EQ(FocusId(), 201);
  EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&PlainProc));

  // Numbers in and out of a control's text.
  struct {
    const wchar_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  } numbers[] = {
      {L"42", FALSE, 42, TRUE},  {L" -7 ", TRUE, static_cast<UINT>(-7), TRUE}, {L"-7", FALSE, 0, FALSE},
      {L"12a", FALSE, 0, FALSE}, {L"4294967295", FALSE, 0xFFFFFFFF, TRUE},     {L"2147483648", TRUE, 0, FALSE}};
  for (auto& n : numbers) {
    SetDlgItemTextW(dialog, 201, n.text);
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(dialog, 201, &translated, n.isSigned), n.value);
    EXPECT_EQ(translated, n.translated);
  }
  SetDlgItemInt(dialog, 201, static_cast<UINT>(-5), TRUE);
  wchar_t buffer[16];
  EXPECT_EQ(GetDlgItemTextW(dialog, 201, buffer, 16), 2u);
  EXPECT_STREQ(buffer, L"-5");
  EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));

  // Without a default button, Enter means IDOK; DM_SETDEFID names one and gives it the look.
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), 0);
  SendMessageW(dialog, DM_SETDEFID, 203, 0);
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(203, DC_HASDEFID));
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, 203), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
  SendMessageW(dialog, WM_NEXTDLGCTL, 0, 0);
  EXPECT_EQ(FocusId(), 202);
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 201)), TRUE);
  EXPECT_EQ(FocusId(), 201);

  // A click on a button reaches the dialog as its command.
  ShowWindow(dialog, SW_SHOW);  // created hidden: the template has no WS_VISIBLE
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&ChoiceProc));
  tests::Click(GetDlgItem(dialog, 202));
  tests::PumpUntilIdle(dialog);
  EXPECT_EQ(commands_, std::vector<std::string>{"command 202"});
  EXPECT_EQ(FocusId(), 202);
  // EndDialog only hides a modeless dialog.
  EXPECT_TRUE(EndDialog(dialog, 5));
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(IsWindowVisible(dialog));
  DestroyWindow(dialog);
  EXPECT_FALSE(EndDialog(dialog, 5));
}

}  // namespace
