// What the window system offers the rest of the layer and the tests beyond
// the Win32 surface.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace plat {

// The dialog base units of a dialog of this process (the dialog manager sets
// them from the template's font); false for another window.
bool SetDialogBaseUnits(HWND window, int x, int y);
bool GetDialogBaseUnitsOf(HWND window, int* x, int* y);

// How often a window was flashed (FlashWindow calls and FlashWindowEx
// counts), and the flags of the last FlashWindowEx; false for no window.
bool GetFlashState(HWND window, UINT* count, DWORD* flags);

// Who sent the message being handled on the calling thread from another
// thread or process; false when it is not such a message.
bool GetMessageSender(DWORD* processId, DWORD* threadId);

// Runs a modal message loop on the calling thread until `done` returns
// true (checked before every message), sending WM_ENTERIDLE to `idleOwner`
// whenever the queue runs dry. Returns false when a WM_QUIT ended it; the
// quit is posted again, so every loop outside ends too.
bool RunModalLoop(const std::function<bool()>& done, HWND idleOwner = nullptr);

}  // namespace plat

namespace plat {

// Tells every top-level window of this process that a volume arrived at (or
// left) a drive letter: WM_DEVICECHANGE with DBT_DEVICEARRIVAL (or
// DBT_DEVICEREMOVECOMPLETE) and its DEV_BROADCAST_VOLUME, as Windows
// broadcasts it. Windows of other processes don't hear of it yet.
bool AnnounceVolumeChange(wchar_t drive, bool arrived);

}  // namespace plat

namespace plat {

// Draws what is drawn of a window's frame: its scroll bars. No WM_NCPAINT
// is sent, so BeginPaint calls it before the client area is painted.
void PaintNonClient(HWND window);
// Text on the machine's clipboard, for the controls: put replaces what is
// there; take gives the text (false when there is none).
bool PutClipboardText(HWND owner, const std::wstring& text);
bool TakeClipboardText(HWND owner, std::wstring& text);

}  // namespace plat

namespace plat {

// What painting knows of a window: its style, owning thread (0 for another
// process's window), whether it and every ancestor are shown, and its
// rectangles in screen coordinates.
struct PaintGeometry {
  HWND window = nullptr;
  uint32_t style = 0;
  DWORD tid = 0;
  bool visible = false;
  RECT windowRect{0, 0, 0, 0};
  RECT clientRect{0, 0, 0, 0};
};
// False for no window (or the desktop).
bool GetPaintGeometry(HWND window, PaintGeometry& out);
// The window's direct children, nearest the top first.
std::vector<PaintGeometry> PaintChildren(HWND window);
// What of a window (its client area, or all of it) may be drawn, in screen
// coordinates: `bounds` within its ancestors' client areas, less the
// `excluded` rectangles of the siblings above it (WS_CLIPSIBLINGS) and of
// its children (WS_CLIPCHILDREN).
bool GetPaintClip(HWND window, bool whole, RECT& bounds, std::vector<RECT>& excluded);
// A window of the thread got an update region: its queue reports QS_PAINT
// as newly arrived, and a wait for it wakes (queue.cpp).
void NotePaintPending(DWORD tid);
// Painting's part in a change of position, size or visibility (paint.cpp):
// what the window uncovers in its parent and what of it comes into view is
// invalidated. `oldWindow` and `oldClient` are in screen coordinates.
void InvalidateAfterMove(HWND window, const RECT& oldWindow, const RECT& oldClient, UINT flags);

}  // namespace plat
