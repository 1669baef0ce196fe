// What the caret's owner needs to draw it: the caret is shown by the
// owner's own painting, not by a blinking timer.
#pragma once

#include "win/types.h"

namespace plat {

// The caret's rectangle in the client coordinates of `window` when that
// window owns the calling thread's caret and it is shown; false otherwise.
bool VisibleCaret(HWND window, RECT* rect);

}  // namespace plat
