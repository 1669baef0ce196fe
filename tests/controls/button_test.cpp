// Buttons driven as a person drives them: clicks, keys and the dialog
// manager's arrows and mnemonics; their checks, states and notifications,
// and what they paint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "plat/gdi.h"

namespace {

using controls_test::ControlsTest;

class ButtonTest : public ControlsTest {};

LONG Kind(HWND w) { return GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK; }

// Three clicks on each kind of check box: the checks after each, and a
// BN_CLICKED for every click whatever the kind.
TEST_F(ButtonTest, CheckBoxesChangeByKindAndTellEveryClick) {
  struct Case {
    DWORD kind;
    UINT after[3];
  } cases[] = {
      {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
      {BS_3STATE, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HWND box = Make(L"BUTTON", L"&Check", c.kind | WS_TABSTOP, RECT{10, 10, 150, 30}, ++id);
    for (UINT expected : c.after) {
      tests::Click(box);
      tests::PumpUntilIdle();
      EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), LRESULT(expected));
    }
    EXPECT_EQ(Count(id, BN_CLICKED), 3);
    // The space bar clicks the focused box, as the mouse does.
    EXPECT_EQ(GetFocus(), box);
    EXPECT_EQ(SendMessageW(box, BM_GETSTATE, 0, 0) & BST_FOCUS, BST_FOCUS);
    tests::Press(VK_SPACE);
    tests::PumpUntilIdle();
    EXPECT_EQ(Count(id, BN_CLICKED), 4);
    // Disabled, it hears nothing.
    EnableWindow(box, FALSE);
    tests::Click(box);
    tests::PumpUntilIdle();
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(Count(id, BN_CLICKED), 4);
    DestroyWindow(box);
  }
}

TEST_F(ButtonTest, ChecksAndStatesSetByMessages) {
  HWND two = Make(L"BUTTON", L"Two", BS_AUTOCHECKBOX, RECT{10, 10, 150, 30}, 1);
  HWND three = Make(L"BUTTON", L"Three", BS_AUTO3STATE, RECT{10, 40, 150, 60}, 2);
  HWND push = Make(L"BUTTON", L"Push", BS_PUSHBUTTON, RECT{10, 70, 100, 95}, 3);
  struct Case {
    HWND button;
    WPARAM set;
    LRESULT got;
  } cases[] = {
      {two, BST_CHECKED, BST_CHECKED},       {two, BST_INDETERMINATE, BST_CHECKED},  // two states only
      {two, 0x1234, BST_CHECKED},            {two, BST_UNCHECKED, BST_UNCHECKED},
      {three, BST_INDETERMINATE, BST_INDETERMINATE}, {three, 99, BST_INDETERMINATE},
      {three, BST_CHECKED, BST_CHECKED},     {push, BST_CHECKED, BST_UNCHECKED},  // a push button has no check
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(c.button, BM_SETCHECK, c.set, 0), 0);
    EXPECT_EQ(SendMessageW(c.button, BM_GETCHECK, 0, 0), c.got) << c.set;
  }
  // BM_SETSTATE draws it pressed; BM_GETSTATE tells that with the check and the focus.
  SendMessageW(three, BM_SETSTATE, TRUE, 0);
  EXPECT_EQ(SendMessageW(three, BM_GETSTATE, 0, 0), LRESULT(BST_CHECKED | BST_PUSHED));
  SendMessageW(three, BM_SETSTATE, FALSE, 0);
  SetFocus(three);
  EXPECT_EQ(SendMessageW(three, BM_GETSTATE, 0, 0), LRESULT(BST_CHECKED | BST_FOCUS));
  // BM_SETSTYLE changes the kind; BM_CLICK clicks.
  SendMessageW(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(Kind(push), BS_DEFPUSHBUTTON);
  EXPECT_EQ(SendMessageW(push, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_BUTTON | DLGC_DEFPUSHBUTTON));
  SendMessageW(push, BM_CLICK, 0, 0);
  EXPECT_EQ(Count(3, BN_CLICKED), 1);
  EXPECT_EQ(GetFocus(), push);
}

TEST_F(ButtonTest, DialogCodesByKind) {
  struct Case {
    DWORD style;
    LRESULT code;
  } cases[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON}, {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_CHECKBOX, DLGC_BUTTON},                          {BS_AUTO3STATE, DLGC_BUTTON},
      {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},    {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_GROUPBOX, DLGC_STATIC},                          {BS_OWNERDRAW, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
  };
  for (const Case& c : cases) {
    HWND b = Make(L"BUTTON", L"x", c.style, RECT{0, 0, 50, 20}, 1);
    EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), c.code) << c.style;
    DestroyWindow(b);
  }
}

// A press that leaves the button before it is let go is no click; with
// BS_NOTIFY the parent hears of the focus and of double clicks.
TEST_F(ButtonTest, PushButtonClicksFocusAndDoubleClicks) {
  HWND push = Make(L"BUTTON", L"Go", BS_PUSHBUTTON | BS_NOTIFY, RECT{10, 10, 110, 40}, 7);
  HWND other = Make(L"BUTTON", L"Other", BS_PUSHBUTTON, RECT{10, 60, 110, 90}, 8);
  RECT r;
  GetWindowRect(push, &r);
  tests::Drag(POINT{r.left + 10, r.top + 10}, POINT{r.right + 40, r.top + 10}, true);
  tests::PumpUntilIdle();
  EXPECT_EQ(CodesFrom(7), (std::vector<int>{BN_SETFOCUS}));
  EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  tests::Click(push);
  tests::PumpUntilIdle();
  EXPECT_EQ(CodesFrom(7), (std::vector<int>{BN_SETFOCUS, BN_CLICKED}));
  heard_.clear();
  tests::Click(other);  // a second press somewhere else is no double click
  tests::DoubleClick(push);
  tests::PumpUntilIdle();
  EXPECT_EQ(CodesFrom(7), (std::vector<int>{BN_KILLFOCUS, BN_SETFOCUS, BN_CLICKED, BN_DOUBLECLICKED, BN_CLICKED}));
  EXPECT_EQ(CodesFrom(8), (std::vector<int>{BN_CLICKED}));  // no BS_NOTIFY: no focus notifications
}

// Radio buttons in two groups of one dialog: clicks and arrows choose
// within a group only, and the tab key enters a group at its checked one.
TEST_F(ButtonTest, RadioButtonsInTwoGroupsByArrowsAndClicks) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr,
                                   [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; },
                                   0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  auto checked = [&] {
    std::vector<int> on;
    for (int id : {101, 102, 103, 111, 112})
      if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) on.push_back(id);
    return on;
  };
  auto tabStop = [&](int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_TABSTOP) != 0; };
  tests::Click(GetDlgItem(dialog, 102));
  tests::PumpUntilIdle(dialog);
  EXPECT_EQ(checked(), (std::vector<int>{102}));
  tests::Click(GetDlgItem(dialog, 112));
  tests::PumpUntilIdle(dialog);
  EXPECT_EQ(checked(), (std::vector<int>{102, 112}));
  // The checked button of a group is its tab stop.
  EXPECT_TRUE(tabStop(102));
  EXPECT_FALSE(tabStop(101));
  EXPECT_TRUE(tabStop(112));
  EXPECT_FALSE(tabStop(111));

  struct Step {
    UINT key;
    int focus;
    std::vector<int> checked;
  } steps[] = {
      {VK_UP, 111, {102, 111}},   // within the second group
      {VK_UP, 112, {102, 112}},   // round its start
      {VK_TAB, 120, {102, 112}},  // on to the check box
      {VK_TAB, IDOK, {102, 112}},
      {VK_TAB, IDCANCEL, {102, 112}},
      {VK_TAB, 102, {102, 112}},  // round the dialog into the first group at its checked button
      {VK_DOWN, 103, {103, 112}},
      {VK_DOWN, 101, {101, 112}},  // round the group's end
      {VK_RIGHT, 102, {102, 112}},
  };
  for (const Step& s : steps) {
    tests::Press(s.key);
    tests::PumpUntilIdle(dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus) << s.key;
    EXPECT_EQ(checked(), s.checked) << s.key;
  }
  // A mnemonic chooses too.
  tests::Press('B', {VK_MENU});
  tests::PumpUntilIdle(dialog);
  EXPECT_EQ(checked(), (std::vector<int>{103, 112}));
  DestroyWindow(dialog);
}

// The parent draws an owner-drawn button: the whole of it, then its
// pressed state and its focus.
TEST_F(ButtonTest, OwnerDrawnButtonsAreDrawnByTheParent) {
  HWND b = Make(L"BUTTON", L"", BS_OWNERDRAW, RECT{10, 10, 90, 40}, 5);
  tests::PumpUntilIdle();
  ASSERT_FALSE(drawn_.empty());
  EXPECT_EQ(drawn_.back().CtlType, UINT(ODT_BUTTON));
  EXPECT_EQ(drawn_.back().CtlID, 5u);
  EXPECT_EQ(drawn_.back().itemAction, UINT(ODA_DRAWENTIRE));
  EXPECT_EQ(drawn_.back().hwndItem, b);
  EXPECT_EQ(drawn_.back().rcItem.right, 80);
  drawn_.clear();
  SendMessageW(b, BM_SETSTATE, TRUE, 0);
  ASSERT_EQ(drawn_.size(), 1u);
  EXPECT_EQ(drawn_[0].itemAction, UINT(ODA_SELECT));
  EXPECT_EQ(drawn_[0].itemState & ODS_SELECTED, UINT(ODS_SELECTED));
  SendMessageW(b, BM_SETSTATE, FALSE, 0);
  SetFocus(b);
  EXPECT_EQ(drawn_.back().itemAction, UINT(ODA_FOCUS));
  EXPECT_EQ(drawn_.back().itemState, UINT(ODS_FOCUS));
  // Moving the dialog's default leaves it owner-drawn.
  SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(Kind(b), BS_OWNERDRAW);
}

TEST_F(ButtonTest, ImagesInPlaceOfText) {
  HWND b = Make(L"BUTTON", L"", BS_PUSHBUTTON | BS_BITMAP, RECT{10, 10, 70, 50}, 1);
  HBITMAP red = controls_test::SolidBitmap(16, 16, RGB(255, 0, 0));
  HICON blue = controls_test::SolidIcon(RGB(0, 0, 255));
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)), 0);
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(red));
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_ICON, 0), 0);  // not the type it holds
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, 77, reinterpret_cast<LPARAM>(blue)), 0);  // no such type
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(b, POINT{30, 20}), RGB(255, 0, 0));  // centred
  SetWindowLongW(b, GWL_STYLE, (GetWindowLongW(b, GWL_STYLE) & ~BS_BITMAP) | BS_ICON);
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(blue)), reinterpret_cast<LRESULT>(red));
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(b, POINT{30, 20}), RGB(0, 0, 255));
  DestroyWindow(b);
  DeleteObject(red);
  DestroyIcon(blue);
}

// BS_MULTILINE wraps a long label onto more lines; without it the label
// stays on one, centred.
TEST_F(ButtonTest, MultilineLabelsWrap) {
  const wchar_t* text = L"A label much too long for one line";
  HWND one = Make(L"BUTTON", text, BS_PUSHBUTTON, RECT{10, 10, 130, 60}, 1);
  HWND many = Make(L"BUTTON", text, BS_PUSHBUTTON | BS_MULTILINE, RECT{140, 10, 260, 60}, 2);
  tests::PumpUntilIdle();
  auto lines = [](HWND w) {
    int rows = 0;
    for (int y = 4; y < 46; ++y) rows += tests::InkIn(w, RECT{4, y, 116, y + 1}, GetSysColor(COLOR_BTNFACE)) > 0;
    return rows;
  };
  EXPECT_GE(lines(many), lines(one) + 6);  // a second line
  // Both are centred up and down.
  EXPECT_NEAR(tests::InkBox(many, GetSysColor(COLOR_BTNFACE)).top - 2,
              48 - tests::InkBox(many, GetSysColor(COLOR_BTNFACE)).bottom, 4);
}

// Images that are no images, and sizes of nothing, are drawn as nothing.
TEST_F(ButtonTest, HostileImagesAndSizes) {
  HWND b = Make(L"BUTTON", L"", BS_PUSHBUTTON | BS_ICON, RECT{10, 10, 70, 50}, 1);
  HWND s = Make(L"STATIC", L"", SS_BITMAP, RECT{100, 10, 160, 50}, 2);
  HWND empty = Make(L"BUTTON", L"&&&", BS_AUTOCHECKBOX | BS_MULTILINE, RECT{10, 60, 10, 60}, 3);
  const LPARAM bogus = 0x12345678;
  SendMessageW(b, BM_SETIMAGE, IMAGE_ICON, bogus);
  SendMessageW(s, STM_SETIMAGE, IMAGE_BITMAP, bogus);
  SendMessageW(empty, BM_CLICK, 0, 0);  // nothing to press on
  tests::PumpUntilIdle();
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_ICON, 0), bogus);
  RECT r;
  GetClientRect(s, &r);
  EXPECT_EQ(r.right, 60);  // no size to take
  EXPECT_EQ(SendMessageW(empty, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
}

// Check boxes and radio buttons take their background and text colour
// from the parent's WM_CTLCOLORSTATIC; push buttons ask WM_CTLCOLORBTN.
TEST_F(ButtonTest, ColoursComeFromTheParent) {
  colorBrush_ = CreateSolidBrush(RGB(0, 128, 0));
  colorText_ = RGB(255, 255, 0);
  HWND box = Make(L"BUTTON", L"MMMM", BS_AUTOCHECKBOX, RECT{10, 10, 150, 30}, 1);
  HWND radio = Make(L"BUTTON", L"MMMM", BS_AUTORADIOBUTTON, RECT{10, 40, 150, 60}, 2);
  tests::PumpUntilIdle();
  EXPECT_GE(colorAsked_, 2);
  for (HWND w : {box, radio}) {
    EXPECT_EQ(tests::PixelAt(w, POINT{135, 2}), RGB(0, 128, 0));
    RECT text{17, 0, 80, 20};
    EXPECT_GT(tests::InkIn(w, text, RGB(0, 128, 0)), 20);
    int yellow = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 17; x < 80; ++x) yellow += tests::PixelAt(w, POINT{x, y}) == RGB(255, 255, 0);
    EXPECT_GT(yellow, 4);
  }
}

// A dialog of every basic control, written to PNG: the checked box shows
// its mark, the chosen radio its dot, the bars their filled part.
TEST_F(ButtonTest, ADialogOfControlsIsSnapshot) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200), nullptr,
                                   [](HWND d, UINT message, WPARAM, LPARAM) -> INT_PTR {
                                     if (message != WM_INITDIALOG) return FALSE;
                                     CheckDlgButton(d, 203, BST_CHECKED);
                                     CheckRadioButton(d, 204, 206, 205);
                                     SendDlgItemMessageW(d, 211, PBM_SETPOS, 60, 0);
                                     SendDlgItemMessageW(d, 212, PBM_SETRANGE32, 0, 1000);
                                     SendDlgItemMessageW(d, 212, PBM_SETPOS, 350, 0);
                                     return TRUE;
                                   },
                                   0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  tests::PumpUntilIdle(dialog);
  ASSERT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) + "/controls_dialog.png"));

  // The check box's mark: dark pixels inside its white square.
  HWND box = GetDlgItem(dialog, 203);
  RECT client;
  GetClientRect(box, &client);
  const LONG top = (client.bottom - 13) / 2;
  RECT inside{2, top + 2, 11, top + 11};
  EXPECT_GT(tests::InkIn(box, inside, GetSysColor(COLOR_WINDOW)), 10);
  HWND unchecked = GetDlgItem(dialog, 204);
  EXPECT_EQ(tests::InkIn(unchecked, RECT{4, top + 4, 9, top + 9}, GetSysColor(COLOR_WINDOW)), 0);
  EXPECT_EQ(tests::PixelAt(GetDlgItem(dialog, 205), POINT{6, top + 6}), GetSysColor(COLOR_WINDOWTEXT));
  // The smooth bar is filled to 60 of 100, the block bar to 35 of 100.
  HWND bar = GetDlgItem(dialog, 211);
  GetClientRect(bar, &client);
  const LONG mid = client.bottom / 2, inner = client.right - 2;
  EXPECT_EQ(tests::PixelAt(bar, POINT{1 + inner * 55 / 100, mid}), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(tests::PixelAt(bar, POINT{1 + inner * 65 / 100, mid}), GetSysColor(COLOR_BTNFACE));
  HWND blocks = GetDlgItem(dialog, 212);
  EXPECT_GT(tests::InkIn(blocks, RECT{1, mid, 1 + inner * 34 / 100, mid + 1}, GetSysColor(COLOR_BTNFACE)),
            inner * 34 / 100 * 2 / 3);
  EXPECT_EQ(tests::InkIn(blocks, RECT{2 + inner * 36 / 100, mid, inner, mid + 1}, GetSysColor(COLOR_BTNFACE)), 0);
  // The default button's dark outline; the disabled button's grey text.
  HWND install = GetDlgItem(dialog, IDOK);
  EXPECT_EQ(tests::PixelAt(install, POINT{0, 5}), GetSysColor(COLOR_WINDOWFRAME));
  HWND back = GetDlgItem(dialog, 213);
  GetClientRect(back, &client);
  int grey = 0, black = 0;
  for (LONG y = 4; y < client.bottom - 4; ++y)
    for (LONG x = 4; x < client.right - 4; ++x) {
      COLORREF c = tests::PixelAt(back, POINT{x, y});
      grey += c == GetSysColor(COLOR_GRAYTEXT);
      black += c == GetSysColor(COLOR_BTNTEXT);
    }
  EXPECT_GT(grey, 10);
  EXPECT_EQ(black, 0);
  DestroyWindow(dialog);
}

}  // namespace
