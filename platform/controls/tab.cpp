// SysTabControl32: one row of tabs over a framed display area. The
// selected tab stands a little taller than the others and joins the frame.
#include <vector>

#include "common_internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Lays out, draws and runs a single row of tabs above a framed page and reports selection changes
// to the parent. Handle passes messages to Dispatch, which edits the tab vector and the selected
// and focused indices, or sends mouse and key input to Choose. No positions are stored: TabRect
// adds up widths afresh for painting, hit testing and rectangle queries, so a change of text,
// image, font or size needs just a repaint. A notification can delete tabs or destroy the control,
// so indices and `gone` are tested again before work goes on.
constexpr int kTabPadX = 6;    // text inside a tab, each side
constexpr int kTabPadY = 3;    // above and below the text
constexpr int kLift = 2;       // how far the selected tab stands out
constexpr int kFrame = 2;      // the display area's frame
constexpr int kMargin = 2;     // inside the frame
constexpr int kFirstLeft = 2;  // before the first tab

struct Tab {
  std::wstring text;
  // Negative means no image: TabWidth then reserves no room for one and Paint draws none.
  int image = -1;
  LPARAM lParam = 0;
  DWORD state = 0;
};

class TabControl : public ControlBase {
 public:
  explicit TabControl(HWND w) { window = w; }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(message, wParam, lParam); }

 private:
  int Count() const { return static_cast<int>(tabs_.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }

  // A fixed height replaces the whole sum, padding and lift included. Otherwise text 16 high
  // without images gives 16 + 2 * 3 + 2 = 24.
  int RowHeight() {
    int h = text_.Height();
    if (images_) h = std::max<int>(h, ImageSize(images_).cy);
    if (fixed_.cy > 0) return fixed_.cy;
    return h + 2 * kTabPadY + kLift;
  }

  int TabWidth(int i) {
    // The fixed width counts only with TCS_FIXEDWIDTH, while RowHeight uses the fixed height under
    // any style.
    if (fixed_.cx > 0 && (GetWindowLongW(window, GWL_STYLE) & TCS_FIXEDWIDTH)) return fixed_.cx;
    const Tab& t = tabs_[static_cast<size_t>(i)];
    int w = text_.Width(t.text) + 2 * kTabPadX;
    // Text 40 wide gives 52 with padding; a 16 pixel image and its gap of 3 bring the tab to 71.
    if (images_ && t.image >= 0) w += ImageSize(images_).cx + kTabPadX / 2;
    // At least 20 pixels, so that a tab with empty text can still be seen and clicked.
    return std::max(w, 2 * kTabPadX + 8);
  }

  // The tab as it looks unselected; the index must be valid because TabWidth reads the vector with
  // it. The top starts at kLift to leave room for the selected tab to rise. Widths of 50 and 60
  // with a row of 24 put tab 1 at {52, 2, 112, 24}.
  RECT TabRect(int index) {
    int x = kFirstLeft;
    for (int i = 0; i < index; ++i) x += TabWidth(i);
    return RECT{x, kLift, x + TabWidth(index), RowHeight()};
  }

  // The display area of a window rectangle, or the window rectangle of a
  // display area.
  void Adjust(bool larger, RECT* r) {
    // Without tabs there is no row to make room for, so only the frame and margin count.
    int top = Count() ? RowHeight() : 0;
    int inset = kFrame + kMargin;
    // The two branches undo each other. With a row of 24, the display area {0, 0, 100, 100}
    // becomes the window rectangle {-4, -28, 104, 104}, and back.
    if (larger) {
      r->left -= inset;
      r->right += inset;
      r->bottom += inset;
      r->top -= top + inset;
    } else {
      r->left += inset;
      r->right -= inset;
      r->bottom -= inset;
      r->top += top + inset;
    }
  }

  int HitTest(POINT pt, UINT* flags) {
    for (int i = 0; i < Count(); ++i) {
      RECT r = TabRect(i);
      // The selected tab is tested at its painted size, which overlaps its neighbours by 2 pixels.
      // Where two tabs overlap, the lower index wins because it is tried first.
      if (i == cur_) InflateRect(&r, kLift, 0), r.top -= kLift;
      if (Inside(r, pt)) {
        if (flags) {
          // The icon zone runs from the tab's left edge, so the padding before the image belongs
          // to it.
          bool icon =
              images_ && tabs_[static_cast<size_t>(i)].image >= 0 && pt.x < r.left + kTabPadX + ImageSize(images_).cx;
          *flags = icon ? TCHT_ONITEMICON : TCHT_ONITEMLABEL;
        }
        return i;
      }
    }
    if (flags) *flags = TCHT_NOWHERE;
    return -1;
  }

  // A person's choice: TCN_SELCHANGING (which may refuse), then the
  // change and TCN_SELCHANGE.
  void Choose(int index) {
    // Callers rely on this test: they pass `at - 1`, `at + 1` or a hit of -1 without checking the
    // range.
    if (!Valid(index) || index == cur_) return;
    // The parent may have deleted tabs or the whole control while answering, so the index is
    // checked a second time.
    if (NotifyCode(window, TCN_SELCHANGING) || gone || !Valid(index)) return;
    // Both indices change before TCN_SELCHANGE, so a parent that asks for the selection while
    // handling it gets the new tab.
    cur_ = index;
    focus_ = index;
    InvalidateRect(window, nullptr, TRUE);
    NotifyCode(window, TCN_SELCHANGE);
  }

  void Paint(HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    FillColor(dc, client, GetSysColor(COLOR_BTNFACE));
    RECT body = client;
    body.top = Count() ? RowHeight() : 0;
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT | BF_SOFT);
    HGDIOBJ oldFont = SelectObject(dc, text_.Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The others first, the selected one over them.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < Count(); ++i) {
        bool selected = i == cur_;
        // Pass 0 skips the selected tab and pass 1 skips all others. With nothing selected, the
        // second pass draws nothing.
        if (selected != (pass == 1)) continue;
        RECT r = TabRect(i);
        if (selected) {
          InflateRect(&r, kLift, 0);
          r.top -= kLift;
          r.bottom += kFrame;  // over the frame's top edge: the tab joins the page
        }
        FillColor(dc, r, GetSysColor(COLOR_BTNFACE));
        RECT edge = r;
        // No bottom edge is drawn, which leaves the selected tab open towards the page.
        DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
        const Tab& t = tabs_[static_cast<size_t>(i)];
        RECT text{r.left + kTabPadX, r.top, r.right - kTabPadX, r.bottom};
        if (images_ && t.image >= 0) {
          SIZE s = ImageSize(images_);
          ImageList_Draw(images_, t.image, dc, text.left, r.top + (r.bottom - r.top - s.cy) / 2, ILD_TRANSPARENT);
          text.left += s.cx + kTabPadX / 2;
        }
        DrawTextW(dc, t.text.c_str(), static_cast<int>(t.text.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
        if (selected && GetFocus() == window) {
          RECT focus = r;
          InflateRect(&focus, -3, -3);
          DrawFocusRect(dc, &focus);
        }
      }
    }
    // The old font goes back because a font must not stay selected in a DC when it is deleted.
    SelectObject(dc, oldFont);
  }

  BOOL GetItem(int index, TCITEMW* out) {
    if (!out || !Valid(index)) return FALSE;
    const Tab& t = tabs_[static_cast<size_t>(index)];
    if (out->mask & TCIF_TEXT) CopyOut(t.text, out->pszText, out->cchTextMax);
    if (out->mask & TCIF_IMAGE) out->iImage = t.image;
    if (out->mask & TCIF_PARAM) out->lParam = t.lParam;
    if (out->mask & TCIF_STATE) out->dwState = t.state & out->dwStateMask;
    return TRUE;
  }

  static void Apply(Tab& t, const TCITEMW& in) {
    // The callback marker is not the address of a string and must not be read as one, so null is
    // passed in its place.
    if (in.mask & TCIF_TEXT) t.text = TextOf(in.pszText == LPSTR_TEXTCALLBACKW ? nullptr : in.pszText);
    if (in.mask & TCIF_IMAGE) t.image = in.iImage;
    if (in.mask & TCIF_PARAM) t.lParam = in.lParam;
    // Bits outside the mask survive: state 5 with mask 3 and new value 2 becomes 4 | 2 = 6.
    if (in.mask & TCIF_STATE) t.state = (t.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
  }

  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT painted; PaintsItself(*this, message, wParam, painted, [this](HDC dc) { Paint(dc); }))
      return painted;
    switch (message) {
      case WM_SETFONT:
        text_.Select(reinterpret_cast<HFONT>(wParam));
        InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(text_.Chosen());
      case WM_GETDLGCODE: {
        // Ctrl+Tab moves between tabs when the control has the focus.
        auto* msg = reinterpret_cast<const MSG*>(lParam);
        // All keys are claimed for Ctrl+Tab alone, so a plain Tab still leaves the control in a
        // dialog.
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && KeyDown(VK_CONTROL))
          return DLGC_WANTALLKEYS | DLGC_WANTARROWS;
        return DLGC_WANTARROWS;
      }
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        NotifyCode(window, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
      case WM_KEYDOWN: {
        NMTCKEYDOWN kd{};
        kd.wVKey = static_cast<WORD>(wParam);
        // The parent hears of the key first and may change the tabs, so the count and selection
        // are read afterwards.
        Notify(window, TCN_KEYDOWN, &kd.hdr);
        if (gone || Count() == 0) return 0;
        // With no selection, movement starts from tab 0: Right goes to tab 1, and Left asks for
        // -1, which Choose ignores.
        int at = cur_ < 0 ? 0 : cur_;
        if (wParam == VK_LEFT || wParam == VK_UP) {
          Choose(at - 1);
        } else if (wParam == VK_RIGHT || wParam == VK_DOWN) {
          Choose(at + 1);
        } else if (wParam == VK_HOME) {
          Choose(0);
        } else if (wParam == VK_END) {
          Choose(Count() - 1);
        } else if (wParam == VK_TAB && KeyDown(VK_CONTROL)) {
          // Going back one is going forward Count() - 1 in the ring: from tab 0 of 4, (0 + 3) % 4
          // is tab 3.
          int step = KeyDown(VK_SHIFT) ? Count() - 1 : 1;
          Choose((at + step) % Count());
        }
        return 0;
      }
      case WM_LBUTTONDOWN: {
        int hit = HitTest(PointOf(lParam), nullptr);
        // Taking the focus notifies the parent, which may destroy the control; hence the test of
        // `gone` before Choose.
        if (hit >= 0 && !(GetWindowLongW(window, GWL_STYLE) & TCS_FOCUSNEVER) && GetFocus() != window) SetFocus(window);
        if (!gone) Choose(hit);
        return 0;
      }
      case WM_LBUTTONUP:
        NotifyCode(window, NM_CLICK);
        return 0;
      case WM_RBUTTONUP:
        NotifyCode(window, NM_RCLICK);
        return 0;

      case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
      case TCM_SETIMAGELIST:
        InvalidateRect(window, nullptr, TRUE);
        // The caller gets the previous list back and stays its owner; the control destroys neither
        // list.
        return reinterpret_cast<LRESULT>(std::exchange(images_, reinterpret_cast<HIMAGELIST>(lParam)));
      case TCM_GETITEMCOUNT:
        return Count();
      case TCM_GETITEMW:
        return GetItem(static_cast<int>(wParam), reinterpret_cast<TCITEMW*>(lParam));
      case TCM_SETITEMW: {
        auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        int index = static_cast<int>(wParam);
        if (!in || !Valid(index)) return FALSE;
        Apply(tabs_[static_cast<size_t>(index)], *in);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
      }
      case TCM_INSERTITEMW: {
        auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        int index = static_cast<int>(wParam);
        if (!in || index < 0) return -1;
        // An index past the end appends: 10 with three tabs becomes 3.
        index = std::min(index, Count());
        Tab t;
        Apply(t, *in);
        tabs_.insert(tabs_.begin() + index, t);
        // The first tab is selected; a tab before the selected one moves it.
        if (cur_ < 0)
          cur_ = 0;
        else if (index <= cur_)
          ++cur_;
        // The focused index follows its tab in the same way: focus on 2 with an insertion at 1
        // becomes 3.
        if (focus_ >= index && focus_ >= 0) ++focus_;
        if (focus_ < 0) focus_ = cur_;
        InvalidateRect(window, nullptr, TRUE);
        return index;
      }
      case TCM_DELETEITEM: {
        int index = static_cast<int>(wParam);
        if (!Valid(index)) return FALSE;
        // Later tabs move down one place, so the indices below must follow: selection 3 becomes 2
        // when tab 1 goes.
        tabs_.erase(tabs_.begin() + index);
        // Deleting the selected tab leaves none selected.
        if (cur_ == index)
          cur_ = -1;
        else if (cur_ > index)
          --cur_;
        if (focus_ == index)
          focus_ = -1;
        else if (focus_ > index)
          --focus_;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
      }
      case TCM_DELETEALLITEMS:
        tabs_.clear();
        cur_ = focus_ = -1;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
      // Reports the plain rectangle even for the selected tab, without the extra size it is
      // painted with.
      case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int index = static_cast<int>(wParam);
        if (!r || !Valid(index)) return FALSE;
        *r = TabRect(index);
        return TRUE;
      }
      case TCM_GETCURSEL:
        return cur_;
      case TCM_SETCURSEL: {
        // No notification, as on Windows.
        int index = static_cast<int>(wParam);
        // The -1 for a bad index is also what a valid call returns when no tab was selected
        // before.
        if (!Valid(index)) return -1;
        int old = cur_;
        cur_ = focus_ = index;
        InvalidateRect(window, nullptr, TRUE);
        return old;
      }
      case TCM_GETCURFOCUS:
        return focus_;
      case TCM_SETCURFOCUS: {
        int index = static_cast<int>(wParam);
        // Through Choose, so unlike TCM_SETCURSEL this notifies the parent and can be refused.
        if (Valid(index)) Choose(index);
        return 0;
      }
      case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info) return -1;
        return HitTest(info->pt, &info->flags);
      }
      case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r) Adjust(wParam != 0, r);
        return 0;
      }
      case TCM_SETITEMSIZE: {
        // The old size must be taken before fixed_ changes, because both helpers read it.
        SIZE old{Count() ? TabWidth(0) : fixed_.cx, RowHeight()};
        fixed_ = SIZE{LOWORD(lParam), HIWORD(lParam)};
        InvalidateRect(window, nullptr, TRUE);
        return MAKELPARAM(old.cx, old.cy);
      }
      case TCM_GETROWCOUNT:
        return Count() ? 1 : 0;
      case TCM_SETITEMEXTRA:
        SetLastError(ERROR_NOT_SUPPORTED);  // items carry their lParam only
        return FALSE;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  std::vector<Tab> tabs_;
  // Index into tabs_, or -1 when none is selected. Insertions and deletions must keep it on the
  // same tab.
  int cur_ = -1;
  int focus_ = -1;
  // Zero in either direction means that size is measured from text and images.
  SIZE fixed_{0, 0};
  HIMAGELIST images_ = nullptr;
  TextMeasure text_;
};

}  // namespace

// The extra window bytes are room for one pointer. The redraw styles repaint the whole control
// when its size changes.
ControlClass TabControlClass() {
  return {WC_TABCONTROLW, &ControlProc<TabControl>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
          static_cast<int>(sizeof(void*))};
}

}  // namespace plat::controls
