#include "support/scenario_views.h"

#include "support/scenario.h"
#include "support/scenario_controls.h"

namespace tests {

void RightClick(HWND window, POINT client) {
  ClientToScreen(window, &client);
  MoveMouseTo(client);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, in, sizeof(INPUT));
}

void Drag(HWND window, POINT from, POINT to) {
  ClientToScreen(window, &from);
  ClientToScreen(window, &to);
  Drag(from, to, true);
}

}  // namespace tests
