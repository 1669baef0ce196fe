// Window painting: the update region, WM_PAINT from the message pump,
// erasing with the class brush, and window snapshots.
#include <gtest/gtest.h>

#include <string>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

int g_paints = 0;
RECT g_paintRect{};

LRESULT CALLBACK Painter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    g_paintRect = ps.rcPaint;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    Rectangle(dc, 10, 10, 60, 40);
    SelectObject(dc, old);
    DeleteObject(red);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TextOutW(dc, 10, 50, L"Painted", 7);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class GdiPaint : public tests::MachineTest {};

// Pumps what is there without waiting.
int Pump() {
  MSG msg;
  int n = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    if (++n > 100) break;  // a window that never validates would loop
  }
  return n;
}

TEST_F(GdiPaint, PaintedOnceUntilInvalidated) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Painter;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"GdiPaintTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND w = CreateWindowExW(0, L"GdiPaintTest", L"paint", WS_POPUP | WS_VISIBLE, 100, 100, 120, 80, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  Pump();
  g_paints = 0;
  ASSERT_TRUE(InvalidateRect(w, nullptr, TRUE));
  RECT update;
  EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(update.right, 120);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(Pump(), 0);  // validated: no more WM_PAINT
  EXPECT_EQ(g_paints, 1);
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));

  HDC dc = GetDC(w);
  EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_WINDOW));  // erased with the class brush
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));             // the rectangle's outline
  EXPECT_EQ(GetPixel(dc, 30, 25), RGB(255, 0, 0));           // and inside
  int ink = 0;
  for (int y = 50; y < 65; ++y)
    for (int x = 10; x < 60; ++x) ink += GetPixel(dc, x, y) != GetSysColor(COLOR_WINDOW);
  EXPECT_GT(ink, 30);  // the text
  ReleaseDC(w, dc);
  EXPECT_TRUE(plat::WriteWindowPng(w, std::string(SETUP_SNAPSHOT_DIR) + "/gdi_paint_window.png"));

  // Part of it again: the paint is clipped to what was invalid.
  RECT part{0, 0, 20, 20};
  InvalidateRect(w, &part, FALSE);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(g_paints, 2);
  EXPECT_TRUE(EqualRect(&g_paintRect, &part));
  // UpdateWindow paints at once, without the pump; ValidateRect takes it away.
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  EXPECT_EQ(g_paints, 3);
  InvalidateRect(w, nullptr, FALSE);
  ValidateRect(w, nullptr);
  EXPECT_EQ(Pump(), 0);
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(g_paints, 4);
  DestroyWindow(w);
  EXPECT_FALSE(InvalidateRect(w, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  UnregisterClassW(L"GdiPaintTest", nullptr);
}

}  // namespace

namespace {

// A framed top-level window with a painting child and two of the layer's
// controls, as a person would see it.
TEST_F(GdiPaint, AFramedWindowWithChildrenIsSnapshot) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Painter;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"GdiSnapshotTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND top = CreateWindowExW(0, L"GdiSnapshotTest", L"snapshot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 320, 200,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  HWND child = CreateWindowExW(0, L"GdiSnapshotTest", L"", WS_CHILD | WS_VISIBLE, 150, 20, 120, 80, top, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 20, 110, 75, 23, top,
                  reinterpret_cast<HMENU>(1), nullptr, nullptr);
  Pump();
  EXPECT_TRUE(plat::WriteWindowPng(top, std::string(SETUP_SNAPSHOT_DIR) + "/gdi_framed_window.png"));
  // The child's rectangle lands at its place in the parent's client area.
  HDC dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 150 + 30, 20 + 25), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_WINDOW));  // erased where nothing is drawn
  EXPECT_EQ(GetPixel(dc, 30, 25), RGB(255, 0, 0));            // the parent's own rectangle
  ReleaseDC(top, dc);
  DestroyWindow(top);
  UnregisterClassW(L"GdiSnapshotTest", nullptr);
}

}  // namespace
