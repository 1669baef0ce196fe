// Painting of windows among windows: a parent's repaint and its children,
// what moving, sizing, hiding and scrolling leave to paint again, QS_PAINT
// in the queue, and the frame's metrics.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "windows.h"

// Rectangles compared whole in the expectations.
static bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

namespace {

// Each window fills its client area with the colour kept in its user data
// and notes that it painted.
std::vector<HWND> g_painted;

LRESULT CALLBACK Filler(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    g_painted.push_back(window);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT all;
    GetClientRect(window, &all);
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Rows of a window in shades of red by their y, to see where scrolled rows went.
LRESULT CALLBACK Stripes(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    g_painted.push_back(window);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT all;
    GetClientRect(window, &all);
    for (int y = 0; y < all.bottom; ++y) {
      RECT row{0, y, all.right, y + 1};
      HBRUSH b = CreateSolidBrush(RGB(2 * y, 0, 0));
      FillRect(dc, &row, b);
      DeleteObject(b);
    }
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Pump() {
  MSG msg;
  for (int n = 0; n < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) DispatchMessageW(&msg);
}

COLORREF PixelOf(HWND w, int x, int y) {
  HDC dc = GetDC(w);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(w, dc);
  return c;
}

class GdiWindowPaint : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_painted.clear();
    for (auto [name, proc, style] :
         {std::tuple{L"GdiFill", &Filler, 0u}, std::tuple{L"GdiFillRedraw", &Filler, UINT(CS_HREDRAW | CS_VREDRAW)},
          std::tuple{L"GdiStripes", &Stripes, 0u}}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = style;
      wc.lpfnWndProc = proc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = name;
      ASSERT_NE(RegisterClassExW(&wc), 0);
    }
  }
  void TearDown() override {
    for (HWND w : made_) DestroyWindow(w);
    for (const wchar_t* name : {L"GdiFill", L"GdiFillRedraw", L"GdiStripes"}) UnregisterClassW(name, nullptr);
    MachineTest::TearDown();
  }
  HWND Make(const wchar_t* cls, DWORD style, int x, int y, int w, int h, HWND parent, COLORREF color) {
    HWND window = CreateWindowExW(0, cls, L"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(color));
    if (!parent) made_.push_back(window);
    return window;
  }
  std::vector<HWND> made_;
};

constexpr COLORREF kGreen = RGB(0, 160, 0), kRed = RGB(220, 0, 0), kBlue = RGB(0, 0, 200);

TEST_F(GdiWindowPaint, AParentRepaintReachesOrSparesItsChildren) {
  HWND parent = Make(L"GdiFill", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, kGreen);
  HWND child = Make(L"GdiFill", WS_CHILD | WS_VISIBLE, 20, 20, 50, 30, parent, kRed);
  Pump();
  EXPECT_EQ(PixelOf(parent, 30, 30), kRed);
  EXPECT_EQ(PixelOf(parent, 5, 5), kGreen);

  // Without WS_CLIPCHILDREN the parent paints over its child, so the child
  // is invalidated too and paints after it.
  g_painted.clear();
  InvalidateRect(parent, nullptr, TRUE);
  Pump();
  ASSERT_EQ(g_painted, (std::vector<HWND>{parent, child}));
  EXPECT_EQ(PixelOf(parent, 30, 30), kRed);
  // Only where the invalid part covers the child.
  g_painted.clear();
  RECT away{100, 0, 200, 100};
  InvalidateRect(parent, &away, TRUE);
  Pump();
  EXPECT_EQ(g_painted, std::vector<HWND>{parent});
  // RDW_NOCHILDREN leaves the child out: the parent's fill covers it.
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(PixelOf(parent, 30, 30), kGreen);

  // With WS_CLIPCHILDREN the parent's DC leaves the child alone, and an
  // invalidation stays with the parent unless RDW_ALLCHILDREN asks.
  SetWindowLongW(parent, GWL_STYLE, GetWindowLongW(parent, GWL_STYLE) | WS_CLIPCHILDREN);
  RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  g_painted.clear();
  InvalidateRect(parent, nullptr, TRUE);
  Pump();
  EXPECT_EQ(g_painted, std::vector<HWND>{parent});
  EXPECT_EQ(PixelOf(child, 10, 10), kRed);
  EXPECT_EQ(PixelOf(parent, 30, 30), CLR_INVALID);  // not the parent's to draw or read
  HDC dc = GetDC(parent);
  RECT all{0, 0, 200, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(parent, dc);
  EXPECT_EQ(PixelOf(child, 10, 10), kRed);
  EXPECT_EQ(PixelOf(parent, 5, 5), RGB(0, 0, 0));
  g_painted.clear();
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  Pump();
  EXPECT_EQ(g_painted, (std::vector<HWND>{parent, child}));

  // A child drawn outside its parent's client area is cut at its edge.
  HWND outside = Make(L"GdiFill", WS_CHILD | WS_VISIBLE, 180, 80, 50, 50, parent, kBlue);
  Pump();
  EXPECT_EQ(PixelOf(outside, 10, 10), kBlue);
  HDC odc = GetDC(outside);
  EXPECT_TRUE(PtVisible(odc, 5, 5));
  EXPECT_FALSE(PtVisible(odc, 30, 30));  // beyond the parent's client area
  ReleaseDC(outside, odc);
}

TEST_F(GdiWindowPaint, MovingAndSizingInvalidateWhatTheyUncover) {
  HWND parent = Make(L"GdiFill", WS_POPUP | WS_VISIBLE, 10, 10, 300, 150, nullptr, kGreen);
  HWND child = Make(L"GdiFill", WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, parent, kRed);
  Pump();
  RECT update;
  // Moved: the parent paints where it was; its pixels go along with it.
  MoveWindow(child, 100, 10, 40, 30, TRUE);
  ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
  EXPECT_EQ(update, (RECT{10, 10, 50, 40}));
  EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
  EXPECT_EQ(PixelOf(parent, 110, 20), kRed);
  g_painted.clear();
  Pump();
  EXPECT_EQ(g_painted, std::vector<HWND>{parent});
  EXPECT_EQ(PixelOf(parent, 20, 20), kGreen);

  // Grown: only the new parts of it are painted (its class redraws nothing whole).
  MoveWindow(child, 100, 10, 60, 50, TRUE);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetUpdateRgn(child, rgn, FALSE), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(rgn, 5, 5));
  EXPECT_TRUE(PtInRegion(rgn, 45, 5));
  EXPECT_TRUE(PtInRegion(rgn, 5, 40));
  Pump();
  // Shrunk: the parent gets the uncovered strip, the child nothing.
  MoveWindow(child, 100, 10, 40, 30, TRUE);
  EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
  ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
  EXPECT_EQ(update, (RECT{100, 10, 160, 60}));
  Pump();
  EXPECT_EQ(PixelOf(parent, 150, 50), kGreen);
  // A class with CS_HREDRAW | CS_VREDRAW is painted whole when it changes size.
  HWND whole = Make(L"GdiFillRedraw", WS_CHILD | WS_VISIBLE, 10, 80, 40, 30, parent, kBlue);
  Pump();
  MoveWindow(whole, 10, 80, 50, 30, TRUE);
  ASSERT_TRUE(GetUpdateRect(whole, &update, FALSE));
  EXPECT_EQ(update, (RECT{0, 0, 50, 30}));
  Pump();
  // SWP_NOREDRAW leaves everything as it is.
  SetWindowPos(whole, nullptr, 200, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  EXPECT_FALSE(GetUpdateRect(parent, &update, FALSE));
  EXPECT_FALSE(GetUpdateRect(whole, &update, FALSE));
  // Hidden: the parent paints its place, and it has nothing left to paint.
  InvalidateRect(child, nullptr, TRUE);
  ShowWindow(child, SW_HIDE);
  EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
  ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
  EXPECT_EQ(update, (RECT{100, 10, 140, 40}));
  InvalidateRect(child, nullptr, TRUE);  // a hidden window takes no update region
  EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
  Pump();
  EXPECT_EQ(PixelOf(parent, 110, 20), kGreen);

  // A top-level window made larger paints only what it gained.
  SetWindowPos(parent, nullptr, 0, 0, 320, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
  EXPECT_EQ(update, (RECT{300, 0, 320, 150}));
  Pump();
  EXPECT_EQ(PixelOf(parent, 310, 100), kGreen);
  DeleteObject(rgn);
}

TEST_F(GdiWindowPaint, ScrollWindowExMovesPixelsAndInvalidatesTheRest) {
  HWND w = Make(L"GdiStripes", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
  HWND child = Make(L"GdiFill", WS_CHILD | WS_VISIBLE, 10, 60, 20, 20, w, kBlue);
  Pump();
  EXPECT_EQ(PixelOf(w, 50, 10), RGB(20, 0, 0));
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  RECT update{};
  // Up by ten: row 10 is now at the top, the bottom ten rows are to paint.
  EXPECT_EQ(ScrollWindowEx(w, 0, -10, nullptr, nullptr, rgn, &update, SW_INVALIDATE | SW_ERASE | SW_SCROLLCHILDREN),
            SIMPLEREGION);
  EXPECT_EQ(update, (RECT{0, 90, 100, 100}));
  EXPECT_EQ(PixelOf(w, 50, 0), RGB(20, 0, 0));
  EXPECT_EQ(PixelOf(w, 50, 40), RGB(100, 0, 0));
  RECT pending;
  ASSERT_TRUE(GetUpdateRect(w, &pending, FALSE));
  EXPECT_EQ(pending, update);
  // The child went along.
  RECT at;
  GetWindowRect(child, &at);
  EXPECT_EQ(at.top, 50);
  EXPECT_EQ(PixelOf(w, 15, 55), kBlue);
  g_painted.clear();
  Pump();
  EXPECT_EQ(g_painted, std::vector<HWND>{w});  // the child's pixels moved with it
  EXPECT_EQ(PixelOf(w, 50, 95), RGB(190, 0, 0));
  EXPECT_TRUE(plat::WriteWindowPng(w, std::string(SETUP_SNAPSHOT_DIR) + "/gdi_scrolled_window.png"));

  // Inside a rectangle only, clipped to it, without invalidating: the
  // uncovered strip is reported and left as it is.
  RECT part{40, 0, 100, 40};
  EXPECT_EQ(ScrollWindowEx(w, 10, 0, &part, &part, rgn, &update, 0), SIMPLEREGION);
  EXPECT_EQ(update, (RECT{40, 0, 50, 40}));
  EXPECT_TRUE(PtInRegion(rgn, 45, 20));
  EXPECT_FALSE(GetUpdateRect(w, &pending, FALSE));
  GetWindowRect(child, &at);
  EXPECT_EQ(at.left, 10);  // children stay without SW_SCROLLCHILDREN

  // What was invalid moves with the scroll.
  RECT bad{0, 0, 10, 10};
  InvalidateRect(w, &bad, FALSE);
  ScrollWindowEx(w, 0, 20, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(GetUpdateRect(w, &pending, FALSE));
  EXPECT_EQ(pending, (RECT{0, 20, 10, 30}));
  EXPECT_TRUE(ScrollWindow(w, 0, 0, nullptr, nullptr));

  SetLastError(0);
  DestroyWindow(w);
  made_.clear();
  EXPECT_EQ(ScrollWindowEx(w, 0, 1, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE), ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  DeleteObject(rgn);
}

TEST(GdiScrollDc, MovesTheBitsOfAnyDcAndReportsWhatIsUncovered) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 40, 40);
  HGDIOBJ old = SelectObject(dc, bmp);
  for (int y = 0; y < 40; ++y) {
    RECT row{0, y, 40, y + 1};
    HBRUSH b = CreateSolidBrush(RGB(5 * y, 0, 0));
    FillRect(dc, &row, b);
    DeleteObject(b);
  }
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  RECT update{};
  ASSERT_TRUE(ScrollDC(dc, 0, -5, nullptr, nullptr, rgn, &update));
  EXPECT_EQ(update, (RECT{0, 35, 40, 40}));
  EXPECT_EQ(GetPixel(dc, 10, 0), RGB(25, 0, 0));
  // A part only, clipped to itself, in logical units.
  SetViewportOrgEx(dc, 10, 0, nullptr);
  RECT part{0, 0, 10, 20};
  ASSERT_TRUE(ScrollDC(dc, 0, 5, &part, &part, rgn, &update));
  EXPECT_EQ(update, (RECT{0, 0, 10, 5}));
  EXPECT_TRUE(PtInRegion(rgn, 5, 2));
  SetViewportOrgEx(dc, 0, 0, nullptr);
  EXPECT_EQ(GetPixel(dc, 15, 10), RGB(50, 0, 0));  // row 5 of now, once row 10
  EXPECT_EQ(GetPixel(dc, 25, 10), RGB(75, 0, 0));  // outside the part: as it was
  EXPECT_FALSE(ScrollDC(nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr));
  DeleteObject(rgn);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

TEST_F(GdiWindowPaint, PendingPaintsShowInTheQueueStatus) {
  HWND w = Make(L"GdiFill", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, kGreen);
  Pump();
  EXPECT_EQ(GetQueueStatus(QS_PAINT), 0u);
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_EQ(GetQueueStatus(QS_PAINT), DWORD(QS_PAINT << 16 | QS_PAINT));  // there, and new
  EXPECT_EQ(GetQueueStatus(QS_PAINT), DWORD(QS_PAINT << 16));             // there, seen
  EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), 0u);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_PAINT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_PAINT));
  EXPECT_EQ(msg.message, UINT(WM_PAINT));
  Pump();
  EXPECT_EQ(GetQueueStatus(QS_PAINT), 0u);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_PAINT, MWMO_INPUTAVAILABLE), DWORD(WAIT_TIMEOUT));

  // Another thread's invalidation wakes a thread waiting for paint.
  std::thread other([w] {
    Sleep(50);
    InvalidateRect(w, nullptr, FALSE);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_PAINT), WAIT_OBJECT_0);
  other.join();
  Pump();
  // An internal paint: WM_PAINT without an update region, until painted or taken back.
  RedrawWindow(w, nullptr, nullptr, RDW_INTERNALPAINT);
  RECT none;
  EXPECT_FALSE(GetUpdateRect(w, &none, FALSE));
  EXPECT_EQ(GetQueueStatus(QS_PAINT) >> 16, DWORD(QS_PAINT));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  RedrawWindow(w, nullptr, nullptr, RDW_NOINTERNALPAINT);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  RedrawWindow(w, nullptr, nullptr, RDW_INTERNALPAINT);
  g_painted.clear();
  Pump();
  EXPECT_EQ(g_painted, std::vector<HWND>{w});
  EXPECT_EQ(GetQueueStatus(QS_PAINT), 0u);
  // A hidden window has nothing to paint.
  ShowWindow(w, SW_HIDE);
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_EQ(GetQueueStatus(QS_PAINT), 0u);
}

TEST_F(GdiWindowPaint, NonClientMetricsGiveTheFramesFonts) {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  EXPECT_EQ(m.iCaptionHeight + 1, GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(m.iCaptionWidth, GetSystemMetrics(SM_CXSIZE));
  EXPECT_EQ(m.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(m.iMenuHeight + 1, GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(m.iPaddedBorderWidth, GetSystemMetrics(SM_CXPADDEDBORDER));
  EXPECT_EQ(std::wstring(m.lfCaptionFont.lfFaceName), L"Segoe UI");
  EXPECT_EQ(m.lfCaptionFont.lfHeight, -12);
  EXPECT_EQ(std::wstring(m.lfMessageFont.lfFaceName), L"Segoe UI");
  // The caption's text: the frame draws its title in that font.
  HFONT caption = CreateFontIndirectW(&m.lfCaptionFont);
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, caption);
  TEXTMETRICW tm{};
  GetTextMetricsW(mem, &tm);
  EXPECT_LT(tm.tmHeight, m.iCaptionHeight);
  DeleteDC(mem);
  DeleteObject(caption);
  // The size without the padded border is taken too; any other is refused.
  NONCLIENTMETRICSW old{};
  old.cbSize = sizeof old - sizeof(int);
  old.iPaddedBorderWidth = 77;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, old.cbSize, &old, 0));
  EXPECT_EQ(old.iPaddedBorderWidth, 77);  // not written
  old.cbSize = 12;
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &old, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Fonts follow the machine's DPI.
  SetMachineIni("[Display]\nDpi = 144\n");
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  EXPECT_EQ(m.lfCaptionFont.lfHeight, -18);
}

}  // namespace
