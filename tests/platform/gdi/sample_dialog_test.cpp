// A dialog from a resource script (caption, icon, label, picture, buttons)
// painted as a person would see it, written to PNG and probed.
#include <gtest/gtest.h>

#include <string>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class GdiSampleDialog : public tests::MachineTest {};

// Pixels of a rectangle (in the dialog's window coordinates) unlike `color`.
int Unlike(HDC dc, const RECT& r, COLORREF color) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) != color;
  return n;
}

// A control's rectangle in the dialog's window coordinates.
RECT InWindow(HWND dialog, int id) {
  RECT r, at;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  GetWindowRect(dialog, &at);
  OffsetRect(&r, -at.left, -at.top);
  return r;
}

TEST_F(GdiSampleDialog, PaintedFromItsTemplateAndWrittenToPng) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr, Quiet, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  MSG msg;
  for (int n = 0; n < 500 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n)
    if (!IsDialogMessageW(dialog, &msg)) DispatchMessageW(&msg);
  ASSERT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) + "/gdi_sample_dialog.png"));

  HDC dc = GetWindowDC(dialog);
  RECT window;
  GetWindowRect(dialog, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  // The frame: the raised edge's light outer line, the caption in the active colour.
  EXPECT_EQ(GetPixel(dc, width / 2, 0), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(GetPixel(dc, width / 2, height - 1), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(GetPixel(dc, width - 60, 6), GetSysColor(COLOR_ACTIVECAPTION));
  // The caption's title: text pixels left of the buttons.
  EXPECT_GT(Unlike(dc, RECT{8, 4, 80, 22}, GetSysColor(COLOR_ACTIVECAPTION)), 20);
  // The dialog's face where nothing is.
  RECT client;
  GetClientRect(dialog, &client);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  const int cx = origin.x - window.left, cy = origin.y - window.top;
  EXPECT_EQ(GetPixel(dc, cx + 3, cy + client.bottom - 3), GetSysColor(COLOR_BTNFACE));
  // The label's text inside its rectangle.
  RECT label = InWindow(dialog, 102);
  EXPECT_GT(Unlike(dc, label, GetSysColor(COLOR_BTNFACE)), 80);
  // The icon's red square and the bitmap's first pixels (red, then blue).
  RECT icon = InWindow(dialog, 101);
  EXPECT_EQ(GetPixel(dc, icon.left + 10, icon.top + 10), RGB(255, 0, 0));
  RECT picture = InWindow(dialog, 103);
  EXPECT_EQ(GetPixel(dc, picture.left, picture.top), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, picture.left + 1, picture.top), RGB(0, 0, 255));
  // The buttons: face inside, a caption in the face, the default one framed dark.
  RECT ok = InWindow(dialog, IDOK), cancel = InWindow(dialog, IDCANCEL);
  EXPECT_EQ(GetPixel(dc, ok.left + 6, ok.top + 6), GetSysColor(COLOR_BTNFACE));  // inside the focus rectangle
  EXPECT_GT(Unlike(dc, RECT{ok.left + 4, ok.top + 3, ok.right - 4, ok.bottom - 3}, GetSysColor(COLOR_BTNFACE)), 20);
  EXPECT_GT(Unlike(dc, RECT{cancel.left + 4, cancel.top + 3, cancel.right - 4, cancel.bottom - 3},
                   GetSysColor(COLOR_BTNFACE)),
            20);
  ReleaseDC(dialog, dc);
  DestroyWindow(dialog);
}

}  // namespace
