// The non-client area of framed windows: borders, caption and menu bar as
// the styles ask for them, the rectangle adjustments built on them, the
// minimum and maximum sizes of WM_GETMINMAXINFO, and the style fix-ups
// Windows makes.
#include <algorithm>

#include "internal.h"
#include "plat/error.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/window.h"

namespace plat::user {

// Works out how thick the non-client area is on each side and uses that one measure to paint
// frames, find client rectangles, size maximised windows and grow a client rectangle to a window
// rectangle. FrameOf returns thicknesses in a RECT, not a position: caption and menu bar add to
// the top alone. ClientFor subtracts them and AdjustWindowRectEx adds them. PaintFrame draws its
// borders by its own steps, which have to add up to the same metrics. Window data is read through
// a Desktop object that is gone before messages are sent.
RECT FrameOf(uint32_t style, uint32_t exStyle, bool menu) {
  int x = 0, y = 0;
  if (exStyle & WS_EX_CLIENTEDGE) {
    x += GetSystemMetrics(SM_CXEDGE);
    y += GetSystemMetrics(SM_CYEDGE);
  }
  if (exStyle & WS_EX_STATICEDGE) {
    x += GetSystemMetrics(SM_CXBORDER);
    y += GetSystemMetrics(SM_CYBORDER);
  }
  // Only one of the three frames counts, the sizing frame first, then the dialog frame, then the
  // plain border. The edges above are added on top of it.
  if (style & WS_THICKFRAME) {
    x += GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    // The padded border has a single metric, SM_CXPADDEDBORDER, which serves both directions.
    y += GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  } else if ((exStyle & WS_EX_DLGMODALFRAME) || (style & WS_DLGFRAME)) {
    x += GetSystemMetrics(SM_CXDLGFRAME);
    y += GetSystemMetrics(SM_CYDLGFRAME);
  } else if (style & WS_BORDER) {
    x += GetSystemMetrics(SM_CXBORDER);
    y += GetSystemMetrics(SM_CYBORDER);
  }
  int top = y;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a window with a
  // border alone has no caption.
  if ((style & WS_CAPTION) == WS_CAPTION)
    top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  if (menu) top += GetSystemMetrics(SM_CYMENU);
  return RECT{x, top, x, y};
}

// For a child window the id is its control id, so only on other windows does a nonzero id mean a
// menu bar.
RECT FrameOf(const WindowRecord& r) { return FrameOf(r.style, r.exStyle, !(r.style & WS_CHILD) && r.id != 0); }

void PaintFrame(HWND window, HDC dc) {
  const uint32_t style = static_cast<uint32_t>(GetWindowLongW(window, GWL_STYLE));
  const uint32_t exStyle = static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE));
  RECT at;
  GetWindowRect(window, &at);
  // The device context is drawn in window coordinates, with 0,0 at the outer corner of the frame.
  RECT r{0, 0, at.right - at.left, at.bottom - at.top};
  if (r.right <= 0 || r.bottom <= 0) return;
  const bool active = GetForegroundWindow() == window || GetActiveWindow() == window;
  // The frame, from the outside in: sizing or dialog frame, or a border.
  if (style & WS_THICKFRAME) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // DrawEdge has drawn two pixels and, through BF_ADJUST, shrunk r by them; the loop fills what
    // remains of the frame, one pixel ring at a time.
    const int rest = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER) - 2;
    HBRUSH fill = GetSysColorBrush(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
    for (int i = 0; i < rest; ++i) {
      FrameRect(dc, &r, fill);
      InflateRect(&r, -1, -1);
    }
  } else if ((exStyle & WS_EX_DLGMODALFRAME) || (style & WS_DLGFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    InflateRect(&r, -1, -1);
  } else if (style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  if ((style & WS_CAPTION) == WS_CAPTION) {
    const int height = GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    RECT caption{r.left, r.top, r.right, r.top + height};
    FillRect(dc, &caption, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    RECT text = caption;
    text.left += 5;
    // The small icon at the left, for windows with a window menu and no
    // dialog frame: the window's own, its class's, or the application's.
    if ((style & WS_SYSMENU) && !(exStyle & (WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW))) {
      HICON icon = nullptr;
      if (auto w = Local(window)) {
        icon = w->icons[ICON_SMALL] ? w->icons[ICON_SMALL] : w->icons[ICON_BIG];
        if (!icon && w->cls) icon = w->cls->info.hIconSm ? w->cls->info.hIconSm : w->cls->info.hIcon;
      }
      if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
      // Centred in the caption: a height of 22 leaves 6, so the icon starts 3 below the top. The
      // title moves right only if the icon was drawn.
      const int size = 16, top = caption.top + (height - size) / 2;
      if (icon && DrawIconEx(dc, text.left - 1, top, icon, size, size, 0, nullptr, DI_NORMAL)) text.left += size + 4;
    }
    if (style & WS_SYSMENU) {
      // Close, then maximize and minimize when the window has them.
      const int bw = GetSystemMetrics(SM_CXSIZE) - 2, bh = height - 4;
      // With a caption ending at 200 and bw 16, Close spans 182 to 198, maximize 164 to 180 and
      // minimize 148 to 164. The title is then cut off at 148.
      RECT button{caption.right - 2 - bw, caption.top + 2, caption.right - 2, caption.top + 2 + bh};
      DrawFrameControl(dc, &button, DFC_CAPTION, DFCS_CAPTIONCLOSE);
      text.right = button.left;
      // Having either box draws both buttons; the one whose style is missing appears inactive.
      if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
        OffsetRect(&button, -(bw + 2), 0);
        DrawFrameControl(dc, &button, DFC_CAPTION,
                         ((style & WS_MAXIMIZE) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX) |
                             ((style & WS_MAXIMIZEBOX) ? 0 : DFCS_INACTIVE));
        OffsetRect(&button, -bw, 0);
        DrawFrameControl(dc, &button, DFC_CAPTION, DFCS_CAPTIONMIN | ((style & WS_MINIMIZEBOX) ? 0 : DFCS_INACTIVE));
        text.right = button.left;
      }
    }
    // The stored title: painting sends the window nothing.
    std::wstring title;
    {
      Desktop d;
      if (WindowRecord* record = d.Find(window)) title = TextOf(*record);
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    plat::GetNonClientMetrics(&metrics);
    const LOGFONTW& face = (exStyle & WS_EX_TOOLWINDOW) ? metrics.lfSmCaptionFont : metrics.lfCaptionFont;
    HFONT font = CreateFontIndirectW(&face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawTextW(dc, title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(font);
    r.top = caption.bottom;
  }
  PaintMenuBar(window, dc);
  // Next to the client area: its edges.
  if (exStyle & WS_EX_CLIENTEDGE) {
    RECT f = FrameOf(style, exStyle, false);
    RECT edge{f.left - 2, f.top - 2, at.right - at.left - (f.right - 2), at.bottom - at.top - (f.bottom - 2)};
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  } else if (exStyle & WS_EX_STATICEDGE) {
    RECT f = FrameOf(style, exStyle, false);
    RECT edge{f.left - 1, f.top - 1, at.right - at.left - (f.right - 1), at.bottom - at.top - (f.bottom - 1)};
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
}

RECT ClientFor(const WindowRecord& r, const RECT& window) {
  // A minimised window has an empty client area at its top left corner.
  if (r.style & WS_MINIMIZE) return RECT{window.left, window.top, window.left, window.top};
  RECT f = FrameOf(r);
  RECT c{window.left + f.left, window.top + f.top, window.right - f.right, window.bottom - f.bottom};
  // In a window smaller than its frame the sides would cross: 4 wide with 3 on each side gives
  // left 3 and right 1. Right is raised to 3, for a width of zero.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return WithoutScrollBars(r.style, c);
}

// True for sizing frames and for overlapped windows, which have neither WS_POPUP nor WS_CHILD.
bool TakesMinMaxInfo(uint32_t style) { return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)); }

MINMAXINFO MinMaxInfoOf(HWND window) {
  MINMAXINFO info{};
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    // An unknown window gets a structure of zeros and no message.
    if (!r) return info;
    // Maximised, the frame lies outside the work area (a child's: its
    // parent's client area); the caption stays inside.
    RECT area = plat::Machine().workArea;
    if (!IsTopLevel(*r)) {
      WindowRecord* p = d.Find(r->parent);
      area = p ? RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top} : r->rect;
    }
    RECT f = FrameOf(r->style, r->exStyle, false);
    // The bottom thickness stands in for the top one, since f.top includes the caption. A work
    // area of 1920 by 1040 at 0,0 with a frame of 8 gives 1936 by 1056 at -8,-8.
    info.ptMaxSize = POINT{area.right - area.left + f.left + f.right, area.bottom - area.top + f.bottom * 2};
    info.ptMaxPosition = POINT{area.left - f.left, area.top - f.bottom};
    info.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    info.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  }
  // The window procedure may change the defaults filled in above, and its values are returned as
  // they are.
  if (auto w = Local(window)) Send(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

// The minimum is applied last and so wins when the limits conflict: a maximum of 100 and a minimum
// of 136 give 136.
void KeepToTrackingSize(const MINMAXINFO& info, int& width, int& height) {
  width = std::max(std::min(width, static_cast<int>(info.ptMaxTrackSize.x)), static_cast<int>(info.ptMinTrackSize.x));
  height = std::max(std::min(height, static_cast<int>(info.ptMaxTrackSize.y)), static_cast<int>(info.ptMinTrackSize.y));
}

// The order matters: the caption forced on overlapped windows contains WS_DLGFRAME, so the second
// test then gives them WS_EX_WINDOWEDGE. Windows that fail that test lose the bit even if the
// caller asked for it.
void FixStyles(uint32_t& style, uint32_t& exStyle) {
  // Overlapped windows always have a caption and clip their siblings.
  if (!(style & (WS_POPUP | WS_CHILD))) style |= WS_CLIPSIBLINGS | WS_CAPTION;
  // The raised outer edge goes with dialog frames, thick frames and captions.
  if ((exStyle & WS_EX_DLGMODALFRAME) || (style & (WS_DLGFRAME | WS_THICKFRAME)))
    exStyle |= WS_EX_WINDOWEDGE;
  else
    exStyle &= ~static_cast<uint32_t>(WS_EX_WINDOWEDGE);
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Grows a client rectangle in place. With a dialog frame of 3 and a caption of 23, 0,0,100,50
// becomes -3,-26,103,53. Scroll bars are not added, though ClientFor takes them off.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  RECT f = FrameOf(style, exStyle, menu != FALSE);
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

}  // extern "C"
