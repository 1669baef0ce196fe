// What the rich-edit window classes share: the fonts of the runs, the layout
// of the document in lines, and the state of one control.
#pragma once

#include <compare>
#include <map>
#include <string>
#include <vector>

#include "plat/richedit.h"
#include "windows.h"

namespace plat::richedit {

// The GDI fonts of character formats, made once each.
class FontCache {
 public:
  struct Font {
    HFONT font = nullptr;
    TEXTMETRICW metrics{};
  };
  FontCache() = default;
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The font of a format at the DC's resolution; links are underlined.
  const Font& Get(HDC dc, const CharFormat& format);
  void Clear();

 private:
  struct Key {
    std::wstring face;
    LONG height;
    DWORD effects;
    BYTE charset;
    BYTE pitchFamily;
    auto operator<=>(const Key&) const = default;
  };
  std::map<Key, Font> fonts_;
};

// One line of the layout. Coordinates are pixels from the top left corner
// of the formatting rectangle, before scrolling.
struct Line {
  LONG start;  // the first character
  LONG end;    // after the last character shown (a mark or line break is not)
  LONG next;   // where the next line starts
  int top;
  int height;
  int ascent;
  int x;      // where its text starts
  int width;  // of its text without trailing white space
  int extra;  // pixels a justified line spreads over its inner spaces
  size_t para;
  int bulletX;  // where the paragraph's bullet or number goes; -1 for none
  int number;   // the paragraph's number in its list
};

class Layout {
 public:
  // Lays the document out at a width in pixels (0 or less: no wrapping).
  void Build(HDC dc, const Document& doc, int width, FontCache& fonts);
  const std::vector<Line>& Lines() const { return lines_; }
  int Height() const { return height_; }
  int Width() const { return width_; }
  // The line holding cp (the last line for the end of the text).
  size_t LineOf(LONG cp) const;
  // The line at a height (the first or last beyond the text).
  size_t LineAtY(int y) const;
  // The x of each character boundary of a line, from start to end.
  std::vector<int> Positions(HDC dc, const Document& doc, const Line& line, FontCache& fonts) const;
  // The bullet or number a line's paragraph shows ("" for none).
  static std::wstring BulletText(const ParaFormat& format, int number);

 private:
  // Advances of [first, last) in the fonts of their runs, one per UTF-16 unit
  // (the second unit of a surrogate pair has none).
  static void Measure(HDC dc, const Document& doc, LONG first, LONG last, FontCache& fonts, std::vector<int>& out);
  int TabStop(const ParaFormat& format, int x) const;

  std::vector<Line> lines_;
  int height_ = 0;
  int width_ = 0;
  int dpi_ = 96;
};

inline int TwipsToPixels(LONG twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// Surrogate pairs in the UTF-16 text: whether one starts at i (before end),
// the character it stands for, and whether cp falls between its halves.
inline bool PairAt(const std::u16string& text, size_t i, size_t end) {
  return i + 1 < end && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
}
inline wchar_t Joined(const std::u16string& text, size_t i) {
  return static_cast<wchar_t>(0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00));
}
inline bool InsidePair(const std::u16string& text, LONG cp) {
  return cp > 0 && PairAt(text, static_cast<size_t>(cp) - 1, text.size());
}

// One rich-edit window.
struct Control {
  HWND window = nullptr;
  bool version1 = false;  // "RICHEDIT": a paragraph mark counts as CR LF
  Editor editor;
  FontCache fonts;
  Layout layout;
  bool dirty = true;  // the layout is out of date
  DWORD eventMask = 0;
  bool autoUrl = false;
  std::vector<CHARRANGE> urls;  // detected, when autoUrl
  bool systemBack = true;
  COLORREF back = 0;
  bool rectSet = false;  // the formatting rectangle was set by EM_SETRECT
  RECT rect{};           // the formatting rectangle
  int leftMargin = 1;
  int rightMargin = 1;
  int scrollY = 0;  // pixels of the layout above the formatting rectangle
  HFONT font = nullptr;
  DWORD options = 0;  // ECO_* bits kept beside the style
  bool hideSelection = false;
  bool modified = false;
  bool selecting = false;    // the left button is down in the text
  LONG wrapWidth = 0;        // EM_SETTARGETDEVICE: 0 the window, 1 no wrapping, else twips
  int requestedHeight = -1;  // the content height last told by EN_REQUESTRESIZE
  CHARRANGE lastSelection{0, 0};
  SCROLLINFO scrollInfo{};  // what the scroll bar was told last

  // The layout, made anew when out of date.
  const Layout& Laid();
  void Changed() { dirty = true; }
  RECT FormatRect() const;
  bool Multiline() const;

  // Positions as callers count them (CR LF marks for the 1.0 class).
  LONG ToOuter(LONG cp) const;
  LONG ToInner(LONG cp) const;
  LONG OuterLength() const { return ToOuter(editor.Doc().Length()); }

  // The link under a character, with its range; false for none.
  bool LinkAt(LONG cp, CHARRANGE* range) const;
  // The character boundary nearest to a client point; the character under
  // it (-1 for none); the client point of a character (its top left corner).
  LONG CharFromPoint(POINT client);
  LONG CharUnder(POINT client);
  POINT PointOfChar(LONG cp);
  // Scrolls so that the caret is in view; true when it moved.
  bool ScrollToCaret();
  // Scrolls by lines (negative: up); returns the lines moved.
  int ScrollLines(int lines);
  void ScrollTo(int y);
  int FirstVisibleLine();
  // Tells the window's vertical scroll bar the text's height, the page and
  // the position (in pixels).
  void UpdateScrollBar();

  void Paint(HDC dc, const RECT& update);
};

}  // namespace plat::richedit
