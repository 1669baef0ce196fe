#include "fixture.h"

#include <algorithm>

namespace controls_test {
namespace {
ControlsTest* g_test = nullptr;
}

void ControlsTest::SetUp() {
  MachineTest::SetUp();
  if (MachineIni()) SetMachineIni(MachineIni());
  g_test = this;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ControlsTest::Proc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"ControlsTestParent";
  RegisterClassExW(&wc);
  parent_ = CreateWindowExW(0, L"ControlsTestParent", L"controls", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_NE(parent_, nullptr);
  tests::PumpUntilIdle();
}

void ControlsTest::TearDown() {
  if (IsWindow(parent_)) DestroyWindow(parent_);
  UnregisterClassW(L"ControlsTestParent", nullptr);
  if (colorBrush_) DeleteObject(colorBrush_);
  g_test = nullptr;
  MachineTest::TearDown();
}

HWND ControlsTest::Make(LPCWSTR cls, LPCWSTR text, DWORD style, RECT at, int id) {
  HWND w = CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                           nullptr);
  EXPECT_NE(w, nullptr) << GetLastError();
  if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return w;
}

std::vector<int> ControlsTest::CodesFrom(int id) const {
  std::vector<int> codes;
  for (const Heard& h : heard_)
    if (h.message == WM_COMMAND && h.id == id) codes.push_back(h.code);
  return codes;
}

int ControlsTest::Count(int id, int code) const {
  auto codes = CodesFrom(id);
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

LRESULT CALLBACK ControlsTest::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ControlsTest* t = g_test;
  switch (message) {
    case WM_COMMAND:
      if (t) t->heard_.push_back({message, LOWORD(wParam), HIWORD(wParam), 0});
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (t) t->heard_.push_back({message, 0, LOWORD(wParam), HIWORD(wParam)});
      return 0;
    case WM_DRAWITEM:
      if (t && lParam) t->drawn_.push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_LBUTTONDOWN:
      if (t) ++t->parentClicks_;
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (t) ++t->colorAsked_;
      if (t && t->colorBrush_) {
        SetTextColor(reinterpret_cast<HDC>(wParam), t->colorText_);
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(t->colorBrush_);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HBITMAP SolidBitmap(int cx, int cy, COLORREF color) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, cx, cy);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT r{0, 0, cx, cy};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(memory, &r, brush);
  DeleteObject(brush);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

HICON SolidIcon(COLORREF color) {
  HBITMAP image = SolidBitmap(32, 32, color);
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);  // all black: every pixel drawn
  ICONINFO info{TRUE, 0, 0, mask, image};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(image);
  DeleteObject(mask);
  return icon;
}

}  // namespace controls_test
