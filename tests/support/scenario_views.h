// More of a person's mouse for the views' tests: a right click, and a drag
// with the left button held.
#pragma once

#include "windows.h"

namespace tests {

// Clicks the right button at a point of the window's client area.
void RightClick(HWND window, POINT client);
// Drag (scenario_controls.h) between two client points of the window,
// pumping between the moves.
void Drag(HWND window, POINT from, POINT to);

}  // namespace tests
