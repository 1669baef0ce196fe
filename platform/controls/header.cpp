// SysHeader32: a row of column titles. Items sit side by side in index
// order; a click on one tells the parent, a drag of a divider resizes the
// item to its left.
#include <vector>

#include "common_internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Keeps the titles in a vector and derives positions from it on demand: an item's left edge is the
// sum of the widths before it, so drawing and hit testing agree without stored rectangles.
// Messages enter through Handle and Dispatch; a left press, the moves after it and the release
// form one gesture over pressed_ and tracking_. Width changes from a drag and from HDM_SETITEMW
// both go through Change, which asks the parent first. The parent may delete items or destroy the
// window while it is being notified, so gone and the index are tested again before an item is
// touched.
constexpr int kDividerSlop = 4;  // pixels each side of a divider that grab it
constexpr int kTextMargin = 6;

struct Item {
  int cxy = 0;
  std::wstring text;
  // When set, text stays empty and the parent is asked for the title at paint time.
  bool textCallback = false;
  HBITMAP bitmap = nullptr;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM lParam = 0;
  int image = -1;
  // Stored and handed back on request only; layout goes by position in the vector.
  int order = 0;
};

class Header : public ControlBase {
 public:
  explicit Header(HWND w) { window = w; }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(message, wParam, lParam); }

 private:
  int Count() const { return static_cast<int>(items_.size()); }
  // The narrowing to int makes a WPARAM of -1 negative again, so it is refused rather than taken
  // as a huge index.
  bool Valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(); }
  // A hidden header has height 0, so HDM_LAYOUT then leaves the parent its whole rectangle.
  // Otherwise a font 13 pixels high gives 20.
  int Height() { return (GetWindowLongW(window, GWL_STYLE) & HDS_HIDDEN) ? 0 : text_.Height() + 7; }

  // The index must be valid. With widths 50 and 80, item 1 spans x from 50 to 130.
  RECT ItemRect(int index) {
    RECT client{};
    GetClientRect(window, &client);
    int x = 0;
    for (int i = 0; i < index; ++i) x += items_[static_cast<size_t>(i)].cxy;
    return RECT{x, 0, x + items_[static_cast<size_t>(index)].cxy, client.bottom};
  }

  // The item under a point, and whether the point is on its right divider.
  int HitTest(POINT pt, UINT* flags) {
    RECT client{};
    GetClientRect(window, &client);
    UINT f = 0;
    if (pt.y < 0) f |= HHT_ABOVE;
    if (pt.y >= client.bottom) f |= HHT_BELOW;
    if (pt.x < 0) f |= HHT_TOLEFT;
    if (pt.x >= client.right) f |= HHT_TORIGHT;
    int hit = -1;
    // Outside the client area the direction flags are the whole answer, and two can be set at
    // once, such as above and to the left.
    if (!f) {
      int x = 0;
      for (int i = 0; i < Count(); ++i) {
        int right = x + items_[static_cast<size_t>(i)].cxy;
        // With widths 100 and 50, x from 96 to 103 grabs the divider of item 0, although 100 to
        // 103 lie in item 1.
        if (pt.x >= right - kDividerSlop && pt.x < right + kDividerSlop) {
          // The last divider wins when items are narrower than the slop.
          hit = i;
          // The loop goes on after a match. An item of width 0 at x 100 shares its divider with
          // the item before it and takes the hit, so it can be dragged open again.
          f = HHT_ONDIVIDER;
        } else if (f != HHT_ONDIVIDER && pt.x >= x && pt.x < right) {
          hit = i;
          f = HHT_ONHEADER;
        }
        x = right;
      }
      // The point is inside the header but right of the last item.
      if (hit < 0) f = HHT_NOWHERE;
    }
    if (flags) *flags = f;
    return hit;
  }

  void Fill(const Item& it, HDITEMW* out) {
    UINT mask = out->mask;
    if (mask & HDI_WIDTH) out->cxy = it.cxy;
    if (mask & HDI_TEXT) {
      // The marker replaces the caller's buffer pointer, so a caller must look at pszText after
      // the call and not only at its own buffer.
      if (it.textCallback)
        out->pszText = LPSTR_TEXTCALLBACKW;
      else
        CopyOut(it.text, out->pszText, out->cchTextMax);
    }
    if (mask & HDI_FORMAT) out->fmt = it.fmt;
    if (mask & HDI_LPARAM) out->lParam = it.lParam;
    if (mask & HDI_BITMAP) out->hbm = it.bitmap;
    if (mask & HDI_IMAGE) out->iImage = it.image;
    if (mask & HDI_ORDER) out->iOrder = it.order;
  }

  static void Apply(Item& it, const HDITEMW& in) {
    // A negative width would make later items start left of earlier ones and upset the running
    // sums.
    if (in.mask & HDI_WIDTH) it.cxy = std::max(0, in.cxy);
    if (in.mask & HDI_TEXT) {
      // The marker is a special pointer value and not a string, so it is compared before the text
      // is read.
      it.textCallback = in.pszText == LPSTR_TEXTCALLBACKW;
      it.text = it.textCallback ? std::wstring() : TextOf(in.pszText);
    }
    if (in.mask & HDI_FORMAT) it.fmt = in.fmt;
    if (in.mask & HDI_LPARAM) it.lParam = in.lParam;
    if (in.mask & HDI_BITMAP) it.bitmap = in.hbm;
    if (in.mask & HDI_IMAGE) it.image = in.iImage;
    if (in.mask & HDI_ORDER) it.order = in.iOrder;
  }

  // The parent gets a pointer to the caller's own HDITEMW, so what it edits there is seen by the
  // caller on return. The drag code relies on this for widths.
  LRESULT NotifyItem(UINT code, int index, int button, HDITEMW* item) {
    NMHEADERW nm{};
    nm.iItem = index;
    nm.iButton = button;
    nm.pitem = item;
    return Notify(window, code, &nm.hdr);
  }

  // Changes an item as the parent allows; false when refused or gone.
  bool Change(int index, HDITEMW change) {
    // change is a copy taken by value, so the parent can adjust it here and the adjusted values
    // are what Apply stores.
    if (NotifyItem(HDN_ITEMCHANGINGW, index, 0, &change)) return false;
    if (gone || !Valid(static_cast<WPARAM>(index))) return false;
    Apply(items_[static_cast<size_t>(index)], change);
    InvalidateRect(window, nullptr, TRUE);
    NotifyItem(HDN_ITEMCHANGEDW, index, 0, &change);
    return true;
  }

  std::wstring TextFor(int index) {
    // This reference is not used after the notification, since the parent may change the vector
    // and leave it dangling.
    const Item& it = items_[static_cast<size_t>(index)];
    if (!it.textCallback) return it.text;
    wchar_t buffer[260] = {};
    NMHDDISPINFOW di{};
    di.iItem = index;
    di.mask = HDI_TEXT;
    di.pszText = buffer;
    di.cchTextMax = 260;
    di.lParam = it.lParam;
    Notify(window, HDN_GETDISPINFOW, &di.hdr);
    // The parent may fill the buffer or point pszText at a string of its own; either way at most
    // 260 characters are read.
    return di.pszText ? std::wstring(di.pszText, wcsnlen(di.pszText, 260)) : std::wstring();
  }

  void Paint(HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    FillColor(dc, client, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, text_.Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < Count() && !gone; ++i) {
      RECT r = ItemRect(i);
      // Items run left to right, so once one starts past the edge the rest do too.
      if (r.left >= client.right) break;
      const Item it = items_[static_cast<size_t>(i)];
      RECT edge = r;
      // pressed_ also names the item whose divider is being dragged, and that one must not look
      // pushed in.
      DrawEdge(dc, &edge, i == pressed_ && !tracking_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
      RECT text{r.left + kTextMargin, r.top, r.right - kTextMargin, r.bottom};
      if (i == pressed_ && !tracking_) OffsetRect(&text, 1, 1);
      if ((it.fmt & HDF_IMAGE) && images_ && it.image >= 0) {
        SIZE s = ImageSize(images_);
        // Centres the image: a row of 20 and an image of 16 leave 2 pixels above it.
        ImageList_Draw(images_, it.image, dc, text.left, r.top + (r.bottom - r.top - s.cy) / 2, ILD_TRANSPARENT);
        text.left += s.cx + kTextMargin / 2;
      }
      UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                   : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                              : DT_LEFT;
      std::wstring label = TextFor(i);
      if (gone) return;
      DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text,
                align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, oldFont);
  }

  void ButtonDown(POINT pt, bool twice) {
    UINT flags = 0;
    int hit = HitTest(pt, &flags);
    if (hit < 0) return;
    if (flags & HHT_ONDIVIDER) {
      if (twice) {
        NotifyItem(HDN_DIVIDERDBLCLICKW, hit, 0, nullptr);
        return;
      }
      HDITEMW it{};
      it.mask = HDI_WIDTH;
      it.cxy = items_[static_cast<size_t>(hit)].cxy;
      // The parent may refuse the drag, or change it.cxy, which then becomes the width the drag
      // starts from.
      if (NotifyItem(HDN_BEGINTRACKW, hit, 0, &it) || gone) return;
      tracking_ = true;
      pressed_ = hit;
      trackX_ = pt.x;
      trackWidth_ = it.cxy;
      // With the capture, moves and the release still arrive when the pointer leaves the header.
      SetCapture(window);
      return;
    }
    if (twice) {
      NotifyItem(HDN_ITEMDBLCLICKW, hit, 0, nullptr);
      return;
    }
    // Without HDS_BUTTONS a press on a title sets no state, so no click follows on release.
    if (!(GetWindowLongW(window, GWL_STYLE) & HDS_BUTTONS)) return;
    pressed_ = hit;
    SetCapture(window);
    InvalidateRect(window, nullptr, TRUE);
  }

  void MouseMove(POINT pt) {
    if (!tracking_ || !Valid(static_cast<WPARAM>(pressed_))) return;
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    // The width is worked out from the start of the drag, so rounding or refused steps do not add
    // up. Width 80 pressed at x 100 and now at x 130 gives 110; far to the left it stops at 0.
    it.cxy = std::max(0, trackWidth_ + pt.x - trackX_);
    if (NotifyItem(HDN_TRACKW, pressed_, 0, &it) || gone) return;
    // Going through Change sends the item notifications on each move, which is how a list view
    // above learns the new width.
    if (Valid(static_cast<WPARAM>(pressed_))) Change(pressed_, it);
  }

  void ButtonUp(POINT pt) {
    // Both values are copied before the capture is released: ReleaseCapture sends
    // WM_CAPTURECHANGED at once, and that handler resets the two fields.
    int index = pressed_;
    bool tracked = tracking_;
    pressed_ = -1;
    tracking_ = false;
    if (GetCapture() == window) ReleaseCapture();
    InvalidateRect(window, nullptr, TRUE);
    if (!Valid(static_cast<WPARAM>(index))) return;
    if (tracked) {
      HDITEMW it{};
      it.mask = HDI_WIDTH;
      it.cxy = items_[static_cast<size_t>(index)].cxy;
      NotifyItem(HDN_ENDTRACKW, index, 0, &it);
      return;
    }
    UINT flags = 0;
    // A click needs the release on the body of the item that was pressed; sliding off it or onto a
    // divider cancels.
    if (HitTest(pt, &flags) == index && (flags & HHT_ONHEADER)) NotifyItem(HDN_ITEMCLICKW, index, 0, nullptr);
  }

  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT painted; PaintsItself(*this, message, wParam, painted, [this](HDC dc) { Paint(dc); }))
      return painted;
    switch (message) {
      case WM_SETFONT:
        text_.Select(reinterpret_cast<HFONT>(wParam));
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(text_.Chosen());
      case WM_LBUTTONDOWN:
        ButtonDown(PointOf(lParam), false);
        return 0;
      case WM_LBUTTONDBLCLK:
        ButtonDown(PointOf(lParam), true);
        return 0;
      case WM_MOUSEMOVE:
        MouseMove(PointOf(lParam));
        return 0;
      case WM_LBUTTONUP:
        ButtonUp(PointOf(lParam));
        return 0;
      case WM_CAPTURECHANGED:
        // Losing the capture ends a press or drag without HDN_ENDTRACK. Widths applied by earlier
        // moves stay.
        pressed_ = -1;
        tracking_ = false;
        return 0;

      case HDM_GETITEMCOUNT:
        return Count();
      case HDM_INSERTITEMW: {
        auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in || static_cast<int>(wParam) < 0) return -1;
        // An index past the end appends: 99 in a header of 3 items becomes 3.
        int index = std::min(static_cast<int>(wParam), Count());
        Item it;
        // Set before Apply, so that an order given by the caller wins over this default.
        it.order = index;
        Apply(it, *in);
        items_.insert(items_.begin() + index, it);
        InvalidateRect(window, nullptr, TRUE);
        return index;
      }
      case HDM_DELETEITEM:
        if (!Valid(wParam)) return FALSE;
        items_.erase(items_.begin() + static_cast<int>(wParam));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
      case HDM_GETITEMW: {
        auto* out = reinterpret_cast<HDITEMW*>(lParam);
        if (!out || !Valid(wParam)) return FALSE;
        Fill(items_[wParam], out);
        return TRUE;
      }
      case HDM_SETITEMW: {
        auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in || !Valid(wParam)) return FALSE;
        return Change(static_cast<int>(wParam), *in);
      }
      case HDM_LAYOUT: {
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        if (!layout || !layout->prc || !layout->pwpos) return FALSE;
        int height = Height();
        WINDOWPOS& pos = *layout->pwpos;
        pos = WINDOWPOS{};
        pos.hwnd = window;
        pos.x = layout->prc->left;
        pos.y = layout->prc->top;
        pos.cx = layout->prc->right - layout->prc->left;
        pos.cy = height;
        pos.flags = SWP_NOZORDER | SWP_NOACTIVATE;
        // Takes the header's strip off the caller's rectangle: 0,0,200,100 with a height of 20
        // yields a header of 200 by 20 and leaves the top at 20.
        layout->prc->top += height;
        return TRUE;
      }
      case HDM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || !Valid(wParam)) return FALSE;
        *r = ItemRect(static_cast<int>(wParam));
        return TRUE;
      }
      case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!info) return -1;
        info->iItem = HitTest(info->pt, &info->flags);
        return info->iItem;
      }
      case HDM_SETIMAGELIST:
        InvalidateRect(window, nullptr, TRUE);
        // The previous list goes back to the caller; the header destroys neither.
        return reinterpret_cast<LRESULT>(std::exchange(images_, reinterpret_cast<HIMAGELIST>(lParam)));
      case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
      case HDM_ORDERTOINDEX:
        return static_cast<LRESULT>(wParam);  // items keep their index order
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  std::vector<Item> items_;
  TextMeasure text_;
  HIMAGELIST images_ = nullptr;
  // The item held down or being resized, -1 when there is none.
  int pressed_ = -1;
  bool tracking_ = false;
  int trackX_ = 0;
  int trackWidth_ = 0;
};

}  // namespace

ControlClass HeaderClass() {
  // CS_DBLCLKS is what makes Windows send the double clicks ButtonDown handles, and the extra
  // bytes hold one pointer for the control's object.
  return {WC_HEADERW, &ControlProc<Header>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, static_cast<int>(sizeof(void*))};
}

}  // namespace plat::controls
