// The BUTTON class: push buttons, check boxes (two and three states), radio
// buttons with the group logic of their WS_GROUP run, group boxes and
// owner-drawn buttons; their checks, states, images and notifications, and
// their painting.
#include <algorithm>

#include "internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

struct ButtonState : CommonState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;  // drawn pressed (BM_SETSTATE, or the mouse or space held on it)
  bool focused = false;
  bool mouseDown = false;  // the left button went down on it and is held
  bool spaceDown = false;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

constexpr int kBoxSide = 13;  // the check box and radio glyph
constexpr int kBoxGap = 4;    // between the glyph and the text

LONG Style(HWND w) { return GetWindowLongW(w, GWL_STYLE); }
LONG Kind(HWND w) { return Style(w) & BS_TYPEMASK; }
ButtonState* State(HWND w) { return StateOf<ButtonState>(w); }

bool IsCheckKind(LONG kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadioKind(LONG kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsThreeState(LONG kind) { return kind == BS_3STATE || kind == BS_AUTO3STATE; }
bool IsPushKind(LONG kind) { return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON; }
bool IsClickable(LONG kind) { return kind != BS_GROUPBOX; }

void Redraw(HWND w) { InvalidateRect(w, nullptr, TRUE); }

// Owner-drawn buttons draw themselves through the parent.
void DrawOwner(HWND w, HDC dc, UINT action) {
  ButtonState* s = State(w);
  HWND parent = GetParent(w);
  if (!s || !parent) return;
  RECT client;
  GetClientRect(w, &client);
  DRAWITEMSTRUCT item{ODT_BUTTON,
                      static_cast<UINT>(GetDlgCtrlID(w)),
                      0,
                      action,
                      OwnerDrawState(w, *s, s->pushed, s->focused),
                      w,
                      dc,
                      client,
                      0};
  SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
}

void RedrawOwner(HWND w, UINT action) {
  if (Kind(w) != BS_OWNERDRAW) return Redraw(w);
  if (!IsWindowVisible(w)) return;
  HDC dc = GetDC(w);
  if (!dc) return;
  DrawOwner(w, dc, action);
  ReleaseDC(w, dc);
}

void SetChecked(HWND w, UINT check) {
  ButtonState* s = State(w);
  LONG kind = Kind(w);
  if (!s || !(IsCheckKind(kind) || IsRadioKind(kind))) return;
  UINT value = IsThreeState(kind) ? std::min<UINT>(check, BST_INDETERMINATE) : (check ? BST_CHECKED : BST_UNCHECKED);
  // A checked radio button is where the tab key enters its group.
  if (IsRadioKind(kind)) {
    LONG style = Style(w);
    LONG fresh = value ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
    if (fresh != style) SetWindowLongW(w, GWL_STYLE, fresh);
  }
  if (value == s->check) return;
  s->check = value;
  Redraw(w);
}

// What a click does before the parent hears of it.
void Click(HWND w) {
  ButtonState* s = State(w);
  if (!s) return;
  switch (Kind(w)) {
    case BS_AUTOCHECKBOX:
      SetChecked(w, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      SetChecked(w, s->check == BST_UNCHECKED ? BST_CHECKED
                    : s->check == BST_CHECKED ? BST_INDETERMINATE
                                              : BST_UNCHECKED);
      break;
    case BS_AUTORADIOBUTTON: {
      // Checked, and the other automatic radio buttons of its group unchecked.
      HWND parent = GetParent(w);
      for (HWND at = GetNextDlgGroupItem(parent, w, FALSE); at && at != w;
           at = GetNextDlgGroupItem(parent, at, FALSE)) {
        wchar_t cls[16];
        if (GetClassNameW(at, cls, 16) && _wcsicmp(cls, L"Button") == 0 && Kind(at) == BS_AUTORADIOBUTTON)
          SendMessageW(at, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      SendMessageW(w, BM_SETCHECK, BST_CHECKED, 0);
      break;
    }
    default:
      break;
  }
  NotifyParent(w, BN_CLICKED);
}

void SetPushed(HWND w, bool pushed) {
  ButtonState* s = State(w);
  if (!s || s->pushed == pushed) return;
  s->pushed = pushed;
  RedrawOwner(w, ODA_SELECT);
}

bool Inside(HWND w, LPARAM lParam) {
  RECT r;
  GetClientRect(w, &r);
  POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  return PtInRect(&r, p) != FALSE;
}

// The rectangle and format of the label within `area` as the style places it.
UINT TextFormat(LONG style, LONG kind, const ButtonState& s) {
  UINT format = PrefixFlags(s);
  LONG h = style & BS_CENTER, v = style & BS_VCENTER;
  if (!h) h = IsPushKind(kind) || kind == BS_OWNERDRAW || (style & BS_PUSHLIKE) ? BS_CENTER : BS_LEFT;
  format |= h == BS_CENTER ? DT_CENTER : h == BS_RIGHT ? DT_RIGHT : DT_LEFT;
  format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  // Placed up and down by DrawLabel, for wrapped labels too.
  if (!v || v == BS_VCENTER)
    format |= DT_VCENTER;
  else if (v == BS_BOTTOM)
    format |= DT_BOTTOM;
  return format;
}

// Draws the label (text, or the image of BS_ICON and BS_BITMAP) in `area`;
// gives the rectangle it covers for the focus rectangle.
RECT DrawLabel(HWND w, HDC dc, RECT area, UINT format) {
  ButtonState* s = State(w);
  LONG style = Style(w);
  if ((style & (BS_ICON | BS_BITMAP)) && s->image) {
    SIZE size = ImageSize(s->image, s->imageType);
    LONG x = area.left, y = area.top + (area.bottom - area.top - size.cy) / 2;
    if (format & DT_CENTER)
      x = area.left + (area.right - area.left - size.cx) / 2;
    else if (format & DT_RIGHT)
      x = area.right - size.cx;
    DrawImage(dc, s->image, s->imageType, POINT{x, y});
    return RECT{x, y, x + size.cx, y + size.cy};
  }
  std::wstring text = TextOf(w);
  if (text.empty()) return RECT{0, 0, 0, 0};
  // The text's own extent, placed in the area as DrawText would.
  RECT extent = area;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
            (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  LONG width = extent.right - extent.left, height = extent.bottom - extent.top;
  RECT placed = area;
  if (format & DT_CENTER)
    placed.left = area.left + (area.right - area.left - width) / 2;
  else if (format & DT_RIGHT)
    placed.left = area.right - width;
  if (format & DT_VCENTER)
    placed.top = area.top + (area.bottom - area.top - height) / 2;
  else if (format & DT_BOTTOM)
    placed.top = area.bottom - height;
  placed.right = placed.left + width;
  placed.bottom = placed.top + height;
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(w)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  RECT lines{area.left, placed.top, area.right, area.bottom};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &lines, format & ~(DT_VCENTER | DT_BOTTOM));
  return placed;
}

void DrawFocus(HDC dc, const ButtonState& s, RECT r) {
  if (!s.focused || (s.uiState & UISF_HIDEFOCUS) || r.right <= r.left || r.bottom <= r.top) return;
  // The colours of DrawFocusRect's dots come from the text and background colours.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  DrawFocusRect(dc, &r);
}

void PaintPush(HWND w, HDC dc, RECT client, bool checked) {
  ButtonState* s = State(w);
  LONG style = Style(w);
  HBRUSH brush = ParentColors(w, dc, WM_CTLCOLORBTN);
  FillRect(dc, &client, brush);
  RECT frame = client;
  if (Kind(w) == BS_DEFPUSHBUTTON) {
    // The default button has a dark outline around its face.
    HBRUSH dark = GetSysColorBrush(COLOR_WINDOWFRAME);
    FrameRect(dc, &frame, dark);
    InflateRect(&frame, -1, -1);
  }
  UINT state = DFCS_BUTTONPUSH | ((s->pushed || checked) ? DFCS_PUSHED : 0) | (style & BS_FLAT ? DFCS_FLAT : 0);
  DrawFrameControl(dc, &frame, DFC_BUTTON, state);
  RECT area = frame;
  InflateRect(&area, -4, -3);
  if (s->pushed || checked) OffsetRect(&area, 1, 1);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawLabel(w, dc, area, TextFormat(style, Kind(w), *s));
  RECT focus = frame;
  InflateRect(&focus, -3, -3);
  DrawFocus(dc, *s, focus);
}

void PaintCheck(HWND w, HDC dc, RECT client) {
  ButtonState* s = State(w);
  LONG style = Style(w), kind = Kind(w);
  HBRUSH brush = ParentColors(w, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  COLORREF text = GetTextColor(dc);
  const bool right = (style & BS_LEFTTEXT) != 0;
  LONG top = client.top + (client.bottom - client.top - kBoxSide) / 2;
  LONG v = style & BS_VCENTER;
  if (v == BS_TOP)
    top = client.top;
  else if (v == BS_BOTTOM)
    top = client.bottom - kBoxSide;
  RECT box{right ? client.right - kBoxSide : client.left, top, 0, 0};
  box.right = box.left + kBoxSide;
  box.bottom = box.top + kBoxSide;
  UINT state = IsRadioKind(kind) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
  if (s->check == BST_CHECKED) state |= DFCS_CHECKED;
  if (s->check == BST_INDETERMINATE) state |= DFCS_CHECKED | DFCS_BUTTON3STATE;
  if (s->pushed) state |= DFCS_PUSHED;
  if (!IsWindowEnabled(w)) state |= DFCS_INACTIVE;
  DrawFrameControl(dc, &box, DFC_BUTTON, state);
  RECT area = client;
  if (right)
    area.right = box.left - kBoxGap;
  else
    area.left = box.right + kBoxGap;
  SetTextColor(dc, text);
  RECT label = DrawLabel(w, dc, area, TextFormat(style, kind, *s));
  InflateRect(&label, 1, 1);
  IntersectRect(&label, &label, &client);
  DrawFocus(dc, *s, label);
}

void PaintGroup(HWND w, HDC dc, RECT client) {
  ButtonState* s = State(w);
  HBRUSH brush = ParentColors(w, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  std::wstring text = TextOf(w);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT frame = client;
  frame.top += tm.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (text.empty()) return;
  // The caption sits on the top line, on the background.
  UINT format = DT_SINGLELINE | DT_LEFT | PrefixFlags(*s);
  RECT label{client.left + 8, client.top, client.right - 8, client.top + tm.tmHeight};
  RECT extent = label;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, format | DT_CALCRECT);
  extent.left -= 2;
  extent.right = std::min(extent.right + 2, label.right);
  FillRect(dc, &extent, brush);
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(w)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, format);
}

void Paint(HWND w, HDC dc) {
  ButtonState* s = State(w);
  if (!s) return;
  RECT client;
  GetClientRect(w, &client);
  if (s->font) SelectObject(dc, s->font);
  LONG kind = Kind(w);
  if (kind == BS_OWNERDRAW) return DrawOwner(w, dc, ODA_DRAWENTIRE);
  if (kind == BS_GROUPBOX) return PaintGroup(w, dc, client);
  if ((Style(w) & BS_PUSHLIKE) && (IsCheckKind(kind) || IsRadioKind(kind)))
    return PaintPush(w, dc, client, s->check != BST_UNCHECKED);
  if (IsCheckKind(kind) || IsRadioKind(kind)) return PaintCheck(w, dc, client);
  PaintPush(w, dc, client, false);
}

LRESULT DialogCode(HWND w) {
  switch (Kind(w)) {
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
    default:
      return DLGC_BUTTON;
  }
}

// Double clicks are told of for the kinds that always tell, and for the
// others with BS_NOTIFY.
bool TellsDoubleClicks(HWND w) {
  LONG kind = Kind(w);
  return kind == BS_USERBUTTON || IsRadioKind(kind) || kind == BS_OWNERDRAW || (Style(w) & BS_NOTIFY);
}

LRESULT CALLBACK ButtonProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    ButtonState* s = MakeState<ButtonState>(w);
    s->uiState = InitialUiState(w);
    return DefWindowProcW(w, message, wParam, lParam);
  }
  ButtonState* s = State(w);
  if (!s) return DefWindowProcW(w, message, wParam, lParam);
  if (LRESULT r; CommonMessage(w, *s, message, wParam, lParam, &r)) return r;
  if (PaintMessage(w, message, wParam, lParam, &Paint)) return 0;
  switch (message) {
    case WM_NCDESTROY:
      FreeState<ButtonState>(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DialogCode(w);
    case WM_NCHITTEST:
      // A group box lets clicks through to what lies behind it.
      if (Kind(w) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case BM_GETCHECK:
      return IsCheckKind(Kind(w)) || IsRadioKind(Kind(w)) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK:
      SetChecked(w, static_cast<UINT>(wParam));
      return 0;
    case BM_GETSTATE:
      return (IsCheckKind(Kind(w)) || IsRadioKind(Kind(w)) ? s->check : 0) | (s->pushed ? BST_PUSHED : 0) |
             (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPushed(w, wParam != 0);
      return 0;
    case BM_SETSTYLE: {
      LONG style = Style(w);
      LONG kind = static_cast<LONG>(LOWORD(wParam));
      // An owner-drawn button stays one when the dialog manager moves the default.
      if ((style & BS_TYPEMASK) == BS_OWNERDRAW) kind = (kind & ~BS_TYPEMASK) | BS_OWNERDRAW;
      SetWindowLongW(w, GWL_STYLE, (style & ~0xFFFFL) | kind);
      if (lParam) Redraw(w);
      return 0;
    }
    case BM_CLICK:
      // As the mouse would: pressed and released over it.
      if (!IsWindowEnabled(w) || !IsClickable(Kind(w))) return 0;
      SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      if (IsWindow(w)) SendMessageW(w, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_SETIMAGE: {
      if (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON && wParam != IMAGE_CURSOR) return 0;
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(lParam);
      s->imageType = static_cast<UINT>(wParam == IMAGE_CURSOR ? IMAGE_ICON : wParam);
      Redraw(w);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: {
      UINT type = static_cast<UINT>(wParam == IMAGE_CURSOR ? IMAGE_ICON : wParam);
      return type == s->imageType ? reinterpret_cast<LRESULT>(s->image) : 0;
    }
    case WM_LBUTTONDBLCLK:
      if (TellsDoubleClicks(w)) NotifyParent(w, BN_DOUBLECLICKED);
      if (!IsWindow(w)) return 0;
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (!IsClickable(Kind(w))) return 0;
      SetFocus(w);
      if (!IsWindow(w)) return 0;
      SetCapture(w);
      s->mouseDown = true;
      SetPushed(w, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->mouseDown && GetCapture() == w) SetPushed(w, Inside(w, lParam));
      return 0;
    case WM_LBUTTONUP: {
      bool was = s->mouseDown && s->pushed;
      bool inside = Inside(w, lParam) || lParam == 0;
      s->mouseDown = false;
      SetPushed(w, false);
      if (GetCapture() == w) ReleaseCapture();
      if (was && inside && IsWindow(w)) Click(w);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (s->mouseDown) {
        s->mouseDown = false;
        SetPushed(w, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && !s->spaceDown && IsClickable(Kind(w))) {
        s->spaceDown = true;
        SetPushed(w, true);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && s->spaceDown) {
        s->spaceDown = false;
        SetPushed(w, false);
        Click(w);
      }
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      RedrawOwner(w, ODA_FOCUS);
      if (Style(w) & BS_NOTIFY) NotifyParent(w, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->spaceDown = false;
      if (s->mouseDown && GetCapture() == w) ReleaseCapture();
      SetPushed(w, false);
      RedrawOwner(w, ODA_FOCUS);
      if (Style(w) & BS_NOTIFY) NotifyParent(w, BN_KILLFOCUS);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

// A button draws its frame to its edges: a new size repaints it whole.
ControlClass ButtonClass() { return {L"Button", &ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, kStateExtra}; }

}  // namespace plat::controls
