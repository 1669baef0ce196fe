#include "support/scenario_views.h"

#include <vector>

#include "plat/machine.h"

namespace tests {
namespace {

INPUT Mouse(DWORD flags, HWND window = nullptr, POINT client = {0, 0}) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    const auto& m = plat::Machine();
    POINT p = client;
    ClientToScreen(window, &p);
    // The middle of the pixel, so that the mapping back lands on it.
    in.mi.dx = static_cast<LONG>((static_cast<int64_t>(p.x) * 65536 + 32768) / m.screenWidth);
    in.mi.dy = static_cast<LONG>((static_cast<int64_t>(p.y) * 65536 + 32768) / m.screenHeight);
  }
  return in;
}

void Send(std::vector<INPUT> inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

}  // namespace

void RightClick(HWND window, POINT client) {
  Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, window, client), Mouse(MOUSEEVENTF_RIGHTDOWN),
        Mouse(MOUSEEVENTF_RIGHTUP)});
}

void Drag(HWND window, POINT from, POINT to) {
  std::vector<INPUT> in{Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, window, from), Mouse(MOUSEEVENTF_LEFTDOWN)};
  for (int step = 1; step <= 4; ++step) {
    POINT at{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4};
    in.push_back(Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, window, at));
  }
  in.push_back(Mouse(MOUSEEVENTF_LEFTUP));
  Send(in);
}

}  // namespace tests
