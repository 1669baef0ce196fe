// What the control classes share.
#include <vector>

#include "internal.h"

namespace plat::controls {

// The send is synchronous, so the parent's handler has already run when this returns and may have
// changed or destroyed the control. A window with no parent notifies nobody.
void NotifyParent(HWND window, WORD code) {
  if (HWND parent = GetParent(window))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code), reinterpret_cast<LPARAM>(window));
}

// The control's font goes into the DC before the parent is asked, so the parent's handler can
// still select another. The caller must not delete the returned brush: it belongs to the parent or
// to the system.
HBRUSH ParentColors(HWND window, HDC dc, UINT message) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (font) SelectObject(dc, font);
  HWND parent = GetParent(window);
  auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(window)))
                      : nullptr;
  // The text and background colours the parent set in the DC stay as they are; only a null answer
  // brings in the system colours below.
  if (brush) return brush;
  // What the default window procedure answers.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const int face = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE;
  SetBkColor(dc, GetSysColor(face));
  return GetSysColorBrush(face);
}

// True means the message is fully answered and *result holds the reply; on false, *result is 0 and
// the caller must handle the message itself.
bool CommonMessage(HWND window, CommonState& state, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_SETFONT:
      state.font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the sender's redraw flag.
      if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
      return true;
    case WM_GETFONT:
      *result = reinterpret_cast<LRESULT>(state.font);
      return true;
    case WM_UPDATEUISTATE: {
      // The mask keeps other UISF bits out of the state. UIS_CLEAR with UISF_HIDEACCEL, for
      // example, shows the accelerators and leaves UISF_HIDEFOCUS as it was.
      UINT flags = HIWORD(wParam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
      UINT before = state.uiState;
      if (LOWORD(wParam) == UIS_SET) state.uiState |= flags;
      else if (LOWORD(wParam) == UIS_CLEAR) state.uiState &= ~flags;
      else if (LOWORD(wParam) == UIS_INITIALIZE) state.uiState = flags;
      if (before != state.uiState) InvalidateRect(window, nullptr, TRUE);
      return true;
    }
    case WM_QUERYUISTATE:
      *result = state.uiState;
      return true;
    // The default procedure runs first, so the new text is stored before the repaint is requested.
    case WM_ENABLE:
    case WM_SETTEXT:
      *result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return true;
    case WM_ERASEBKGND:
      *result = 1;  // the paint covers the whole control
      return true;
    default:
      return false;
  }
}

UINT InitialUiState(HWND window) {
  HWND parent = GetParent(window);
  return parent ? static_cast<UINT>(SendMessageW(parent, WM_QUERYUISTATE, 0, 0)) & (UISF_HIDEFOCUS | UISF_HIDEACCEL)
                : 0;
}

// DT_HIDEPREFIX still consumes the ampersand but leaves out the underline.
UINT PrefixFlags(const CommonState& state) { return (state.uiState & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0; }

SIZE ImageSize(HANDLE image, UINT type) {
  if (!image) return SIZE{0, 0};
  if (type == IMAGE_BITMAP) {
    BITMAP bm{};
    // GetObjectW returns the number of bytes it filled in, so any other count means the handle is
    // no bitmap.
    if (GetObjectW(image, sizeof bm, &bm) != sizeof bm) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    ICONINFO info{};
    // GetIconInfo creates new bitmaps that the caller owns, hence the two deletes below.
    if (!GetIconInfo(static_cast<HICON>(image), &info)) return SIZE{0, 0};
    BITMAP bm{};
    SIZE size{0, 0};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm) == sizeof bm) {
      size = SIZE{bm.bmWidth, bm.bmHeight};
    } else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bm, &bm) == sizeof bm) {
      // A 32 by 64 mask thus gives a size of 32 by 32.
      size = SIZE{bm.bmWidth, bm.bmHeight / 2};  // a monochrome icon: mask and image in one
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return size;
  }
  return SIZE{0, 0};
}

void DrawImage(HDC dc, HANDLE image, UINT type, POINT at) {
  if (!image) return;
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    DrawIconEx(dc, at.x, at.y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
    return;
  }
  if (type != IMAGE_BITMAP) return;
  SIZE size = ImageSize(image, type);
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ old = SelectObject(memory, image);
  BitBlt(dc, at.x, at.y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
  // The bitmap must leave the memory DC before that is deleted, since a bitmap can be selected
  // into only one DC at a time.
  SelectObject(memory, old);
  DeleteDC(memory);
}

std::wstring TextOf(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  // The string is built from the count actually copied, which may be less than the length reported
  // before.
  int got = GetWindowTextW(window, buffer.data(), length + 1);
  return std::wstring(buffer.data(), static_cast<size_t>(got));
}

bool PaintMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void (*paint)(HWND, HDC)) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) paint(window, dc);
    EndPaint(window, &ps);
    return true;
  }
  // Here the DC comes from the sender in wParam, so there is no BeginPaint or EndPaint pair.
  if (message == WM_PRINTCLIENT) {
    if (lParam & PRF_ERASEBKGND) SendMessageW(window, WM_ERASEBKGND, wParam, 0);
    paint(window, reinterpret_cast<HDC>(wParam));
    return true;
  }
  return false;
}

UINT OwnerDrawState(HWND window, const CommonState& state, bool selected, bool focused) {
  UINT s = 0;
  if (selected) s |= ODS_SELECTED;
  if (focused) s |= ODS_FOCUS;
  if (!IsWindowEnabled(window)) s |= ODS_DISABLED;
  if (state.uiState & UISF_HIDEFOCUS) s |= ODS_NOFOCUSRECT;
  if (state.uiState & UISF_HIDEACCEL) s |= ODS_NOACCEL;
  return s;
}

}  // namespace plat::controls
