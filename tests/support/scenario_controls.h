// What the controls' tests add to the scenario driver: dragging with the
// left button held, and looking at what a window painted.
#pragma once

#include "windows.h"

namespace tests {

// Presses the left button at one screen point, moves to the other in four
// moves, and lets go there. Input is routed when it is given, so a window
// that takes the capture on the press gets the moves only when the calling
// thread's messages are pumped after each step (`pumpBetween`); a modal
// tracking loop, which runs inside the press, needs them all at once.
void Drag(POINT fromScreen, POINT toScreen, bool pumpBetween = false);
// The colour a window painted at a point of its client area.
COLORREF PixelAt(HWND window, POINT client);
// How many pixels of a client rectangle are not `background`.
int InkIn(HWND window, RECT client, COLORREF background);
// The smallest rectangle holding every pixel of the client area that is
// not `background` (empty when there is none).
RECT InkBox(HWND window, COLORREF background);

}  // namespace tests
