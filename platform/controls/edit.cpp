// The EDIT control: single and multi-line text with a selection, a caret,
// one level of undo, the clipboard, and the EM_* protocol. The text lives in
// the control (any length); the window record keeps a copy for other
// processes and the window tree (nothing for a password edit).
#include <algorithm>
#include <cmath>
#include <cwctype>
#include <string>
#include <vector>

#include "dialogs.h"
#include "plat/caret.h"
#include "plat/controls.h"
#include "plat/window.h"
#include "windows.h"

namespace plat::controls {
namespace {

// Limit of a single-line edit. WM_NCCREATE replaces it with kNoLimit when the style is multi-line.
constexpr int kDefaultLimit = 30000;
// The largest int less one, so a limit always fits the int that holds it.
constexpr int kNoLimit = 0x7FFFFFFE;

// One displayed line: its start and length, without its line break.
struct Line {
  // The text "ab\r\ncd" gives {0,2} and {4,2}: the two break characters belong to no line. Where a
  // long line is wrapped there is no such gap, and the next start is exactly start + length.
  int start;
  int length;
};

// What an undo goes back to.
struct Snapshot {
  // The selection is kept with the text because its positions are only valid for the text they
  // were taken from.
  std::wstring text;
  int anchor = 0;
  int caret = 0;
};

// A run of typing (or of deleting) is undone as one action.
enum class Run { None, Typing, Deleting };

// One per window, made at WM_NCCREATE and deleted at WM_NCDESTROY. anchor and caret are positions
// in text from 0 to its length, in either order. lines is derived from the text, the font, the
// style and the formatting rectangle, so a change to one of these needs a new Layout before lines
// is used again. Once laid out, lines has at least one entry, even for an empty text.
struct Edit {
  HWND w = nullptr;
  std::wstring text;
  int anchor = 0;  // the fixed end of the selection
  int caret = 0;   // the moving end, where the caret is
  // Bounds what Replace inserts; SetText takes a text of any length.
  int limit = kDefaultLimit;
  bool modified = false;
  wchar_t password = 0;
  HFONT font = nullptr;   // as given by WM_SETFONT; null: the GUI font
  HDC measure = nullptr;  // a memory DC with the font, for widths
  int lineHeight = 13;
  int aveChar = 6;
  int leftMargin = 1, rightMargin = 1;
  bool customRect = false;
  RECT rect{};        // the formatting rectangle when set by EM_SETRECT
  // An index into lines, not a pixel offset. It must stay below lines.size(), since Paint starts
  // there.
  int firstLine = 0;  // multi-line: the top visible line
  int xOffset = 0;    // pixels scrolled to the left
  std::vector<Line> lines;
  Snapshot undo;
  bool canUndo = false;
  // The kind of the last edit. Replace compares it with the new one to decide whether the undo
  // snapshot is kept.
  Run run = Run::None;
  bool focused = false;
  bool selecting = false;  // the left button is down in the control
};

// Null until WM_NCCREATE has stored the pointer and again after WM_NCDESTROY, so EditProc tests it
// before use.
Edit* Of(HWND w) { return reinterpret_cast<Edit*>(GetWindowLongPtrW(w, 0)); }
LONG Style(const Edit& e) { return GetWindowLongW(e.w, GWL_STYLE); }
bool Multi(const Edit& e) { return (Style(e) & ES_MULTILINE) != 0; }
bool ReadOnly(const Edit& e) { return (Style(e) & ES_READONLY) != 0; }
int Length(const Edit& e) { return static_cast<int>(e.text.size()); }
int SelMin(const Edit& e) { return std::min(e.anchor, e.caret); }
int SelMax(const Edit& e) { return std::max(e.anchor, e.caret); }
// A multi-line edit wraps its words unless it scrolls sideways.
bool Wraps(const Edit& e) { return Multi(e) && !(Style(e) & (ES_AUTOHSCROLL | WS_HSCROLL)); }

// What is drawn: the text, or the password character in its place.
std::wstring Shown(const Edit& e, int start, int count) {
  // The mask has as many characters as the text it hides, so a position in one is a position in
  // the other.
  if (e.password && !Multi(e)) return std::wstring(static_cast<size_t>(count), e.password);
  return e.text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// Measures what is shown rather than the text itself, so that in a password edit the caret and the
// mouse line up with the mask characters.
int Width(const Edit& e, int start, int count) {
  if (count <= 0) return 0;
  std::wstring s = Shown(e, start, count);
  SIZE size{};
  GetTextExtentPoint32W(e.measure, s.c_str(), static_cast<int>(s.size()), &size);
  return size.cx;
}

HGDIOBJ Drawn(const Edit& e) { return e.font ? static_cast<HGDIOBJ>(e.font) : GetStockObject(DEFAULT_GUI_FONT); }

// Lines wrap by the font's widths, so a caller that already has text must call Layout afterwards.
// Height and average width are kept at 1 or more because VisibleLines and CharAt divide by the
// line height.
void TakeFont(Edit& e, HFONT font) {
  e.font = font;
  SelectObject(e.measure, Drawn(e));
  TEXTMETRICW tm{};
  GetTextMetricsW(e.measure, &tm);
  e.lineHeight = std::max<int>(1, tm.tmHeight);
  e.aveChar = std::max<int>(1, tm.tmAveCharWidth);
}

RECT FormatRect(const Edit& e) {
  if (e.customRect) return e.rect;
  RECT r;
  GetClientRect(e.w, &r);
  r.left += e.leftMargin;
  r.right -= e.rightMargin;
  if (!Multi(e)) {
    int spare = (r.bottom - r.top) - e.lineHeight;  // one line, in the middle
    // With a client height of 20 and a line height of 13, 7 pixels are spare and the line starts 3
    // pixels down.
    if (spare > 0) r.top += spare / 2;
    r.bottom = r.top + e.lineHeight;
  }
  // Margins wider than the window leave an empty rectangle rather than an inverted one.
  if (r.right < r.left) r.right = r.left;
  return r;
}

int VisibleLines(const Edit& e) {
  RECT r = FormatRect(e);
  // Only whole lines count: 40 pixels at 13 a line give 3. The minimum of 1 keeps the page keys
  // moving in a very low window.
  return std::max(1, static_cast<int>((r.bottom - r.top) / e.lineHeight));
}

// Breaks the text into lines at its line breaks and, when it wraps, at the
// last space that lets a line fit the formatting rectangle.
void Layout(Edit& e) {
  e.lines.clear();
  // A single-line edit is still one entry, so the code that goes through lines needs no special
  // case for it.
  if (!Multi(e)) {
    e.lines.push_back({0, Length(e)});
    return;
  }
  RECT r = FormatRect(e);
  int room = std::max<int>(1, r.right - r.left);
  int at = 0, n = Length(e);
  while (true) {
    size_t br = e.text.find(L"\r\n", static_cast<size_t>(at));
    int end = br == std::wstring::npos ? n : static_cast<int>(br);
    int start = at;
    // A single remaining character is put on a line whether it fits or not, so the loop ends at
    // any width.
    while (Wraps(e) && end - start > 1) {
      std::wstring s = e.text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
      int fit = 0;
      SIZE size{};
      GetTextExtentExPointW(e.measure, s.c_str(), static_cast<int>(s.size()), room, &fit, nullptr, &size);
      if (fit >= end - start) break;
      // At least one character is taken, otherwise a room narrower than a character would never
      // advance. For "hello world" with 8 characters fitting, the search goes back from 8 to the
      // space at index 5 and cuts after it: {0,6}, then the rest from 6. With no space in reach
      // the word itself is split at the fitting width.
      int cut = std::max(1, fit);
      // Back to just after the last space within the part that fits.
      for (int i = start + cut; i > start; --i)
        if (e.text[static_cast<size_t>(i - 1)] == L' ') {
          cut = i - start;
          break;
        }
      // Spaces at the end of a line stay on it.
      while (start + cut < end && e.text[static_cast<size_t>(start + cut)] == L' ') ++cut;
      // The trailing spaces ran to the end, so the push after the loop takes all that is left as
      // one line.
      if (start + cut >= end) break;
      e.lines.push_back({start, cut});
      start += cut;
    }
    e.lines.push_back({start, end - start});
    if (br == std::wstring::npos) break;
    // Skips the two characters of the break. A text that ends in a break comes round once more and
    // gets an empty last line: "ab\r\n" gives {0,2} and {4,0}. A lone '\r' or '\n' is not a break
    // here.
    at = end + 2;
  }
}

// The last line that starts at or before the index. A position inside a line break therefore
// belongs to the line before it, and one where a wrapped line ends belongs to the line that
// follows.
int LineOf(const Edit& e, int index) {
  int line = 0;
  for (int i = 0; i < static_cast<int>(e.lines.size()); ++i)
    if (e.lines[static_cast<size_t>(i)].start <= index) line = i;
  return line;
}

// Where a line's text starts on screen (before the horizontal scroll).
int LineLeft(const Edit& e, int line) {
  RECT r = FormatRect(e);
  LONG style = Style(e);
  const Line& l = e.lines[static_cast<size_t>(line)];
  int room = static_cast<int>(r.right - r.left), width = Width(e, l.start, l.length);
  // Alignment applies only while the line is narrower than the room: with 100 pixels and a width
  // of 40, right alignment shifts it by 60 and centring by 30. A wider line starts at the left,
  // and the horizontal scroll does the rest.
  if ((style & ES_RIGHT) && width < room) return static_cast<int>(r.left) + room - width;
  if ((style & ES_CENTER) && width < room) return static_cast<int>(r.left) + (room - width) / 2;
  return static_cast<int>(r.left);
}

POINT PosOf(const Edit& e, int index) {
  int line = LineOf(e, index);
  const Line& l = e.lines[static_cast<size_t>(line)];
  // An index between '\r' and '\n' lies past the line's length and is drawn at the line's end.
  int col = std::min(index, l.start + l.length) - l.start;
  RECT r = FormatRect(e);
  // The result is in client coordinates and lies outside the formatting rectangle when the
  // position is scrolled out of view.
  return POINT{LineLeft(e, line) + Width(e, l.start, col) - e.xOffset,
               static_cast<LONG>(r.top) + (line - e.firstLine) * e.lineHeight};
}

// The reverse of PosOf: the position nearest to a point. Points outside the text go to the nearest
// line and the nearest end of it, which lets a drag continue beyond the control.
int CharAt(const Edit& e, POINT p) {
  RECT r = FormatRect(e);
  // floor, not integer division, because a point 5 pixels above the rectangle must give line -1
  // relative to the top one. Division would round to 0 and stay on the top line.
  int line = e.firstLine + static_cast<int>(std::floor((p.y - r.top) / static_cast<double>(e.lineHeight)));
  line = std::clamp(line, 0, static_cast<int>(e.lines.size()) - 1);
  const Line& l = e.lines[static_cast<size_t>(line)];
  int x = p.x + e.xOffset - LineLeft(e, line);
  int best = 0, bestDistance = std::abs(x);
  // Each column's offset is measured from the line's start, and the closest boundary wins, so a
  // click on the right half of a character lands after it. On a tie the earlier column stays.
  for (int col = 1; col <= l.length; ++col) {
    int d = std::abs(Width(e, l.start, col) - x);
    if (d < bestDistance) best = col, bestDistance = d;
  }
  return l.start + best;
}

void PlaceCaret(const Edit& e) {
  // The system has one caret for the thread's windows, so without the focus it may belong to
  // another control.
  if (!e.focused) return;
  POINT p = PosOf(e, e.caret);
  SetCaretPos(p.x, p.y);
}

// Scrolls so that the caret is in view; true when anything moved.
bool ScrollToCaret(Edit& e) {
  // Works from lines, so the text must have been laid out before. It moves only the scroll
  // position; redrawing is left to the caller.
  RECT r = FormatRect(e);
  int oldFirst = e.firstLine, oldX = e.xOffset;
  if (Multi(e)) {
    int line = LineOf(e, e.caret), visible = VisibleLines(e);
    if (line < e.firstLine) e.firstLine = line;
    if (line >= e.firstLine + visible) e.firstLine = line - visible + 1;
  }
  if (!Wraps(e)) {
    POINT p = PosOf(e, e.caret);
    int room = static_cast<int>(r.right - r.left);
    // A third of the room is added so that the next characters do not each cause a scroll. With
    // the right edge at 100, a room of 99 and the caret at 105, the offset grows by 5 + 1 + 33 =
    // 39 and the caret lands at 66.
    if (p.x < r.left) e.xOffset -= static_cast<int>(r.left) - p.x + room / 3;
    if (p.x >= r.right) e.xOffset += p.x - static_cast<int>(r.right) + 1 + room / 3;
    e.xOffset = std::max(0, e.xOffset);
  }
  return e.firstLine != oldFirst || e.xOffset != oldX;
}

// The window's scroll bars show the lines in view and the sideways scroll.
void UpdateScrollBars(const Edit& e) {
  LONG style = Style(e);
  if (style & WS_VSCROLL) {
    SCROLLINFO si{sizeof si,
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  std::max(0, static_cast<int>(e.lines.size()) - 1),
                  static_cast<UINT>(VisibleLines(e)),
                  e.firstLine,
                  0};
    SetScrollInfo(e.w, SB_VERT, &si, TRUE);
  }
  if (style & WS_HSCROLL) {
    // The sideways range is the widest line of the whole text, so each update measures every line
    // when the edit has this bar.
    int widest = 0;
    for (const Line& l : e.lines) widest = std::max(widest, Width(e, l.start, l.length));
    RECT r = FormatRect(e);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, widest, static_cast<UINT>(r.right - r.left), e.xOffset,
                  0};
    SetScrollInfo(e.w, SB_HORZ, &si, TRUE);
  }
}

void Redraw(const Edit& e) {
  InvalidateRect(e.w, nullptr, TRUE);
  UpdateScrollBars(e);
}

// The record's copy of the text, for the window tree and other processes.
void Publish(const Edit& e) {
  // Follows the same test as Shown: what is masked on screen is published as empty text.
  std::wstring copy = e.password && !Multi(e) ? std::wstring() : e.text;
  // Goes straight to the default procedure. Setting the window's text in the usual way would
  // arrive here as WM_SETTEXT, and SetText would call Publish again.
  DefWindowProcW(e.w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

// The common way to change the selection. Positions out of range are clamped, so callers may pass
// caret - 1 at the start of the text. Ending the run here makes typing after a caret move an undo
// step of its own.
void Select(Edit& e, int anchor, int caret) {
  e.anchor = std::clamp(anchor, 0, Length(e));
  e.caret = std::clamp(caret, 0, Length(e));
  e.run = Run::None;
  ScrollToCaret(e);
  PlaceCaret(e);
  Redraw(e);
}

// Judges the text after the change, so Replace calls Layout first. A style with automatic
// scrolling in the edit's main direction always fits; otherwise a single line is held to the width
// and a multi-line edit to the visible lines.
bool Fits(const Edit& e) {
  LONG style = Style(e);
  if (!Multi(e)) {
    if (style & ES_AUTOHSCROLL) return true;
    RECT r = FormatRect(e);
    return Width(e, 0, Length(e)) <= r.right - r.left;
  }
  return (style & ES_AUTOVSCROLL) || static_cast<int>(e.lines.size()) <= VisibleLines(e);
}

// Applied to typed and pasted characters. Text set by WM_SETTEXT or EM_REPLACESEL goes in as
// given.
std::wstring Cased(const Edit& e, std::wstring s) {
  LONG style = Style(e);
  if (style & ES_UPPERCASE) std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towupper(c); });
  if (style & ES_LOWERCASE) std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
  return s;
}

// Replaces the selection; false when nothing changed. The text limit and,
// without automatic scrolling, the room in the control bound what goes in:
// the rest is refused with EN_MAXTEXT.
bool Replace(Edit& e, std::wstring s, bool undoable, Run run = Run::None) {
  if (!Multi(e))
    s.erase(std::remove_if(s.begin(), s.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }), s.end());
  int from = SelMin(e), to = SelMax(e);
  // The selection's characters make room for new ones: with a limit of 10, a length of 8 and 3
  // selected, 5 may go in. The room is negative when SetText has put in more than the limit, hence
  // the floor of 0 below.
  long long room = static_cast<long long>(e.limit) - (Length(e) - (to - from));
  bool cut = false;
  if (static_cast<long long>(s.size()) > room) {
    s.resize(static_cast<size_t>(std::max(0LL, room)));
    cut = true;
  }
  // Nothing to insert and nothing to remove, so no undo step and no change notification. A full
  // control still reports the refused characters.
  if (s.empty() && from == to) {
    if (cut) NotifyParent(e.w, EN_MAXTEXT);
    return false;
  }
  Snapshot before{e.text, e.anchor, e.caret};
  e.text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), s);
  Layout(e);
  // Unlike the limit, which lets in the part that fits, this refuses the whole insertion. The
  // anchor and caret have not been moved yet, so restoring the text and its lines is enough.
  if (!Fits(e)) {
    e.text = before.text;
    Layout(e);
    NotifyParent(e.w, EN_MAXTEXT);
    return false;
  }
  // Within a run the first snapshot stays. Typing "abc" makes three calls, but only the first
  // stores the state before it, so one undo removes all three letters. Run::None never continues a
  // run.
  if (undoable && !(run != Run::None && run == e.run)) {
    e.undo = std::move(before);
    e.canUndo = true;
  }
  e.anchor = e.caret = from + static_cast<int>(s.size());
  e.run = run;
  e.modified = true;
  bool scrolled = ScrollToCaret(e);
  // Published before the parent is notified, so a handler that reads the window's copy finds the
  // new text.
  Publish(e);
  NotifyParent(e.w, EN_UPDATE);
  Redraw(e);
  PlaceCaret(e);
  NotifyParent(e.w, EN_CHANGE);
  if (scrolled) Redraw(e);
  if (cut) NotifyParent(e.w, EN_MAXTEXT);
  return true;
}

void SetText(Edit& e, const wchar_t* text) {
  // Replaces everything without regard to the limit or the room, and the undo state is dropped
  // because its snapshot belongs to the old text.
  e.text = text ? text : L"";
  e.anchor = e.caret = 0;
  e.firstLine = e.xOffset = 0;
  e.modified = false;
  e.canUndo = false;
  e.run = Run::None;
  Layout(e);
  Publish(e);
  PlaceCaret(e);
  Redraw(e);
  NotifyParent(e.w, EN_UPDATE);
  // As on Windows, a multi-line edit sends no EN_CHANGE for WM_SETTEXT.
  if (!Multi(e)) NotifyParent(e.w, EN_CHANGE);
}

bool Undo(Edit& e) {
  if (!e.canUndo) return false;
  // Undo swaps the current state with the stored one, so canUndo stays true and a second call
  // brings the text back.
  Snapshot now{e.text, e.anchor, e.caret};
  e.text = e.undo.text;
  e.anchor = e.undo.anchor;
  e.caret = e.undo.caret;
  e.undo = std::move(now);  // an undo undone is a redo
  // The next character typed must store a fresh snapshot instead of continuing the run that was
  // just undone.
  e.run = Run::None;
  e.modified = true;
  Layout(e);
  ScrollToCaret(e);
  Publish(e);
  NotifyParent(e.w, EN_UPDATE);
  Redraw(e);
  PlaceCaret(e);
  NotifyParent(e.w, EN_CHANGE);
  return true;
}

void Copy(const Edit& e) {
  if (e.password || SelMin(e) == SelMax(e)) return;  // a password is never copied
  plat::PutClipboardText(e.w,
                         e.text.substr(static_cast<size_t>(SelMin(e)), static_cast<size_t>(SelMax(e) - SelMin(e))));
}

void Paste(Edit& e) {
  std::wstring s;
  if (ReadOnly(e) || !plat::TakeClipboardText(e.w, s)) return;
  // Passed without a run, so each paste is undone by itself.
  if (!s.empty()) Replace(e, Cased(e, s), true);
}

void Delete(Edit& e, bool forward) {
  if (ReadOnly(e)) return;
  // With no selection, the neighbouring character is selected first and Replace then removes it
  // like any other selection. A line break counts as one: in "ab\r\ncd", Backspace at 4 selects 2
  // to 4, and Delete at 2 does the same, so no half of a break is left behind.
  if (SelMin(e) == SelMax(e)) {
    int at = e.caret;
    auto breakAt = [&](int i) {
      return i >= 0 && i + 1 < Length(e) && e.text.compare(static_cast<size_t>(i), 2, L"\r\n") == 0;
    };
    if (forward) {
      if (at >= Length(e)) return;
      e.caret = at + (breakAt(at) ? 2 : 1);
    } else {
      if (at <= 0) return;
      e.anchor = at - (breakAt(at - 2) ? 2 : 1);
    }
  }
  Replace(e, L"", true, Run::Deleting);
}

// Only blanks and line breaks separate words; punctuation counts as part of a word.
bool IsWordChar(wchar_t c) { return c != L' ' && c != L'\t' && c != L'\r' && c != L'\n'; }

// Skips blanks and then the word before them: in "one two", 7 goes to 4 and 4 goes to 0.
int WordLeft(const Edit& e, int at) {
  while (at > 0 && !IsWordChar(e.text[static_cast<size_t>(at - 1)])) --at;
  while (at > 0 && IsWordChar(e.text[static_cast<size_t>(at - 1)])) --at;
  return at;
}

// Goes to the start of the next word, past the blanks after the current one: in "one two", 0 goes
// to 4.
int WordRight(const Edit& e, int at) {
  int n = Length(e);
  while (at < n && IsWordChar(e.text[static_cast<size_t>(at)])) ++at;
  while (at < n && !IsWordChar(e.text[static_cast<size_t>(at)])) ++at;
  return at;
}

// Extending keeps the anchor and moves only the caret; otherwise both ends land on the new
// position.
void MoveCaret(Edit& e, int to, bool extend) { Select(e, extend ? e.anchor : to, to); }

void KeyDown(Edit& e, UINT vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  int line = LineOf(e, e.caret);
  const Line& l = e.lines[static_cast<size_t>(line)];
  bool collapsed = SelMin(e) == SelMax(e);
  switch (vk) {
    case VK_LEFT:
      // An arrow without Shift drops a selection by going to its edge on that side, not one
      // character beyond the caret.
      if (!shift && !collapsed && !ctrl) return MoveCaret(e, SelMin(e), false);
      if (ctrl) return MoveCaret(e, WordLeft(e, e.caret), shift);
      return MoveCaret(
          e,
          e.caret >= 2 && e.text.compare(static_cast<size_t>(e.caret - 2), 2, L"\r\n") == 0 ? e.caret - 2 : e.caret - 1,
          shift);
    case VK_RIGHT:
      if (!shift && !collapsed && !ctrl) return MoveCaret(e, SelMax(e), false);
      if (ctrl) return MoveCaret(e, WordRight(e, e.caret), shift);
      // Steps over a whole line break. The caret may be at the end of the text, where compare
      // accepts the position and finds nothing, and Select clamps the extra step.
      return MoveCaret(e, e.text.compare(static_cast<size_t>(e.caret), 2, L"\r\n") == 0 ? e.caret + 2 : e.caret + 1,
                       shift);
    case VK_HOME:
      return MoveCaret(e, ctrl ? 0 : l.start, shift);
    case VK_END:
      return MoveCaret(e, ctrl ? Length(e) : l.start + l.length, shift);
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      // With a single line, up and down act as left and right.
      if (!Multi(e)) return KeyDown(e, vk == VK_UP || vk == VK_PRIOR ? VK_LEFT : VK_RIGHT);
      int step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -VisibleLines(e) : VisibleLines(e);
      int target = std::clamp(line + step, 0, static_cast<int>(e.lines.size()) - 1);
      POINT p = PosOf(e, e.caret);
      RECT r = FormatRect(e);
      p.y = static_cast<LONG>(r.top) + (target - e.firstLine) * e.lineHeight;
      return MoveCaret(e, CharAt(e, p), shift);
    }
    case VK_DELETE:
      // Sent as a message so that the key gets the same checks as WM_CUT.
      if (shift) return void(SendMessageW(e.w, WM_CUT, 0, 0));
      return Delete(e, true);
    case VK_INSERT:
      if (ctrl) SendMessageW(e.w, WM_COPY, 0, 0);
      if (shift) SendMessageW(e.w, WM_PASTE, 0, 0);
      return;
    default:
      return;
  }
}

void Char(Edit& e, wchar_t c) {
  // Ctrl with a letter arrives as a control character. Selecting all and copying come before the
  // read-only test below, so they work in a read-only edit too.
  switch (c) {
    case 0x01:  // Ctrl+A
      return Select(e, 0, Length(e));
    case 0x03:  // Ctrl+C
      return Copy(e);
    case 0x16:  // Ctrl+V
      return Paste(e);
    case 0x18:  // Ctrl+X
      return void(SendMessageW(e.w, WM_CUT, 0, 0));
    case 0x1A:  // Ctrl+Z
      return void(Undo(e));
    case 0x08:
      return Delete(e, false);
    default:
      break;
  }
  if (ReadOnly(e)) return;
  if (c == L'\r' || c == L'\n') {
    // Both characters go in because Layout breaks lines only at the pair. In a single-line edit
    // Enter inserts nothing.
    if (Multi(e)) Replace(e, L"\r\n", true, Run::Typing);
    return;
  }
  if (c == L'\t' && Multi(e)) {
    Replace(e, L"\t", true, Run::Typing);
    return;
  }
  // Control characters that have no meaning above are dropped rather than inserted.
  if (c < 0x20 || c == 0x7F) return;
  // Filters typing only; pasted text is not held to digits.
  if ((Style(e) & ES_NUMBER) && !(c >= L'0' && c <= L'9')) return;  // refused, without the balloon
  Replace(e, Cased(e, std::wstring(1, c)), true, Run::Typing);
}

// Moves the view and leaves the caret's position in the text alone, so the caret may go out of
// sight. The last line may be scrolled up to the top.
void Scroll(Edit& e, int lines, int pixels) {
  int oldFirst = e.firstLine, oldX = e.xOffset;
  e.firstLine = std::clamp(e.firstLine + lines, 0, std::max(0, static_cast<int>(e.lines.size()) - 1));
  if (!Wraps(e)) e.xOffset = std::max(0, e.xOffset + pixels);
  if (oldFirst == e.firstLine && oldX == e.xOffset) return;
  PlaceCaret(e);
  Redraw(e);
}

void ScrollBarMessage(Edit& e, UINT message, WPARAM wParam) {
  bool vertical = message == WM_VSCROLL;
  int page = vertical ? VisibleLines(e) : (FormatRect(e).right - FormatRect(e).left);
  int unit = vertical ? 1 : e.aveChar;
  int delta = 0;
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      delta = -unit;
      break;
    case SB_LINEDOWN:
      delta = unit;
      break;
    case SB_PAGEUP:
      delta = -page;
      break;
    case SB_PAGEDOWN:
      delta = page;
      break;
    case SB_TOP:
      delta = vertical ? -e.firstLine : -e.xOffset;
      break;
    case SB_BOTTOM:
      // One more than the last index, which Scroll clamps to the last line.
      delta = vertical ? static_cast<int>(e.lines.size()) : 0;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The thumb gives an absolute position, turned here into a distance from the current one
      // because Scroll takes distances.
      delta = static_cast<int>(HIWORD(wParam)) - (vertical ? e.firstLine : e.xOffset);
      break;
    default:
      return;
  }
  NotifyParent(e.w, vertical ? EN_VSCROLL : EN_HSCROLL);
  if (vertical)
    Scroll(e, delta, 0);
  else
    Scroll(e, 0, delta);
}

void Paint(Edit& e) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(e.w, &ps);
  if (!dc) return;
  bool disabled = !IsWindowEnabled(e.w);
  // A disabled or read-only edit is painted as a static control, with the button face colour and
  // the parent asked by WM_CTLCOLORSTATIC.
  bool plain = disabled || ReadOnly(e);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(plain ? COLOR_BTNFACE : COLOR_WINDOW));
  HBRUSH brush = nullptr;
  // The default colours are set in the DC before the parent is asked, so its handler can replace
  // them. They are read back further down for the unselected text, after the handler has run.
  if (HWND parent = GetParent(e.w))
    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                  reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e.w)));
  if (!brush) brush = GetSysColorBrush(plain ? COLOR_BTNFACE : COLOR_WINDOW);
  RECT client;
  GetClientRect(e.w, &client);
  FillRect(dc, &client, brush);
  HGDIOBJ oldFont = SelectObject(dc, Drawn(e));
  RECT r = FormatRect(e);
  // Keeps long or scrolled lines out of the margins. The clip is undone before the caret is drawn.
  SaveDC(dc);
  IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
  bool showSelection = e.focused || (Style(e) & ES_NOHIDESEL);
  int from = SelMin(e), to = SelMax(e);
  COLORREF text = GetTextColor(dc), back = GetBkColor(dc);
  // One line more than the whole ones in view, for the line cut off at the bottom edge.
  int last = std::min<int>(static_cast<int>(e.lines.size()), e.firstLine + VisibleLines(e) + 1);
  for (int i = e.firstLine; i < last; ++i) {
    const Line& l = e.lines[static_cast<size_t>(i)];
    int y = static_cast<int>(r.top) + (i - e.firstLine) * e.lineHeight;
    int x = LineLeft(e, i) - e.xOffset;
    // Three parts: before the selection, the selection, after it.
    int cuts[4] = {l.start, std::clamp(from, l.start, l.start + l.length), std::clamp(to, l.start, l.start + l.length),
                   l.start + l.length};
    // For a line {4,6} and a selection from 6 to 20, the cuts are 4, 6, 10, 10: two plain
    // characters, four selected and an empty last part. With no selection to show, the first part
    // becomes the whole line.
    if (!showSelection || from == to) cuts[1] = cuts[2] = cuts[3];
    for (int part = 0; part < 3; ++part) {
      int count = cuts[part + 1] - cuts[part];
      if (count <= 0) continue;
      bool selected = part == 1;
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
      SetBkColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHT) : back);
      std::wstring s = Shown(e, cuts[part], count);
      // Each part is placed by the width of the text before it on the line, the same measure that
      // places the caret.
      TextOutW(dc, x + Width(e, l.start, cuts[part] - l.start), y, s.c_str(), static_cast<int>(s.size()));
    }
  }
  RestoreDC(dc, -1);
  RECT caret;
  // The caret is drawn by inverting, so it must come last, over the finished text.
  if (plat::VisibleCaret(e.w, &caret)) InvertRect(dc, &caret);
  SelectObject(dc, oldFont);
  EndPaint(e.w, &ps);
}

LRESULT CopyOut(const std::wstring& s, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<wchar_t*>(buffer);
  if (!out || size == 0) return 0;
  // The size includes the terminator: with a size of 4, "hello" is copied as "hel" and the result
  // is 3.
  size_t n = std::min(s.size(), static_cast<size_t>(size) - 1);
  std::copy_n(s.begin(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT CALLBACK EditProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Edit* e = Of(w);
  // The state is made at this message so that those which follow during creation find it. The DC
  // must exist before TakeFont selects a font into it.
  if (message == WM_NCCREATE) {
    e = new Edit;
    e->w = w;
    e->measure = CreateCompatibleDC(nullptr);
    SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(e));
    TakeFont(*e, nullptr);
    LONG style = GetWindowLongW(w, GWL_STYLE);
    if (style & ES_PASSWORD) e->password = L'*';
    if (style & ES_MULTILINE) e->limit = kNoLimit;
    return DefWindowProcW(w, message, wParam, lParam);
  }
  // Messages can arrive before WM_NCCREATE or after the state is deleted; they get the default
  // treatment.
  if (!e) return DefWindowProcW(w, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // The name may be a resource number instead of a string pointer, which must not be read as
      // text. The first text is stored without SetText, so the parent gets no notifications during
      // creation.
      e->text = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : L"";
      Layout(*e);
      Publish(*e);
      return 0;
    }
    case WM_NCDESTROY: {
      if (e->focused) DestroyCaret();
      DeleteDC(e->measure);
      delete e;
      // Cleared so that a later message does not reach the deleted state.
      SetWindowLongPtrW(w, 0, 0);
      return DefWindowProcW(w, message, wParam, lParam);
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* msg = reinterpret_cast<const MSG*>(lParam);
      // Only the Enter key itself is claimed, and only with ES_WANTRETURN. Otherwise the dialog
      // keeps it for its default button.
      if (Multi(*e) && (Style(*e) & ES_WANTRETURN) && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT:
      SetText(*e, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_GETTEXT:
      // Answered from the control's own text, since the published copy is empty for a password
      // edit.
      return CopyOut(e->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return Length(*e);
    case WM_SETFONT:
      TakeFont(*e, reinterpret_cast<HFONT>(wParam));
      Layout(*e);
      PlaceCaret(*e);
      if (LOWORD(lParam)) Redraw(*e);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(e->font);
    case WM_SIZE:
    case WM_STYLECHANGED:
      Layout(*e);
      // A wider window can wrap into fewer lines, which would leave the top line past the end.
      e->firstLine = std::min(e->firstLine, static_cast<int>(e->lines.size()) - 1);
      PlaceCaret(*e);
      Redraw(*e);
      return 0;
    case WM_ENABLE:
      Redraw(*e);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills the background
    case WM_PAINT:
      Paint(*e);
      return 0;
    case WM_SETFOCUS:
      // Set before PlaceCaret, which does nothing without it. A new caret is hidden until
      // ShowCaret.
      e->focused = true;
      CreateCaret(w, nullptr, 1, e->lineHeight);
      PlaceCaret(*e);
      ShowCaret(w);
      Redraw(*e);
      NotifyParent(e->w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focused = false;
      // Typing after the focus returns starts a new undo step.
      e->run = Run::None;
      DestroyCaret();
      Redraw(*e);
      NotifyParent(e->w, EN_KILLFOCUS);
      return 0;
    case WM_CHAR:
      Char(*e, static_cast<wchar_t>(wParam));
      return 0;
    case WM_KEYDOWN:
      KeyDown(*e, static_cast<UINT>(wParam));
      return 0;
    case WM_LBUTTONDOWN: {
      // The focus comes first so that the caret exists when Select places it. The capture then
      // brings in mouse moves from outside the window.
      if (GetFocus() != w) SetFocus(w);
      SetCapture(w);
      e->selecting = true;
      int at = CharAt(*e, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
      Select(*e, (wParam & MK_SHIFT) ? e->anchor : at, at);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      int at = CharAt(*e, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
      // Grows from the clicked position in both directions to the nearest blanks: a double click
      // within "one" of "one two" selects 0 to 3.
      int start = at, end = at;
      while (start > 0 && IsWordChar(e->text[static_cast<size_t>(start - 1)])) --start;
      while (end < Length(*e) && IsWordChar(e->text[static_cast<size_t>(end)])) ++end;
      Select(*e, start, end);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e->selecting && GetCapture() == w) {
        // The casts to SHORT keep the sign, as a captured mouse has negative coordinates to the
        // left of or above the window.
        int at = CharAt(*e, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        // Skips the redraw for moves that stay at the same position.
        if (at != e->caret) Select(*e, e->anchor, at);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e->selecting) {
        // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED to this window.
        e->selecting = false;
        if (GetCapture() == w) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      e->selecting = false;
      return 0;
    case WM_MOUSEWHEEL:
      if (Multi(*e)) {
        NotifyParent(e->w, EN_VSCROLL);
        // One notch is 120 and moves three lines; turning away from the user is positive and
        // scrolls up. Multiplying first keeps small steps: 40 gives one line, where dividing first
        // would give none.
        Scroll(*e, -3 * static_cast<SHORT>(HIWORD(wParam)) / 120, 0);
      }
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      ScrollBarMessage(*e, message, wParam);
      return 0;
    case WM_CUT:
      // The password must be tested here as well: Copy would put nothing on the clipboard, and the
      // text would still be deleted.
      if (!ReadOnly(*e) && !e->password && SelMin(*e) != SelMax(*e)) {
        Copy(*e);
        Replace(*e, L"", true);
      }
      return 0;
    case WM_COPY:
      Copy(*e);
      return 0;
    case WM_PASTE:
      Paste(*e);
      return 0;
    case WM_CLEAR:
      if (!ReadOnly(*e) && SelMin(*e) != SelMax(*e)) Replace(*e, L"", true);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      return Undo(*e) ? TRUE : FALSE;
    case EM_CANUNDO:
      return e->canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      e->canUndo = false;
      e->run = Run::None;
      return 0;
    case EM_GETSEL: {
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelMin(*e));
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelMax(*e));
      int from = SelMin(*e), to = SelMax(*e);
      // The packed result has 16 bits for each end, so larger positions return -1. The pointers
      // receive the full values.
      return from > 0xFFFF || to > 0xFFFF ? -1 : MAKELONG(from, to);
    }
    case EM_SETSEL: {
      int from = static_cast<int>(wParam), to = static_cast<int>(lParam);
      if (from == -1) {
        Select(*e, e->caret, e->caret);  // deselects
        return 0;
      }
      // An end of -1 means the end of the text, so 0 and -1 select everything. The start becomes
      // the anchor and the end the caret, even when the start is the larger.
      if (to == -1 || to > Length(*e)) to = Length(*e);
      if (from < -1 || from > Length(*e)) from = Length(*e);
      if (to < 0) to = Length(*e);
      Select(*e, from, to);
      return 0;
    }
    case EM_REPLACESEL:
      Replace(*e, reinterpret_cast<LPCWSTR>(lParam) ? reinterpret_cast<LPCWSTR>(lParam) : L"", wParam != 0);
      return 0;
    case EM_SETREADONLY: {
      LONG style = GetWindowLongW(w, GWL_STYLE);
      // ReadOnly looks at the window style on each call, so the style bit is the only state to
      // change.
      SetWindowLongW(w, GWL_STYLE, wParam ? style | ES_READONLY : style & ~static_cast<LONG>(ES_READONLY));
      Redraw(*e);
      return TRUE;
    }
    case EM_LIMITTEXT:
      // Compared before the cast, since a larger value would not fit an int.
      e->limit = wParam == 0 || wParam > static_cast<WPARAM>(kNoLimit) ? kNoLimit : static_cast<int>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return e->limit;
    case EM_SETPASSWORDCHAR: {
      e->password = static_cast<wchar_t>(wParam);
      LONG style = GetWindowLongW(w, GWL_STYLE);
      SetWindowLongW(w, GWL_STYLE, wParam ? style | ES_PASSWORD : style & ~static_cast<LONG>(ES_PASSWORD));
      // Whether the copy holds the text or stays empty depends on the password character, so it is
      // published again.
      Publish(*e);
      PlaceCaret(*e);
      Redraw(*e);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return e->password;
    case EM_SCROLLCARET:
      if (ScrollToCaret(*e)) Redraw(*e);
      PlaceCaret(*e);
      return TRUE;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(e->lines.size());
    case EM_LINESCROLL:
      if (!Multi(*e)) return FALSE;
      // lParam counts lines and wParam characters, which the average width turns into pixels.
      Scroll(*e, static_cast<int>(lParam), static_cast<int>(wParam) * e->aveChar);
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      if (Multi(*e)) return e->firstLine;
      // For a single line the answer is the first character in view, found at the left edge of the
      // formatting rectangle.
      return CharAt(*e, POINT{FormatRect(*e).left, FormatRect(*e).top});
    case EM_LINEINDEX: {
      int line = static_cast<int>(wParam);
      if (line == -1) line = LineOf(*e, e->caret);
      if (line < 0 || line >= static_cast<int>(e->lines.size())) return -1;
      return e->lines[static_cast<size_t>(line)].start;
    }
    case EM_LINELENGTH: {
      int index = static_cast<int>(wParam);
      if (index == -1) {
        // The characters not selected on the lines the selection touches.
        const Line& a = e->lines[static_cast<size_t>(LineOf(*e, SelMin(*e)))];
        const Line& b = e->lines[static_cast<size_t>(LineOf(*e, SelMax(*e)))];
        // With "hello" and 1 to 3 selected, one character is before the selection and two are
        // after it, giving 3. The floor of 0 covers a selection that ends inside a line break.
        return (SelMin(*e) - a.start) + std::max(0, b.start + b.length - SelMax(*e));
      }
      if (index < 0 || index > Length(*e)) return 0;
      return e->lines[static_cast<size_t>(LineOf(*e, index))].length;
    }
    case EM_GETLINE: {
      int line = Multi(*e) ? static_cast<int>(wParam) : 0;
      auto* out = reinterpret_cast<wchar_t*>(lParam);
      if (!out || line < 0 || line >= static_cast<int>(e->lines.size())) return 0;
      // The caller passes the buffer's size in its first WORD. It must be read before the copy
      // overwrites it.
      WORD room = *reinterpret_cast<const WORD*>(out);
      const Line& l = e->lines[static_cast<size_t>(line)];
      int n = std::min<int>(l.length, room);
      std::copy_n(e->text.begin() + l.start, n, out);  // no terminator, as Windows copies it
      return n;
    }
    case EM_LINEFROMCHAR: {
      int index = static_cast<int>(wParam);
      // -1 asks for the line where the selection starts, or the caret's line without one.
      if (index == -1) index = SelMin(*e) != SelMax(*e) ? SelMin(*e) : e->caret;
      return LineOf(*e, std::clamp(index, 0, Length(*e)));
    }
    case EM_POSFROMCHAR: {
      int index = static_cast<int>(wParam);
      if (index < 0 || index > Length(*e)) return -1;
      POINT p = PosOf(*e, index);
      return MAKELONG(static_cast<SHORT>(p.x), static_cast<SHORT>(p.y));
    }
    case EM_CHARFROMPOS: {
      POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      int at = CharAt(*e, p);
      // The position is in the low word and its line in the high word.
      return MAKELONG(at, LineOf(*e, at));
    }
    case EM_GETMODIFY:
      return e->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      e->modified = wParam != 0;
      return 0;
    case EM_SETMARGINS: {
      int left = LOWORD(lParam), right = HIWORD(lParam);
      // EC_USEFONTINFO: margins from the font.
      if (left == EC_USEFONTINFO) left = e->aveChar / 2;
      if (right == EC_USEFONTINFO) right = e->aveChar / 2;
      // Only the sides flagged in wParam change. The margins narrow the formatting rectangle, so
      // the lines must be wrapped again.
      if (wParam & EC_LEFTMARGIN) e->leftMargin = left;
      if (wParam & EC_RIGHTMARGIN) e->rightMargin = right;
      Layout(*e);
      PlaceCaret(*e);
      Redraw(*e);
      return 0;
    }
    case EM_GETMARGINS:
      return MAKELONG(e->leftMargin, e->rightMargin);
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect(*e);
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
      // A null rectangle goes back to the one worked out from the client area and the margins.
      e->customRect = lParam != 0;
      if (lParam) e->rect = *reinterpret_cast<const RECT*>(lParam);
      Layout(*e);
      PlaceCaret(*e);
      if (message == EM_SETRECT) Redraw(*e);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

// Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK. The extra bytes, the size of one
// pointer, hold the Edit that Of reads.
ControlClass EditClass() { return {L"Edit", &EditProc, CS_DBLCLKS, sizeof(void*)}; }

}  // namespace plat::controls
