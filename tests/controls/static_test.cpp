// Static controls: where their text styles put the text, their images,
// shapes and colours, and the clicks of SS_NOTIFY.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "plat/gdi.h"
#include "plat/msgbox.h"

namespace {

using controls_test::ControlsTest;

class StaticTest : public ControlsTest {};

const COLORREF kFace = GetSysColor(COLOR_BTNFACE);

// Where the ink of one label lies, by style, in a 200x40 static.
TEST_F(StaticTest, TextStylesPlaceTheText) {
  const wchar_t* kLong = L"A label far too long for one line of this static control";
  struct Case {
    DWORD style;
    const wchar_t* text;
    LONG minLeft, maxLeft;    // where the ink starts
    LONG minRight, maxRight;  // where it ends
    bool twoLines;
  } cases[] = {
      {SS_LEFT, L"Label", 0, 1, 15, 60, false},
      {SS_RIGHT, L"Label", 140, 185, 195, 200, false},
      {SS_CENTER, L"Label", 60, 95, 105, 140, false},
      {SS_LEFT, kLong, 0, 1, 100, 200, true},            // wraps
      {SS_LEFTNOWORDWRAP, kLong, 0, 1, 190, 200, false},  // runs off the end
      {SS_SIMPLE, kLong, 0, 1, 190, 200, false},
      {SS_LEFT | SS_ENDELLIPSIS, kLong, 0, 1, 150, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    HWND s = Make(L"STATIC", c.text, c.style, RECT{10, 10, 210, 50}, 1);
    tests::PumpUntilIdle();
    RECT ink = tests::InkBox(s, kFace);
    EXPECT_GE(ink.left, c.minLeft);
    EXPECT_LE(ink.left, c.maxLeft);
    EXPECT_GE(ink.right, c.minRight);
    EXPECT_LE(ink.right, c.maxRight);
    EXPECT_EQ(ink.bottom > 20, c.twoLines) << ink.bottom;
    DestroyWindow(s);
  }
  // The ellipsis ends the line short of the control's edge; a path keeps its end.
  HWND end = Make(L"STATIC", kLong, SS_LEFT | SS_ENDELLIPSIS, RECT{10, 10, 210, 50}, 2);
  HWND path = Make(L"STATIC", L"C:\\Program Files\\A long folder name here\\file.txt", SS_LEFT | SS_PATHELLIPSIS,
                   RECT{10, 60, 160, 80}, 3);
  tests::PumpUntilIdle();
  HWND whole = Make(L"STATIC", L"file.txt", SS_RIGHT, RECT{10, 90, 160, 110}, 4);
  tests::PumpUntilIdle();
  EXPECT_LE(tests::InkBox(path, kFace).right, 150);
  EXPECT_GT(tests::InkBox(path, kFace).right, 120);
  EXPECT_LT(tests::InkBox(end, kFace).bottom, 20);
  EXPECT_GT(tests::InkBox(whole, kFace).left, 80);
}

// A mnemonic is underlined unless the keyboard cues are hidden; SS_NOPREFIX
// shows the ampersand itself.
TEST_F(StaticTest, MnemonicsAndPrefixes) {
  HWND shown = Make(L"STATIC", L"&Name", SS_LEFT, RECT{10, 10, 110, 30}, 1);
  HWND plain = Make(L"STATIC", L"Name", SS_LEFT, RECT{10, 40, 110, 60}, 2);
  HWND raw = Make(L"STATIC", L"&Name", SS_LEFT | SS_NOPREFIX, RECT{10, 70, 110, 90}, 3);
  tests::PumpUntilIdle();
  RECT a = tests::InkBox(shown, kFace), b = tests::InkBox(plain, kFace), c = tests::InkBox(raw, kFace);
  EXPECT_GT(a.bottom, b.bottom);  // the underline
  EXPECT_EQ(a.right, b.right);
  EXPECT_GT(c.right, b.right + 3);  // the ampersand
  SendMessageW(shown, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEACCEL), 0);
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::InkBox(shown, kFace).bottom, b.bottom);
  EXPECT_EQ(SendMessageW(shown, WM_QUERYUISTATE, 0, 0), LRESULT(UISF_HIDEACCEL));
}

TEST_F(StaticTest, NotifyingStaticsTellClicksOthersLetThemThrough) {
  HWND label = Make(L"STATIC", L"Link", SS_LEFT | SS_NOTIFY, RECT{10, 10, 110, 30}, 1);
  HWND quiet = Make(L"STATIC", L"Quiet", SS_LEFT, RECT{10, 40, 110, 60}, 2);
  tests::Click(label);
  tests::PumpUntilIdle();
  EXPECT_EQ(CodesFrom(1), (std::vector<int>{STN_CLICKED}));
  tests::Click(quiet);
  tests::PumpUntilIdle();
  EXPECT_EQ(parentClicks_, 1);  // through to the parent
  EXPECT_TRUE(CodesFrom(2).empty());
  heard_.clear();
  tests::DoubleClick(label);
  tests::PumpUntilIdle();
  EXPECT_EQ(CodesFrom(1), (std::vector<int>{STN_CLICKED, STN_DBLCLK}));
  heard_.clear();
  EnableWindow(label, FALSE);
  EnableWindow(label, TRUE);
  EXPECT_EQ(CodesFrom(1), (std::vector<int>{STN_DISABLE, STN_ENABLE}));
  EXPECT_EQ(SendMessageW(label, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_STATIC));
}

TEST_F(StaticTest, IconsAndBitmaps) {
  HICON red = controls_test::SolidIcon(RGB(255, 0, 0));
  HICON green = controls_test::SolidIcon(RGB(0, 255, 0));
  HWND icon = Make(L"STATIC", L"", SS_ICON, RECT{10, 10, 20, 20}, 1);
  EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(red), 0), 0);
  EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(red));
  // It takes the icon's size.
  RECT r;
  GetClientRect(icon, &r);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 32);
  EXPECT_EQ(SendMessageW(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(green)),
            reinterpret_cast<LRESULT>(red));
  EXPECT_EQ(SendMessageW(icon, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)), 0);  // not its kind
  EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(green));
  EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(icon, POINT{16, 16}), RGB(0, 255, 0));

  HBITMAP blue = controls_test::SolidBitmap(20, 10, RGB(0, 0, 255));
  HWND bitmap = Make(L"STATIC", L"", SS_BITMAP | SS_CENTERIMAGE, RECT{100, 10, 160, 50}, 2);
  EXPECT_EQ(SendMessageW(bitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(blue)), 0);
  GetClientRect(bitmap, &r);
  EXPECT_EQ(r.right, 60);  // centred, not resized
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(bitmap, POINT{30, 20}), RGB(0, 0, 255));
  EXPECT_EQ(tests::PixelAt(bitmap, POINT{5, 5}), kFace);
  // A text static has no image.
  HWND text = Make(L"STATIC", L"x", SS_LEFT, RECT{10, 100, 50, 120}, 3);
  EXPECT_EQ(SendMessageW(text, STM_SETICON, reinterpret_cast<WPARAM>(red), 0), 0);
  EXPECT_EQ(SendMessageW(text, STM_GETICON, 0, 0), 0);
  // A system icon by its number, as a dialog template names it.
  const wchar_t ordinal[] = {0xFFFF, 32516, 0};
  HWND named = Make(L"STATIC", ordinal, SS_ICON, RECT{200, 10, 210, 20}, 4);
  EXPECT_NE(SendMessageW(named, STM_GETICON, 0, 0), 0);
  wchar_t buffer[8] = {L'?'};
  EXPECT_EQ(GetWindowTextW(named, buffer, 8), 0);
  for (HWND w : {icon, bitmap, named}) DestroyWindow(w);
  DestroyIcon(red);
  DestroyIcon(green);
  DeleteObject(blue);
}

TEST_F(StaticTest, ShapesColoursAndFonts) {
  HWND black = Make(L"STATIC", L"", SS_BLACKRECT, RECT{10, 10, 30, 30}, 1);
  HWND frame = Make(L"STATIC", L"", SS_BLACKFRAME, RECT{40, 10, 60, 30}, 2);
  HWND etched = Make(L"STATIC", L"", SS_ETCHEDHORZ, RECT{70, 10, 170, 12}, 3);
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(black, POINT{10, 10}), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(tests::PixelAt(frame, POINT{0, 10}), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(tests::PixelAt(frame, POINT{10, 10}), kFace);
  EXPECT_EQ(tests::PixelAt(etched, POINT{50, 0}), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(tests::PixelAt(etched, POINT{50, 1}), GetSysColor(COLOR_BTNHIGHLIGHT));

  // The parent's brush behind the text, its colour for the text.
  colorBrush_ = CreateSolidBrush(RGB(0, 0, 128));
  colorText_ = RGB(255, 255, 255);
  HWND label = Make(L"STATIC", L"MMMM", SS_LEFT, RECT{10, 50, 110, 70}, 4);
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(label, POINT{95, 15}), RGB(0, 0, 128));
  int white = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) white += tests::PixelAt(label, POINT{x, y}) == RGB(255, 255, 255);
  EXPECT_GT(white, 4);
  // The font it is given is the one it draws with and answers.
  HFONT big = CreateFontW(-24, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
  RECT before = tests::InkBox(label, RGB(0, 0, 128));
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
  EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(big));
  tests::PumpUntilIdle();
  RECT after = tests::InkBox(label, RGB(0, 0, 128));
  EXPECT_GT(after.right - after.left, before.right - before.left);
  DestroyWindow(label);
  DeleteObject(big);
}

// A message box is a dialog of these controls: its icon, its text and its
// buttons, as a person sees them.
TEST_F(StaticTest, AMessageBoxIsSnapshot) {
  int calls = 0;
  plat::SetMessageBoxPerson([&](HWND box, const plat::ShownMessageBox&) {
    // Keys go to the focus as it is when they are pressed: one step a call.
    switch (calls++) {
      case 0: {
        EXPECT_TRUE(plat::WriteWindowPng(box, std::string(SETUP_SNAPSHOT_DIR) + "/controls_message_box.png"));
        HWND icon = nullptr;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
          if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = c;
        EXPECT_NE(icon, nullptr);
        if (icon) {
          EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
          EXPECT_GT(tests::InkIn(icon, RECT{0, 0, 32, 32}, kFace), 100);  // the icon is drawn
        }
        tests::Press(VK_RIGHT);  // to No
        break;
      }
      case 1:
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDNO);
        tests::Press(VK_SPACE);
        break;
      default:
        break;
    }
    return 0;
  });
  EXPECT_EQ(MessageBoxW(parent_, L"The parts are installed. Restart now?", L"Setup", MB_YESNO | MB_ICONQUESTION),
            IDNO);
  plat::SetMessageBoxPerson({});
}

}  // namespace
