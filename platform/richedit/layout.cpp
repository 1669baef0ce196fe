// The layout of a rich-edit document: each paragraph measured in the real
// fonts of its runs and broken into lines at white space (or between Far
// East characters) to the width, with its indents, alignment, spacing and
// bullet or number.
#include <algorithm>
#include <climits>

#include "control.h"

namespace plat::richedit {

namespace {

constexpr int kDefaultTab = 720;  // twips between default tab stops
const wchar_t kDefaultFace[] = L"MS Shell Dlg";

// Far East text breaks between any two characters.
bool BreaksAnywhere(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

std::wstring Roman(int n, bool upper) {
  static const struct {
    int value;
    const wchar_t* text;
  } kDigits[] = {{1000, L"m"}, {900, L"cm"}, {500, L"d"}, {400, L"cd"}, {100, L"c"}, {90, L"xc"}, {50, L"l"},
                 {40, L"xl"},  {10, L"x"},   {9, L"ix"},  {5, L"v"},    {4, L"iv"},  {1, L"i"}};
  std::wstring out;
  for (const auto& d : kDigits)
    for (; n >= d.value && out.size() < 32; n -= d.value) out += d.text;
  if (upper)
    for (wchar_t& c : out) c = static_cast<wchar_t>(c - 32);
  return out;
}

std::wstring Letters(int n, bool upper) {
  std::wstring out;
  for (; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<wchar_t>((upper ? L'A' : L'a') + (n - 1) % 26));
  return out;
}

}  // namespace

FontCache::~FontCache() { Clear(); }

void FontCache::Clear() {
  for (auto& [key, f] : fonts_) DeleteObject(f.font);
  fonts_.clear();
}

const FontCache::Font& FontCache::Get(HDC dc, const CharFormat& format) {
  DWORD effects = format.effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
  if (format.effects & CFE_LINK) effects |= CFE_UNDERLINE;
  Key key{format.face, format.height, effects, format.charset, format.pitchFamily};
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1, TwipsToPixels(format.height, GetDeviceCaps(dc, LOGPIXELSY)));
  lf.lfWeight = (effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (effects & CFE_ITALIC) ? 1 : 0;
  lf.lfUnderline = (effects & CFE_UNDERLINE) ? 1 : 0;
  lf.lfStrikeOut = (effects & CFE_STRIKEOUT) ? 1 : 0;
  lf.lfCharSet = format.charset;
  lf.lfPitchAndFamily = format.pitchFamily;
  const std::wstring& face = format.face.empty() ? std::wstring(kDefaultFace) : format.face;
  face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  Font f;
  f.font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f.font);
  GetTextMetricsW(dc, &f.metrics);
  SelectObject(dc, old);
  return fonts_.emplace(key, f).first->second;
}

void Layout::Measure(HDC dc, const Document& doc, LONG first, LONG last, FontCache& fonts, std::vector<int>& out) {
  out.assign(static_cast<size_t>(last - first), 0);
  if (first >= last) return;
  const std::u16string& text = doc.Text();
  std::wstring chars;
  std::vector<size_t> unitOf;  // the unit each character starts at
  std::vector<int> dx;
  HGDIOBJ old = nullptr;
  for (size_t r = doc.RunAt(first); r < doc.RunCount() && doc.RunStart(r) < last; ++r) {
    const LONG a = std::max(first, doc.RunStart(r)), b = std::min(last, doc.RunEnd(r));
    chars.clear();
    unitOf.clear();
    for (LONG i = a; i < b; ++i) {
      unitOf.push_back(static_cast<size_t>(i - first));
      if (PairAt(text, static_cast<size_t>(i), static_cast<size_t>(b))) {
        chars += Joined(text, static_cast<size_t>(i));
        ++i;
      } else {
        chars += static_cast<wchar_t>(text[static_cast<size_t>(i)]);
      }
    }
    HGDIOBJ was = SelectObject(dc, fonts.Get(dc, doc.RunFormat(r)).font);
    if (!old) old = was;
    dx.resize(chars.size());
    SIZE size;
    GetTextExtentExPointW(dc, chars.data(), static_cast<int>(chars.size()), 0, nullptr, dx.data(), &size);
    for (size_t k = 0; k < chars.size(); ++k) out[unitOf[k]] = dx[k] - (k ? dx[k - 1] : 0);
  }
  if (old) SelectObject(dc, old);
}

int Layout::TabStop(const ParaFormat& format, int x) const {
  for (LONG t : format.tabs) {
    int px = TwipsToPixels(t, dpi_);
    if (px > x) return px;
  }
  const int step = std::max(1, TwipsToPixels(kDefaultTab, dpi_));
  return (x / step + 1) * step;
}

std::wstring Layout::BulletText(const ParaFormat& format, int number) {
  std::wstring n;
  switch (format.numbering) {
    case 0:
      return L"";
    case PFN_BULLET:
      return L"\x2022";
    case PFN_LCLETTER:
    case PFN_UCLETTER:
      n = Letters(number, format.numbering == PFN_UCLETTER);
      break;
    case PFN_LCROMAN:
    case PFN_UCROMAN:
      n = Roman(number, format.numbering == PFN_UCROMAN);
      break;
    default:
      n = std::to_wstring(number);
      break;
  }
  switch (format.numberingStyle & 0xFF00) {
    case PFNS_PARENS:
      return L"(" + n + L")";
    case PFNS_PERIOD:
      return n + L".";
    case PFNS_PLAIN:
      return n;
    default:
      return n + L")";
  }
}

void Layout::Build(HDC dc, const Document& doc, int width, FontCache& fonts) {
  lines_.clear();
  dpi_ = GetDeviceCaps(dc, LOGPIXELSY);
  width_ = 0;
  const bool wrap = width > 0;
  const std::u16string& text = doc.Text();
  std::vector<int> adv;
  int y = 0;
  int number = 0;
  WORD lastNumbering = 0;
  for (size_t p = 0; p < doc.ParagraphCount(); ++p) {
    const ParaFormat& pf = doc.ParagraphFormat(p);
    const LONG pstart = doc.ParagraphStart(p), pend = doc.ParagraphEnd(p);
    Measure(dc, doc, pstart, pend, fonts, adv);
    const int left = std::max(0, TwipsToPixels(pf.leftIndent, dpi_));
    const int firstStart = std::max(0, TwipsToPixels(pf.leftIndent + pf.firstIndent, dpi_));
    const int right = (wrap ? width : std::max(width, 0)) - TwipsToPixels(pf.rightIndent, dpi_);
    const int avail = wrap ? right : INT_MAX;
    // A number follows on from the paragraph before when both are numbered alike.
    number = pf.numbering && pf.numbering == lastNumbering ? number + 1 : std::max<int>(1, pf.numberingStart);
    lastNumbering = pf.numbering;
    int textStart = firstStart;
    if (pf.numbering) {
      const CharFormat& mark = doc.CharFormatAt(pend < doc.Length() ? pend : std::max<LONG>(pstart, pend - 1));
      HGDIOBJ old = SelectObject(dc, fonts.Get(dc, mark).font);
      std::wstring bullet = BulletText(pf, number) + L" ";
      SIZE size{};
      GetTextExtentPoint32W(dc, bullet.c_str(), static_cast<int>(bullet.size()), &size);
      SelectObject(dc, old);
      textStart =
          std::max({firstStart + static_cast<int>(size.cx), firstStart + TwipsToPixels(pf.numberingTab, dpi_), left});
    }
    y += TwipsToPixels(pf.spaceBefore, dpi_);
    LONG i = pstart;
    bool firstLine = true;
    for (;;) {
      Line line{};
      line.start = i;
      line.para = p;
      line.bulletX = firstLine && pf.numbering ? firstStart : -1;
      line.number = number;
      const int x0 = firstLine ? textStart : left;
      int x = x0;
      LONG breakAt = -1;
      bool hardBreak = false;
      for (; i < pend; ++i) {
        const char16_t c = text[static_cast<size_t>(i)];
        if (c == u'\v') {
          hardBreak = true;
          break;
        }
        if (BreaksAnywhere(c) && i > line.start) breakAt = i;
        const int w = c == u'\t' ? TabStop(pf, x) - x : adv[static_cast<size_t>(i - pstart)];
        if (x + w > avail && i > line.start && !IsSpace(c)) {
          if (breakAt > line.start) i = breakAt;
          break;
        }
        x += w;
        if (IsSpace(c) || c == u'-') breakAt = i + 1;
      }
      line.end = i;
      line.next = hardBreak ? i + 1 : i;
      // The text's width without the white space it ends in.
      int lineWidth = 0;
      x = x0;
      for (LONG k = line.start; k < line.end; ++k) {
        const char16_t c = text[static_cast<size_t>(k)];
        x += c == u'\t' ? TabStop(pf, x) - x : adv[static_cast<size_t>(k - pstart)];
        if (!IsSpace(c)) lineWidth = x - x0;
      }
      line.width = lineWidth;
      line.x = x0;
      if (wrap || width > 0) {
        const int room = right - x0 - lineWidth;
        if (pf.alignment == PFA_RIGHT && room > 0) line.x += room;
        if (pf.alignment == PFA_CENTER && room > 0) line.x += room / 2;
        // A justified paragraph fills every line but its last.
        if (pf.alignment == PFA_JUSTIFY && wrap && room > 0 && !hardBreak && line.next < pend) line.extra = room;
      }
      // The height of the tallest run it holds (of the mark when it holds none).
      int ascent = 0, descent = 0;
      auto take = [&](const CharFormat& cf) {
        const TEXTMETRICW& tm = fonts.Get(dc, cf).metrics;
        const int raise = TwipsToPixels(cf.offset, dpi_);
        ascent = std::max(ascent, static_cast<int>(tm.tmAscent) + std::max(0, raise));
        descent = std::max(descent, static_cast<int>(tm.tmDescent) + std::max(0, -raise));
      };
      if (doc.RunCount() == 0) take(doc.DefaultCharFormat());
      for (size_t r0 = doc.RunCount() ? doc.RunAt(line.start) : 0, r = r0;
           r < doc.RunCount() && (r == r0 || doc.RunStart(r) < line.end); ++r)
        take(doc.RunFormat(r));
      line.top = y;
      line.ascent = ascent;
      line.height = ascent + descent;
      y += line.height;
      width_ = std::max(width_, line.x + line.width);
      lines_.push_back(line);
      firstLine = false;
      i = line.next;
      if (!hardBreak && i >= pend) break;
    }
    y += TwipsToPixels(pf.spaceAfter, dpi_);
  }
  height_ = y;
}

size_t Layout::LineOf(LONG cp) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), cp, [](LONG v, const Line& l) { return v < l.start; });
  return it == lines_.begin() ? 0 : static_cast<size_t>(it - lines_.begin()) - 1;
}

size_t Layout::LineAtY(int y) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), y, [](int v, const Line& l) { return v < l.top; });
  return it == lines_.begin() ? 0 : static_cast<size_t>(it - lines_.begin()) - 1;
}

std::vector<int> Layout::Positions(HDC dc, const Document& doc, const Line& line, FontCache& fonts) const {
  std::vector<int> adv;
  Measure(dc, doc, line.start, line.end, fonts, adv);
  const ParaFormat& pf = doc.ParagraphFormat(line.para);
  const std::u16string& text = doc.Text();
  const size_t first = static_cast<size_t>(line.start);
  // The spaces before the line's last visible character share a justified line's extra room.
  size_t inner = adv.size(), spaces = 0;
  while (inner > 0 && IsSpace(text[first + inner - 1])) --inner;
  for (size_t k = 0; k < inner; ++k) spaces += text[first + k] == u' ';
  std::vector<int> pos(adv.size() + 1);
  int x = line.x;
  pos[0] = x;
  size_t space = 0;
  for (size_t k = 0; k < adv.size(); ++k) {
    const char16_t c = text[first + k];
    x += c == u'\t' ? TabStop(pf, x) - x : adv[k];
    if (c == u' ' && k < inner && line.extra > 0) {
      x += line.extra / static_cast<int>(spaces) + (space < static_cast<size_t>(line.extra) % spaces ? 1 : 0);
      ++space;
    }
    pos[k + 1] = x;
  }
  return pos;
}

}  // namespace plat::richedit
