// What the window system offers the rest of the layer and the tests beyond
// the Win32 surface.
#pragma once

#include <functional>
#include <string>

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
