#include "scenario_controls.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "plat/machine.h"
#include "scenario.h"

namespace tests {
namespace {

INPUT MouseAt(DWORD flags, POINT screen) {
  const auto& m = plat::Machine();
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  // The middle of the pixel, so that the mapping back lands on it.
  in.mi.dx = static_cast<LONG>((static_cast<int64_t>(screen.x) * 65536 + 32768) / m.screenWidth);
  in.mi.dy = static_cast<LONG>((static_cast<int64_t>(screen.y) * 65536 + 32768) / m.screenHeight);
  return in;
}

}  // namespace

void Drag(POINT fromScreen, POINT toScreen, bool pumpBetween) {
  constexpr int kSteps = 4;
  std::vector<INPUT> in{MouseAt(MOUSEEVENTF_LEFTDOWN, fromScreen)};
  for (int i = 1; i <= kSteps; ++i)
    in.push_back(MouseAt(0, POINT{fromScreen.x + (toScreen.x - fromScreen.x) * i / kSteps,
                                  fromScreen.y + (toScreen.y - fromScreen.y) * i / kSteps}));
  in.push_back(MouseAt(MOUSEEVENTF_LEFTUP, toScreen));
  if (!pumpBetween) {
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    return;
  }
  for (INPUT& one : in) {
    SendInput(1, &one, sizeof(INPUT));
    PumpUntilIdle();
  }
}

COLORREF PixelAt(HWND window, POINT client) {
  HDC dc = GetDC(window);
  COLORREF c = GetPixel(dc, client.x, client.y);
  ReleaseDC(window, dc);
  return c;
}

int InkIn(HWND window, RECT client, COLORREF background) {
  HDC dc = GetDC(window);
  int ink = 0;
  for (LONG y = client.top; y < client.bottom; ++y)
    for (LONG x = client.left; x < client.right; ++x) ink += GetPixel(dc, x, y) != background;
  ReleaseDC(window, dc);
  return ink;
}

RECT InkBox(HWND window, COLORREF background) {
  RECT client;
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  RECT box{client.right, client.bottom, 0, 0};
  for (LONG y = 0; y < client.bottom; ++y)
    for (LONG x = 0; x < client.right; ++x)
      if (GetPixel(dc, x, y) != background) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  ReleaseDC(window, dc);
  if (box.right <= box.left) return RECT{0, 0, 0, 0};
  return box;
}

}  // namespace tests
