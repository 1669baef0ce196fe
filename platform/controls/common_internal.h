// What the tree view, the list view, the header and the tab control share:
// their state object's life with the window, notifications to the parent,
// text measuring, the check box images, the label editor and scroll bars.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "windows.h"

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif
#ifndef VK_F2
#define VK_F2 0x71
#endif
#ifndef WHEEL_DELTA
#define WHEEL_DELTA 120
#endif

namespace plat::controls {

// How far the mouse moves with a button held before a drag begins.
constexpr int kDragSlop = 4;

inline POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

inline bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

// Sends a notification headed by `hdr` to the control's parent.
inline LRESULT Notify(HWND control, UINT code, NMHDR* hdr) {
  hdr->hwndFrom = control;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  hdr->code = code;
  HWND parent = GetParent(control);
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

inline LRESULT NotifyCode(HWND control, UINT code) {
  NMHDR hdr{};
  return Notify(control, code, &hdr);
}

// Copies text into a caller's buffer of `size` characters, cut to fit and
// always terminated; the number of characters copied.
inline int CopyOut(const std::wstring& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = std::min(static_cast<int>(text.size()), size - 1);
  std::wmemcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = L'\0';
  return n;
}

inline std::wstring TextOf(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

inline bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

inline int CompareNoCase(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()); }

// A control's font and the memory device context its texts are measured
// in. The default font is the stock GUI font, as on Windows.
class TextMeasure {
 public:
  TextMeasure() : dc_(CreateCompatibleDC(nullptr)) { Select(nullptr); }
  ~TextMeasure() {
    if (bold_) DeleteObject(bold_);
    DeleteDC(dc_);
  }
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;

  // A handle that is no font is kept for WM_GETFONT; the default font
  // measures and draws.
  void Select(HFONT font) {
    font_ = font;
    usable_ = font && GetObjectType(font) == OBJ_FONT ? font : nullptr;
    if (bold_) DeleteObject(bold_);
    bold_ = nullptr;
    SelectObject(dc_, Font());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    height_ = tm.tmHeight;
    averageWidth_ = tm.tmAveCharWidth;
  }
  HFONT Chosen() const { return font_; }
  HFONT Font() const { return usable_ ? usable_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }
  // The bold form of the font, made on first use.
  HFONT Bold() {
    if (!bold_) {
      LOGFONTW lf{};
      GetObjectW(Font(), sizeof lf, &lf);
      lf.lfWeight = FW_BOLD;
      bold_ = CreateFontIndirectW(&lf);
    }
    return bold_;
  }
  int Height() const { return height_; }
  int AverageWidth() const { return averageWidth_; }
  int Width(const std::wstring& text, bool bold = false) {
    if (text.empty()) return 0;
    if (bold) SelectObject(dc_, Bold());
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    if (bold) SelectObject(dc_, Font());
    return size.cx;
  }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HFONT usable_ = nullptr;
  HFONT bold_ = nullptr;
  int height_ = 13;
  int averageWidth_ = 6;
};

inline SIZE ImageSize(HIMAGELIST list) {
  SIZE s{0, 0};
  int cx = 0, cy = 0;
  if (list && ImageList_GetIconSize(list, &cx, &cy)) s = SIZE{cx, cy};
  return s;
}

// The state images of a control with check boxes: 0 blank, 1 unchecked,
// 2 checked, each `size` pixels square.
inline HIMAGELIST MakeCheckBoxImages(int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 3, 0);
  if (!list) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (int i = 0; i < 3; ++i) {
    HBITMAP image = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, image);
    RECT all{0, 0, size, size};
    HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, key);
    DeleteObject(key);
    if (i > 0) {
      RECT box{1, 1, size - 2, size - 2};
      DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (i == 2 ? DFCS_CHECKED : 0));
    }
    SelectObject(dc, old);
    ImageList_AddMasked(list, image, RGB(255, 0, 255));
    DeleteObject(image);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return list;
}

// Shows a view's scroll position on the window's scroll bar, which comes
// when there is something to scroll and goes when there is not; the
// control keeps its own position either way.
inline void ShowScroll(HWND w, int bar, int max, int page, int pos) {
  // A bar coming or going resizes the view, which lays itself out and
  // shows its position again; a third call down is left out, so that a
  // view that fits only without its bar can't swing for ever.
  static thread_local int depth = 0;
  if (depth > 1) return;
  ++depth;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, max - 1);
  si.nPage = static_cast<UINT>(std::max(0, page));
  si.nPos = pos;
  SetScrollInfo(w, bar, &si, TRUE);
  --depth;
}

// The new first row or column of a scrolled view for a WM_VSCROLL or
// WM_HSCROLL request; `count` rows in all, `page` of them shown.
inline int ScrollTarget(WPARAM request, int pos, int count, int page) {
  int last = std::max(0, count - std::max(1, page));
  switch (LOWORD(request)) {
    case SB_LINEUP:
      --pos;
      break;
    case SB_LINEDOWN:
      ++pos;
      break;
    case SB_PAGEUP:
      pos -= std::max(1, page);
      break;
    case SB_PAGEDOWN:
      pos += std::max(1, page);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      pos = static_cast<SHORT>(HIWORD(request));
      break;
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      pos = last;
      break;
    default:
      break;
  }
  return std::clamp(pos, 0, last);
}

// Typing selects the next item whose text begins with what was typed:
// characters typed within a second of each other make one prefix.
class IncrementalSearch {
 public:
  // The prefix after one more character; `fresh` when it starts anew, so
  // that the search begins after the current item rather than at it.
  const std::wstring& Feed(wchar_t c, DWORD time, bool* fresh) {
    *fresh = prefix_.empty() || time - last_ > 1000;
    if (*fresh) prefix_.clear();
    last_ = time;
    prefix_ += c;
    // The same letter again goes on to the next item with it.
    if (prefix_.size() > 1 && prefix_.find_first_not_of(c) == std::wstring::npos) {
      *fresh = true;
      return single_ = std::wstring(1, c);
    }
    return prefix_;
  }
  static bool Matches(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
  }

 private:
  std::wstring prefix_, single_;
  DWORD last_ = 0;
};

// The life of a control's state object: made at WM_NCCREATE, kept in the
// window's first extra slot, and freed once the window is gone and no
// message of the control is still running (a parent may destroy the
// control from inside a notification). `T` has a constructor taking the
// window and Handle(message, wParam, lParam).
struct ControlBase {
  HWND window = nullptr;
  int depth = 0;      // messages of this control now running
  bool gone = false;  // the window has been destroyed
};

// The painting messages of a control that paints all of its client area
// itself (so nothing is erased apart): true when `message` was one, with
// its result. `paint` draws the control into a device context.
template <class PaintFn>
bool PaintsItself(const ControlBase& control, UINT message, WPARAM wParam, LRESULT& result, PaintFn paint) {
  result = 0;
  switch (message) {
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(control.window, &ps);
      paint(dc);
      if (!control.gone) EndPaint(control.window, &ps);
      return true;
    }
    default:
      return false;
  }
}

template <class T>
LRESULT CALLBACK ControlProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(w, 0));
  if (!self) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    self = new T(w);
    SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(self));
  }
  ++self->depth;
  LRESULT result = self->Handle(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    self->gone = true;
    SetWindowLongPtrW(w, 0, 0);
  }
  if (--self->depth == 0 && self->gone) delete self;
  return result;
}

// The edit box of a label being edited: an EDIT child of the control over
// the label, ended by Enter (keep), Escape (cancel) or losing the focus
// (keep). The owner's End(cancel) is called once.
class LabelEditor {
 public:
  using EndFn = void (*)(HWND control, bool cancel);

  HWND Edit() const { return edit_; }
  bool Active() const { return edit_ != nullptr; }

  HWND Begin(HWND control, const std::wstring& text, RECT rect, HFONT font, EndFn end) {
    Cancel();
    edit_ =
        CreateWindowExW(0, L"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect.left,
                        rect.top, std::max(8L, static_cast<long>(rect.right - rect.left)),
                        std::max(8L, static_cast<long>(rect.bottom - rect.top)), control, nullptr, nullptr, nullptr);
    if (!edit_) return nullptr;
    control_ = control;
    end_ = end;
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetPropW(edit_, kOwnerProp, this);
    oldProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    SendMessageW(edit_, EM_SETSEL, 0, -1);
    SetFocus(edit_);
    return edit_;
  }

  std::wstring Text() const {
    if (!edit_) return {};
    int n = GetWindowTextLengthW(edit_);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit_, text.data(), n + 1)));
    return text;
  }

  // Takes the edit box away without telling the owner.
  void Cancel() {
    HWND edit = std::exchange(edit_, nullptr);
    if (!edit) return;
    RemovePropW(edit, kOwnerProp);
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
    DestroyWindow(edit);
  }

  // Ends the edit as the owner's End would be told to.
  void Finish(bool cancel) {
    if (edit_ && end_) end_(control_, cancel);
  }

 private:
  static constexpr const wchar_t* kOwnerProp = L"plat.controls.LabelEditor";

  static LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<LabelEditor*>(GetPropW(w, kOwnerProp));
    if (!self) return DefWindowProcW(w, message, wParam, lParam);
    WNDPROC old = self->oldProc_;
    switch (message) {
      case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | CallWindowProcW(old, w, message, wParam, lParam);
      case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
          self->Finish(wParam == VK_ESCAPE);
          return 0;
        }
        break;
      case WM_CHAR:
        if (wParam == '\r' || wParam == 0x1B) return 0;
        break;
      case WM_KILLFOCUS:
        CallWindowProcW(old, w, message, wParam, lParam);
        self->Finish(false);
        return 0;
      default:
        break;
    }
    return CallWindowProcW(old, w, message, wParam, lParam);
  }

  HWND edit_ = nullptr;
  HWND control_ = nullptr;
  EndFn end_ = nullptr;
  WNDPROC oldProc_ = nullptr;
};

// Custom draw: the parent's answer to the control's pre-paint decides
// whether items and the post-paint are notified.
template <class NM>
class CustomDraw {
 public:
  CustomDraw(HWND control, HDC dc, const RECT& rc) : control_(control) {
    NM nm{};
    nm.nmcd.dwDrawStage = CDDS_PREPAINT;
    nm.nmcd.hdc = dc;
    nm.nmcd.rc = rc;
    flags_ = static_cast<DWORD>(Notify(control_, NM_CUSTOMDRAW, &nm.nmcd.hdr));
  }
  bool Skip() const { return flags_ & CDRF_SKIPDEFAULT; }
  bool WantItems() const { return flags_ & CDRF_NOTIFYITEMDRAW; }
  // Asks about one item; `nm` carries its colours in and the parent's out.
  DWORD Item(NM& nm, DWORD stage) {
    nm.nmcd.dwDrawStage = stage;
    return static_cast<DWORD>(Notify(control_, NM_CUSTOMDRAW, &nm.nmcd.hdr));
  }
  void End(HDC dc, const RECT& rc) {
    if (!(flags_ & CDRF_NOTIFYPOSTPAINT)) return;
    NM nm{};
    nm.nmcd.dwDrawStage = CDDS_POSTPAINT;
    nm.nmcd.hdc = dc;
    nm.nmcd.rc = rc;
    Notify(control_, NM_CUSTOMDRAW, &nm.nmcd.hdr);
  }

 private:
  HWND control_;
  DWORD flags_ = 0;
};

inline void FillColor(HDC dc, const RECT& r, COLORREF color) {
  COLORREF old = SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
  SetBkColor(dc, old);
}

}  // namespace plat::controls

namespace plat::controls {
struct ControlClass;
ControlClass TreeViewClass();
ControlClass ListViewClass();
ControlClass HeaderClass();
ControlClass TabControlClass();
}  // namespace plat::controls
