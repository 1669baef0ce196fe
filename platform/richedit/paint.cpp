// A rich-edit control's geometry and painting: positions as callers count
// them, points and characters, scrolling by whole lines, links, and the
// text drawn run by run in its fonts and colours with the selection, the
// bullets and the caret.
#include <algorithm>
#include <set>

#include "control.h"

namespace plat::richedit {

namespace {

void Fill(HDC dc, const RECT& r, COLORREF color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

COLORREF TextColor(const CharFormat& f, bool link, bool enabled) {
  if (!enabled) return GetSysColor(COLOR_GRAYTEXT);
  if (!(f.effects & CFE_AUTOCOLOR)) return f.color;
  return GetSysColor(link ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT);
}

}  // namespace

bool Control::Multiline() const { return GetWindowLongW(window, GWL_STYLE) & ES_MULTILINE; }

RECT Control::FormatRect() const {
  if (rectSet) return rect;
  RECT r{0, 0, 0, 0};
  GetClientRect(window, &r);
  r.left += leftMargin;
  r.right = std::max(r.left, r.right - rightMargin);
  r.top = std::min<LONG>(r.bottom, 1);
  return r;
}

const Layout& Control::Laid() {
  // Showing or hiding the scroll bar changes the width: then once more.
  for (int pass = 0; dirty && pass < 3; ++pass) {
    HDC dc = GetDC(window);
    const RECT fr = FormatRect();
    int width = std::max<int>(1, fr.right - fr.left);
    if (wrapWidth == 1 || !Multiline()) width = 0;
    if (wrapWidth > 1) width = std::max(1, TwipsToPixels(wrapWidth, GetDeviceCaps(dc, LOGPIXELSY)));
    layout.Build(dc, editor.Doc(), width, fonts);
    ReleaseDC(window, dc);
    dirty = false;
    scrollY = std::min(scrollY, layout.Lines().back().top);
    UpdateScrollBar();
  }
  return layout;
}

void Control::UpdateScrollBar() {
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  if (!(style & WS_VSCROLL) && !scrollInfo.cbSize) return;
  const RECT fr = FormatRect();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((style & ES_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  si.nMax = std::max(0, layout.Height() - 1);
  si.nPage = static_cast<UINT>(std::max<LONG>(0, fr.bottom - fr.top));
  si.nPos = scrollY;
  if (si.fMask == scrollInfo.fMask && si.nMax == scrollInfo.nMax && si.nPage == scrollInfo.nPage &&
      si.nPos == scrollInfo.nPos)
    return;
  scrollInfo = si;
  // Showing or hiding the bar resizes the client area, which lays the text out again.
  SetScrollInfo(window, SB_VERT, &si, TRUE);
}

LONG Control::ToOuter(LONG cp) const {
  if (!version1 || cp <= 0) return cp;
  const Document& doc = editor.Doc();
  return std::min(cp, doc.Length()) + static_cast<LONG>(doc.ParagraphAt(std::min(cp, doc.Length())));
}

LONG Control::ToInner(LONG cp) const {
  if (!version1 || cp <= 0) return cp;
  const Document& doc = editor.Doc();
  // The last paragraph whose start, counted with the CR LF marks before it, is at or before cp.
  size_t lo = 0, hi = doc.ParagraphCount();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (doc.ParagraphStart(mid) + static_cast<LONG>(mid) <= cp)
      lo = mid;
    else
      hi = mid;
  }
  const LONG inner = cp - static_cast<LONG>(lo);
  // The LF of a mark stands after it.
  return std::min(inner, doc.ParagraphEnd(lo) + (lo + 1 < doc.ParagraphCount() ? 1 : 0));
}

bool Control::LinkAt(LONG cp, CHARRANGE* range) const {
  for (const CHARRANGE& u : urls) {
    if (u.cpMin > cp) break;
    if (cp < u.cpMax) {
      *range = u;
      return true;
    }
  }
  const Document& doc = editor.Doc();
  if (cp < 0 || cp >= doc.Length()) return false;
  size_t r = doc.RunAt(cp);
  const CharFormat& f = doc.RunFormat(r);
  if (!(f.effects & CFE_LINK)) return false;
  auto same = [&](size_t k) { return (doc.RunFormat(k).effects & CFE_LINK) && doc.RunFormat(k).link == f.link; };
  size_t first = r, last = r;
  while (first > 0 && same(first - 1)) --first;
  while (last + 1 < doc.RunCount() && same(last + 1)) ++last;
  *range = {doc.RunStart(first), doc.RunEnd(last)};
  return true;
}

LONG Control::CharFromPoint(POINT client) {
  const Layout& l = Laid();
  const RECT fr = FormatRect();
  const int y = client.y - fr.top + scrollY, x = client.x - fr.left;
  const Line& line = l.Lines()[l.LineAtY(y)];
  HDC dc = GetDC(window);
  const std::vector<int> pos = l.Positions(dc, editor.Doc(), line, fonts);
  ReleaseDC(window, dc);
  const auto& text = editor.Doc().Text();
  for (size_t k = 0; k + 1 < pos.size(); ++k) {
    if (x < (pos[k] + pos[k + 1]) / 2) {
      LONG cp = line.start + static_cast<LONG>(k);
      if (InsidePair(text, cp)) --cp;
      return cp;
    }
  }
  return line.end;
}

LONG Control::CharUnder(POINT client) {
  const Layout& l = Laid();
  const RECT fr = FormatRect();
  const int y = client.y - fr.top + scrollY, x = client.x - fr.left;
  const Line& line = l.Lines()[l.LineAtY(y)];
  if (y < line.top || y >= line.top + line.height) return -1;
  HDC dc = GetDC(window);
  const std::vector<int> pos = l.Positions(dc, editor.Doc(), line, fonts);
  ReleaseDC(window, dc);
  for (size_t k = 0; k + 1 < pos.size(); ++k)
    if (x >= pos[k] && x < pos[k + 1]) return line.start + static_cast<LONG>(k);
  return -1;
}

POINT Control::PointOfChar(LONG cp) {
  const Layout& l = Laid();
  const RECT fr = FormatRect();
  cp = std::clamp<LONG>(cp, 0, editor.Doc().Length());
  const Line& line = l.Lines()[l.LineOf(cp)];
  HDC dc = GetDC(window);
  const std::vector<int> pos = l.Positions(dc, editor.Doc(), line, fonts);
  ReleaseDC(window, dc);
  const size_t k = static_cast<size_t>(std::clamp<LONG>(cp - line.start, 0, static_cast<LONG>(pos.size()) - 1));
  return {fr.left + pos[k], fr.top + line.top - scrollY};
}

int Control::FirstVisibleLine() {
  const Layout& l = Laid();
  return static_cast<int>(l.LineAtY(scrollY));
}

void Control::ScrollTo(int y) {
  const Layout& l = Laid();
  const RECT fr = FormatRect();
  const int view = std::max<int>(1, fr.bottom - fr.top);
  // Whole lines only, and no further than shows the last line at the bottom.
  size_t last = l.LineAtY(std::max(0, l.Height() - view));
  if (l.Lines()[last].top < l.Height() - view && last + 1 < l.Lines().size()) ++last;
  const size_t k = std::min(l.LineAtY(std::max(0, y)), last);
  const int to = l.Height() > view ? l.Lines()[k].top : 0;
  if (to == scrollY) return;
  scrollY = to;
  UpdateScrollBar();
  InvalidateRect(window, nullptr, FALSE);
  if ((eventMask & ENM_SCROLL) && GetParent(window))
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), EN_VSCROLL),
                 reinterpret_cast<LPARAM>(window));
}

int Control::ScrollLines(int lines) {
  const Layout& l = Laid();
  const int before = FirstVisibleLine();
  const int target = std::clamp(before + lines, 0, static_cast<int>(l.Lines().size()) - 1);
  ScrollTo(l.Lines()[static_cast<size_t>(target)].top);
  return FirstVisibleLine() - before;
}

bool Control::ScrollToCaret() {
  const Layout& l = Laid();
  const RECT fr = FormatRect();
  const int view = std::max<int>(1, fr.bottom - fr.top);
  const Line& line = l.Lines()[l.LineOf(editor.Caret())];
  const int before = scrollY;
  if (line.top < scrollY) {
    ScrollTo(line.top);
  } else if (line.top + line.height > scrollY + view) {
    const int want = line.top + line.height - view;
    size_t k = l.LineAtY(want);
    if (l.Lines()[k].top < want && k + 1 < l.Lines().size()) ++k;
    ScrollTo(l.Lines()[k].top);
  }
  return scrollY != before;
}

void Control::Paint(HDC dc, const RECT& update) {
  const Layout& l = Laid();
  const Document& doc = editor.Doc();
  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  const RECT fr = FormatRect();
  const bool enabled = IsWindowEnabled(window);
  Fill(dc, client, systemBack ? GetSysColor(COLOR_WINDOW) : back);
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
  SetBkMode(dc, TRANSPARENT);
  const bool focused = GetFocus() == window;
  const bool showSelection = !hideSelection && (focused || (options & ECO_NOHIDESEL));
  const LONG selMin = showSelection ? editor.SelMin() : 0, selMax = showSelection ? editor.SelMax() : 0;
  const auto& text = doc.Text();
  HGDIOBJ oldFont = nullptr;
  auto useFont = [&](const CharFormat& f) -> const FontCache::Font& {
    const FontCache::Font& font = fonts.Get(dc, f);
    HGDIOBJ was = SelectObject(dc, font.font);
    if (!oldFont) oldFont = was;
    return font;
  };
  std::wstring chars;
  std::vector<INT> dx;
  for (size_t i = l.LineAtY(scrollY + std::max<int>(0, update.top - fr.top)); i < l.Lines().size(); ++i) {
    const Line& line = l.Lines()[i];
    const int top = fr.top + line.top - scrollY;
    if (top >= update.bottom || top >= fr.bottom) break;
    const int baseline = top + line.ascent;
    if (line.bulletX >= 0) {
      const ParaFormat& pf = doc.ParagraphFormat(line.para);
      const CharFormat& mark = doc.CharFormatAt(line.start);
      const FontCache::Font& font = useFont(mark);
      const std::wstring bullet = Layout::BulletText(pf, line.number);
      SetTextColor(dc, TextColor(mark, false, enabled));
      TextOutW(dc, fr.left + line.bulletX, baseline - font.metrics.tmAscent, bullet.c_str(),
               static_cast<int>(bullet.size()));
    }
    const std::vector<int> pos = l.Positions(dc, doc, line, fonts);
    auto px = [&](LONG cp) { return fr.left + pos[static_cast<size_t>(cp - line.start)]; };
    const LONG a = std::max(selMin, line.start), b = std::min(selMax, line.end);
    if (a < b) Fill(dc, {px(a), top, px(b), top + line.height}, GetSysColor(COLOR_HIGHLIGHT));
    // Where the look of the text changes: runs, links and the selection.
    std::set<LONG> cuts{line.start, line.end};
    for (LONG cut : {selMin, selMax})
      if (cut > line.start && cut < line.end) cuts.insert(cut);
    for (const CHARRANGE& u : urls)
      for (LONG cut : {u.cpMin, u.cpMax})
        if (cut > line.start && cut < line.end) cuts.insert(cut);
    if (line.end > line.start)
      for (size_t r = doc.RunAt(line.start); r < doc.RunCount() && doc.RunStart(r) < line.end; ++r)
        if (doc.RunStart(r) > line.start) cuts.insert(doc.RunStart(r));
    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
      const LONG s = *it, e = *std::next(it);
      CharFormat f = doc.CharFormatAt(s);
      CHARRANGE range;
      const bool link = (f.effects & CFE_LINK) || (!urls.empty() && LinkAt(s, &range));
      if (link) f.effects |= CFE_LINK;
      const bool selected = s >= a && s < b;
      if (!selected && !(f.effects & CFE_AUTOBACKCOLOR)) Fill(dc, {px(s), top, px(e), top + line.height}, f.backColor);
      const FontCache::Font& font = useFont(f);
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : TextColor(f, link, enabled));
      chars.clear();
      dx.clear();
      for (LONG k = s; k < e; ++k) {
        if (PairAt(text, static_cast<size_t>(k), static_cast<size_t>(e))) {
          chars += Joined(text, static_cast<size_t>(k));
          dx.push_back(px(k + 2) - px(k));
          ++k;
          continue;
        }
        const char16_t ch = text[static_cast<size_t>(k)];
        chars += ch == u'\t' ? L' ' : static_cast<wchar_t>(ch);
        dx.push_back(px(k + 1) - px(k));
      }
      const int raise = TwipsToPixels(f.offset, GetDeviceCaps(dc, LOGPIXELSY));
      ExtTextOutW(dc, px(s), baseline - raise - font.metrics.tmAscent, 0, nullptr, chars.data(),
                  static_cast<UINT>(chars.size()), dx.data());
    }
    if (focused && selMin == selMax && l.LineOf(editor.Caret()) == i) {
      const int x = px(std::clamp(editor.Caret(), line.start, line.end));
      Fill(dc, {x, top, x + 1, top + line.height}, GetSysColor(COLOR_WINDOWTEXT));
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  RestoreDC(dc, saved);
}

}  // namespace plat::richedit
