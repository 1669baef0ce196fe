// What the window system offers the rest of the layer and the tests beyond
// the Win32 surface.
#pragma once

#include "win/types.h"

namespace plat {

// The dialog base units of a dialog of this process (the dialog manager sets
// them from the template's font); false for another window.
bool SetDialogBaseUnits(HWND window, int x, int y);
bool GetDialogBaseUnitsOf(HWND window, int* x, int* y);

// How often a window was flashed (FlashWindow calls and FlashWindowEx
// counts), and the flags of the last FlashWindowEx; false for no window.
bool GetFlashState(HWND window, UINT* count, DWORD* flags);

}  // namespace plat
