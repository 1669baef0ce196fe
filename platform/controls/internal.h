// What the control classes of this library share: their state behind the
// first window word, notifications to the parent, colours asked of the
// parent, fonts, keyboard cues and the drawing of images and labels.
#pragma once

#include <string>

#include "plat/controls.h"
#include "windows.h"

namespace plat::controls {

// The window extra of a class whose state hangs off its first word.
constexpr int kStateExtra = static_cast<int>(sizeof(LONG_PTR));

// The state of a control window, made at WM_NCCREATE and freed at
// WM_NCDESTROY; null before and after (and for a window of another class).
template <class T>
T* StateOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, 0));
}
template <class T>
T* MakeState(HWND window) {
  auto* s = new T;
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(s));
  return s;
}
template <class T>
void FreeState(HWND window) {
  delete StateOf<T>(window);
  SetWindowLongPtrW(window, 0, 0);
}

// What every control keeps: its font and the keyboard cues it hides.
struct CommonState {
  HFONT font = nullptr;
  UINT uiState = 0;  // UISF_HIDEFOCUS | UISF_HIDEACCEL
};

// WM_COMMAND with `code` to the parent.
void NotifyParent(HWND window, WORD code);
// Asks the parent for the colours of `message` (WM_CTLCOLORSTATIC ...)
// with the control's font selected; the parent's defaults when it gives
// no brush.
HBRUSH ParentColors(HWND window, HDC dc, UINT message);
// The messages every control answers alike (fonts, keyboard cues); true
// when `message` was one of them.
bool CommonMessage(HWND window, CommonState& state, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The cues a new control starts with: its parent's.
UINT InitialUiState(HWND window);
// DT_HIDEPREFIX when mnemonics are hidden.
UINT PrefixFlags(const CommonState& state);
// The size of a bitmap or an icon (IMAGE_BITMAP, IMAGE_ICON, IMAGE_CURSOR);
// 0 by 0 for a handle that is neither.
SIZE ImageSize(HANDLE image, UINT type);
// Draws an image at its own size with its top left corner at `at`.
void DrawImage(HDC dc, HANDLE image, UINT type, POINT at);
// The window text.
std::wstring TextOf(HWND window);
// WM_PAINT and WM_PRINTCLIENT (erasing first when PRF_ERASEBKGND asks)
// through the control's painter; true when `message` was one of them.
bool PaintMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void (*paint)(HWND, HDC));
// The state of a window's Owner-drawn item for WM_DRAWITEM.
UINT OwnerDrawState(HWND window, const CommonState& state, bool selected, bool focused);

// The classes of this library, one per family.
ControlClass ButtonClass();
ControlClass StaticClass();
ControlClass ProgressClass();

}  // namespace plat::controls
