// The STATIC class: labels in their text styles, icons and bitmaps,
// rectangles, frames and etched lines, owner-drawn statics, and the clicks
// of SS_NOTIFY.
#include "internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Draws a static window according to the kind held in its style bits, and keeps an image handle
// for the icon and bitmap kinds. StaticProc creates the state at WM_NCCREATE, loading a named
// image then, and WM_CREATE fits the window to it. Paint selects the font and dispatches to the
// text, image or shape painter, or asks the parent to draw. Images replaced later pass through
// SetImage, which refits and repaints. Mouse input matters only with SS_NOTIFY, which turns clicks
// into parent notifications.
struct StaticState : CommonState {
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

LONG Style(HWND w) { return GetWindowLongW(w, GWL_STYLE); }
// The kind is a number within the masked bits, not a set of flags, so it is compared with == and
// never tested with &.
LONG Kind(HWND w) { return Style(w) & SS_TYPEMASK; }
StaticState* State(HWND w) { return StateOf<StaticState>(w); }

bool ShowsImage(LONG kind) { return kind == SS_ICON || kind == SS_BITMAP; }
// The image type a static of an image kind shows.
UINT ImageTypeOf(LONG kind) { return kind == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP; }

// An icon or bitmap static takes its image's size unless told otherwise.
void FitToImage(HWND w) {
  StaticState* s = State(w);
  LONG style = Style(w);
  // With SS_CENTERIMAGE or SS_REALSIZECONTROL the window keeps the size it was given. A null image
  // also leaves the size alone, so clearing an image does not collapse the window.
  if (!s || !s->image || (style & (SS_REALSIZECONTROL | SS_CENTERIMAGE))) return;
  SIZE size = ImageSize(s->image, s->imageType);
  if (size.cx > 0 && size.cy > 0)
    SetWindowPos(w, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sets the image; the old one is returned.
HANDLE SetImage(HWND w, HANDLE image, UINT type) {
  StaticState* s = State(w);
  HANDLE old = s->image;
  // Handle and type are stored together before FitToImage, which measures the image by both. The
  // previous handle is returned rather than destroyed, leaving its fate to the caller.
  s->image = image;
  s->imageType = type;
  FitToImage(w);
  InvalidateRect(w, nullptr, TRUE);
  return old;
}

// The image an SS_ICON or SS_BITMAP static names by its creation text: the
// creating module's, else the system's.
HANDLE LoadNamed(const CREATESTRUCTW& cs, UINT type, LPCWSTR name) {
  // The result is null when neither lookup finds the name; the static then paints only its
  // background.
  if (type == IMAGE_ICON) {
    HICON icon = cs.hInstance ? LoadIconW(cs.hInstance, name) : nullptr;
    return icon ? icon : LoadIconW(nullptr, name);
  }
  HBITMAP bitmap = cs.hInstance ? LoadBitmapW(cs.hInstance, name) : nullptr;
  return bitmap ? bitmap : LoadBitmapW(nullptr, name);
}

// Builds the DrawText flags in stages whose order matters: the kind sets alignment and wrapping,
// then the ellipsis style and finally SS_CENTERIMAGE may take wrapping away again.
UINT TextFormat(HWND w, const StaticState& s) {
  LONG style = Style(w), kind = style & SS_TYPEMASK;
  UINT format = DT_EXPANDTABS | PrefixFlags(s);
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
  switch (kind) {
    case SS_CENTER:
      format |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
      // Starts the flags afresh, dropping tab expansion and edit-control layout and carrying over
      // only the prefix handling.
      format = DT_SINGLELINE | DT_NOCLIP | (format & (DT_NOPREFIX | DT_HIDEPREFIX));
      break;
    case SS_LEFTNOWORDWRAP:
      break;
    default:
      format |= DT_WORDBREAK;
      break;
  }
  // An ellipsis keeps each line whole: no wrapping.
  switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS:
      format = (format & ~DT_WORDBREAK) | DT_END_ELLIPSIS;
      break;
    case SS_PATHELLIPSIS:
      format = (format & ~DT_WORDBREAK) | DT_PATH_ELLIPSIS;
      break;
    case SS_WORDELLIPSIS:
      format = (format & ~DT_WORDBREAK) | DT_WORD_ELLIPSIS;
      break;
    default:
      break;
  }
  // DT_VCENTER works only together with DT_SINGLELINE, so on text this style means one vertically
  // centred line, whatever the kind chose above.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  return format;
}

void PaintText(HWND w, HDC dc, RECT client) {
  StaticState* s = State(w);
  HBRUSH brush = ParentColors(w, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  // Comes after ParentColors so that the grey of a disabled static overrides a text colour the
  // parent chose.
  if (!IsWindowEnabled(w)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  std::wstring text = TextOf(w);
  // The background is already filled by now, so text that was cleared is also wiped from the
  // screen.
  if (text.empty()) return;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, TextFormat(w, *s));
}

void PaintImage(HWND w, HDC dc, RECT client) {
  StaticState* s = State(w);
  HBRUSH brush = ParentColors(w, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  if (!s->image) return;
  SIZE size = ImageSize(s->image, s->imageType);
  POINT at{client.left, client.top};
  // Half the spare space goes on each side: a 32-pixel image in a 100-pixel width starts at 34. An
  // image larger than the client gets a negative offset, -8 for 32 in 16, and so loses both edges
  // equally.
  if (Style(w) & SS_CENTERIMAGE)
    at = POINT{client.left + (client.right - client.left - size.cx) / 2,
               client.top + (client.bottom - client.top - size.cy) / 2};
  DrawImage(dc, s->image, s->imageType, at);
}

// Uses system colours without asking the parent. Frames and etched lines leave the rest of the
// client area untouched, and an unknown kind draws nothing.
void PaintShape(HWND w, HDC dc, RECT client) {
  LONG kind = Kind(w);
  auto solid = [&](int color) { FillRect(dc, &client, GetSysColorBrush(color)); };
  auto frame = [&](int color) { FrameRect(dc, &client, GetSysColorBrush(color)); };
  switch (kind) {
    case SS_BLACKRECT:
      return solid(COLOR_WINDOWFRAME);
    case SS_GRAYRECT:
      return solid(COLOR_BACKGROUND);
    case SS_WHITERECT:
      return solid(COLOR_WINDOW);
    case SS_BLACKFRAME:
      return frame(COLOR_WINDOWFRAME);
    case SS_GRAYFRAME:
      return frame(COLOR_BACKGROUND);
    case SS_WHITEFRAME:
      return frame(COLOR_WINDOW);
    case SS_ETCHEDHORZ:
      return static_cast<void>(DrawEdge(dc, &client, EDGE_ETCHED, BF_TOP));
    case SS_ETCHEDVERT:
      return static_cast<void>(DrawEdge(dc, &client, EDGE_ETCHED, BF_LEFT));
    case SS_ETCHEDFRAME:
      return static_cast<void>(DrawEdge(dc, &client, EDGE_ETCHED, BF_RECT));
    default:
      return;
  }
}

void Paint(HWND w, HDC dc) {
  StaticState* s = State(w);
  RECT client;
  GetClientRect(w, &client);
  // Selected here once, before the dispatch, so the text painter and an owner-drawing parent both
  // get the control's font.
  if (s->font) SelectObject(dc, s->font);
  LONG kind = Kind(w);
  switch (kind) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
      PaintText(w, dc, client);
      break;
    case SS_ICON:
    case SS_BITMAP:
      PaintImage(w, dc, client);
      break;
    case SS_OWNERDRAW: {
      // The structure can live on the stack because SendMessageW returns only after the parent has
      // handled it. Without a parent nothing is drawn.
      DRAWITEMSTRUCT item{ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(w)), 0, ODA_DRAWENTIRE,
                          OwnerDrawState(w, *s, false, false), w, dc, client, 0};
      if (HWND parent = GetParent(w))
        SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
      break;
    }
    default:
      PaintShape(w, dc, client);
      break;
  }
  // Drawn last so that the content cannot cover the edge.
  if (Style(w) & SS_SUNKEN) DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
}

LRESULT CALLBACK StaticProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    StaticState* s = MakeState<StaticState>(w);
    s->uiState = InitialUiState(w);
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (!cs) return DefWindowProcW(w, message, wParam, lParam);
    // An icon or bitmap static is named its image: by resource name, or by
    // ordinal (0xFFFF and the number) from a dialog template.
    CREATESTRUCTW rest = *cs;
    const LONG kind = cs->style & SS_TYPEMASK;
    LPCWSTR name = cs->lpszName;
    // The ordinal form is not readable text: 0xFFFF followed by 5 becomes resource 5, and the
    // window text becomes empty. IS_INTRESOURCE is tested first because such a name is a number,
    // not an address to read.
    if (name && !IS_INTRESOURCE(name) && name[0] == 0xFFFF) {
      name = MAKEINTRESOURCEW(name[1]);
      rest.lpszName = L"";
    }
    // The null test is needed as well, since IS_INTRESOURCE is also true for null. An empty string
    // names no image and is skipped.
    if (ShowsImage(kind) && name && (IS_INTRESOURCE(name) || *name)) {
      s->imageType = ImageTypeOf(kind);
      s->image = LoadNamed(*cs, s->imageType, name);
    }
    // Catches a null name or a bare ordinal of a static of any kind, neither of which points to a
    // string.
    if (IS_INTRESOURCE(rest.lpszName)) rest.lpszName = L"";
    return DefWindowProcW(w, message, wParam, reinterpret_cast<LPARAM>(&rest));
  }
  StaticState* s = State(w);
  if (!s) return DefWindowProcW(w, message, wParam, lParam);
  // Runs before CommonMessage, which ends the procedure for messages it handles, and does not
  // return, so normal handling of WM_ENABLE still follows.
  if (message == WM_ENABLE && (Style(w) & SS_NOTIFY)) NotifyParent(w, wParam ? STN_ENABLE : STN_DISABLE);
  if (LRESULT r; CommonMessage(w, *s, message, wParam, lParam, &r)) return r;
  if (PaintMessage(w, message, wParam, lParam, &Paint)) return 0;
  switch (message) {
    case WM_CREATE:
      // The image was loaded during WM_NCCREATE, but resizing waits until here. Returning 0 lets
      // creation continue.
      FitToImage(w);
      return 0;
    case WM_NCDESTROY:
      FreeState<StaticState>(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // A static lets clicks through to what is behind it unless it notifies.
      if (!(Style(w) & SS_NOTIFY)) return HTTRANSPARENT;
      break;
    case WM_LBUTTONDOWN:
      if (Style(w) & SS_NOTIFY) NotifyParent(w, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style(w) & SS_NOTIFY) NotifyParent(w, STN_DBLCLK);
      return 0;
    case STM_SETICON:
      // Other kinds refuse the icon and return 0, the same answer as when there was no previous
      // icon.
      if (Kind(w) != SS_ICON) return 0;
      return reinterpret_cast<LRESULT>(SetImage(w, reinterpret_cast<HANDLE>(wParam), IMAGE_ICON));
    case STM_GETICON:
      return Kind(w) == SS_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_SETIMAGE: {
      // The type must be the one the static's kind shows (a cursor is an icon).
      UINT type = static_cast<UINT>(wParam == IMAGE_CURSOR ? IMAGE_ICON : wParam);
      // An icon offered to a bitmap static is refused with 0 and the current image stays, so the
      // stored type keeps matching the kind.
      if (!ShowsImage(Kind(w)) || type != ImageTypeOf(Kind(w))) return 0;
      return reinterpret_cast<LRESULT>(SetImage(w, reinterpret_cast<HANDLE>(lParam), type));
    }
    case STM_GETIMAGE: {
      UINT type = static_cast<UINT>(wParam == IMAGE_CURSOR ? IMAGE_ICON : wParam);
      // Asking for the wrong type yields 0 even when an image is set, so a caller never receives a
      // handle of another type than it asked for.
      return ShowsImage(Kind(w)) && type == ImageTypeOf(Kind(w)) ? reinterpret_cast<LRESULT>(s->image) : 0;
    }
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

// CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK; without it STN_DBLCLK would not be
// raised by a double click.
ControlClass StaticClass() { return {L"Static", &StaticProc, CS_DBLCLKS, kStateExtra}; }

}  // namespace plat::controls
