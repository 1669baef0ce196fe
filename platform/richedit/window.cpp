// The rich-edit window classes: the messages of "RICHEDIT", "RichEdit20W"
// and "RICHEDIT50W" over the editor, and the notifications to the parent.
#include "plat/window.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "codepages.h"
#include "control.h"
#include "plat/strconv.h"

namespace plat::richedit {

namespace {

Control* Of(HWND w) { return reinterpret_cast<Control*>(GetWindowLongPtrW(w, 0)); }

// ---------------------------------------------------------------------------
// Notifications.

void Command(Control& c, WORD code) {
  if (HWND parent = GetParent(c.window))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c.window), code), reinterpret_cast<LPARAM>(c.window));
}

LRESULT Notify(Control& c, NMHDR& header, UINT code) {
  header.hwndFrom = c.window;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(c.window));
  header.code = code;
  HWND parent = GetParent(c.window);
  return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

CHARRANGE OuterSelection(const Control& c) { return {c.ToOuter(c.editor.SelMin()), c.ToOuter(c.editor.SelMax())}; }

void SelectionMoved(Control& c) {
  InvalidateRect(c.window, nullptr, FALSE);
  const CHARRANGE now = OuterSelection(c);
  if (now.cpMin == c.lastSelection.cpMin && now.cpMax == c.lastSelection.cpMax) return;
  c.lastSelection = now;
  if (c.eventMask & ENM_SELCHANGE) {
    SELCHANGE sc{};
    sc.chrg = now;
    sc.seltyp = now.cpMin == now.cpMax ? SEL_EMPTY : (now.cpMax - now.cpMin > 1 ? SEL_TEXT | SEL_MULTICHAR : SEL_TEXT);
    Notify(c, sc.nmhdr, EN_SELCHANGE);
  }
}

void RequestResize(Control& c, bool always) {
  if (!(c.eventMask & ENM_REQUESTRESIZE)) return;
  const int height = c.Laid().Height();
  if (!always && height == c.requestedHeight) return;
  c.requestedHeight = height;
  REQRESIZE rr{};
  rr.rc = c.FormatRect();
  rr.rc.bottom = rr.rc.top + height;
  Notify(c, rr.nmhdr, EN_REQUESTRESIZE);
}

// After any change of the text or its formats.
void TextChanged(Control& c) {
  c.Changed();
  c.modified = true;
  if (c.autoUrl) c.urls = FindUrls(c.editor.Doc());
  // The scroll bar follows the text at once.
  if (GetWindowLongW(c.window, GWL_STYLE) & WS_VSCROLL) c.Laid();
  InvalidateRect(c.window, nullptr, FALSE);
  if (c.eventMask & ENM_UPDATE) Command(c, EN_UPDATE);
  if (c.eventMask & ENM_CHANGE) Command(c, EN_CHANGE);
  RequestResize(c, false);
  SelectionMoved(c);
}

// The control's parent hears of a keyboard or mouse message first; true
// when it keeps it from the control.
bool Filtered(Control& c, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool key = message >= WM_KEYFIRST && message <= WM_KEYLAST;
  const bool mouse = message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
  if (!((key && (c.eventMask & ENM_KEYEVENTS)) || (mouse && (c.eventMask & ENM_MOUSEEVENTS)))) return false;
  MSGFILTER mf{};
  mf.msg = message;
  mf.wParam = wParam;
  mf.lParam = lParam;
  return Notify(c, mf.nmhdr, EN_MSGFILTER) != 0;
}

// EN_LINK for a mouse message over a link; true when the parent handled it.
bool LinkEvent(Control& c, UINT message, WPARAM wParam, LPARAM lParam, POINT client) {
  if (!(c.eventMask & ENM_LINK)) return false;
  const LONG cp = c.CharUnder(client);
  CHARRANGE range;
  if (cp < 0 || !c.LinkAt(cp, &range)) return false;
  ENLINK link{};
  link.msg = message;
  link.wParam = wParam;
  link.lParam = lParam;
  link.chrg = {c.ToOuter(range.cpMin), c.ToOuter(range.cpMax)};
  return Notify(c, link.nmhdr, EN_LINK) != 0;
}

// ---------------------------------------------------------------------------
// Text in and out.

struct Memory {
  const std::string* bytes;
  size_t at;
};

DWORD CALLBACK ReadMemory(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* got) {
  auto* m = reinterpret_cast<Memory*>(cookie);
  const size_t n = std::min(m->bytes->size() - m->at, static_cast<size_t>(std::max<LONG>(size, 0)));
  std::memcpy(buffer, m->bytes->data() + m->at, n);
  m->at += n;
  *got = static_cast<LONG>(n);
  return 0;
}

LONG StreamBytes(Control& c, UINT format, const std::string& bytes) {
  Memory m{&bytes, 0};
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&m), 0, &ReadMemory};
  return StreamIn(c.editor, format, es);
}

bool StartsRtf(std::wstring_view text) { return text.substr(0, 5) == L"{\\rtf"; }

// Text as WM_SETTEXT and EM_SETTEXTEX give it: RTF when it says so, else
// plain text; the whole document or the selection.
void SetText(Control& c, std::wstring_view text, bool selection) {
  const UINT scope = selection ? SFF_SELECTION : 0;
  if (StartsRtf(text))
    StreamBytes(c, SF_RTF | scope, Encode(CP_ACP, text));
  else
    StreamBytes(c, SF_TEXT | SF_UNICODE | scope, plat::ToUtf16LeBytes(text));
}

// Text of [first, last) as callers read it: marks as CR (CR LF with crlf).
std::wstring TextOf(const Control& c, LONG first, LONG last, bool crlf) {
  if (crlf) return plat::FromUtf16(ToPlainText(c.editor.Doc(), first, last));
  return c.editor.Doc().GetText(first, last);
}

LRESULT CopyOut(const std::wstring& text, LPWSTR out, size_t room) {
  if (!out || room == 0) return 0;
  const size_t n = std::min(text.size(), room - 1);
  std::wmemcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT GetTextEx(Control& c, const GETTEXTEX& g, void* out) {
  const bool sel = g.flags & GT_SELECTION;
  const LONG first = sel ? c.editor.SelMin() : 0, last = sel ? c.editor.SelMax() : c.editor.Doc().Length();
  const std::wstring text = TextOf(c, first, last, (g.flags & GT_USECRLF) || c.version1);
  if (!out || g.cb == 0) return 0;
  if (g.codepage == 1200) return CopyOut(text, static_cast<LPWSTR>(out), g.cb / sizeof(WCHAR));
  std::string bytes = Encode(g.codepage, text);
  const size_t n = std::min<size_t>(bytes.size(), g.cb - 1);
  std::memcpy(out, bytes.data(), n);
  static_cast<char*>(out)[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT GetTextLengthEx(Control& c, const GETTEXTLENGTHEX* g) {
  const DWORD flags = g ? g->flags : 0;
  const bool crlf = (flags & GTL_USECRLF) || c.version1;
  const LONG units = crlf ? static_cast<LONG>(ToPlainText(c.editor.Doc(), 0, -1).size()) : c.editor.Doc().Length();
  if (!(flags & GTL_NUMBYTES)) return units;
  if (g->codepage == 1200) return units * 2;
  return static_cast<LRESULT>(Encode(g->codepage, TextOf(c, 0, -1, crlf)).size());
}

bool IsWordChar(char16_t ch) { return std::iswalnum(ch) || ch == u'_'; }

LONG FindText(const Control& c, WPARAM flags, CHARRANGE range, LPCWSTR what, CHARRANGE* found) {
  if (!what || !*what) return -1;
  const std::u16string needle = plat::ToUtf16(what);
  const std::u16string& text = c.editor.Doc().Text();
  const LONG n = c.editor.Doc().Length(), k = static_cast<LONG>(needle.size());
  LONG from = std::clamp<LONG>(c.ToInner(range.cpMin), 0, n);
  LONG to = range.cpMax < 0 ? (flags & FR_DOWN ? n : 0) : std::clamp<LONG>(c.ToInner(range.cpMax), 0, n);
  auto same = [&](char16_t a, char16_t b) {
    return (flags & FR_MATCHCASE) ? a == b : std::towupper(a) == std::towupper(b);
  };
  auto matches = [&](LONG at) {
    for (LONG i = 0; i < k; ++i)
      if (!same(text[static_cast<size_t>(at + i)], needle[static_cast<size_t>(i)])) return false;
    if (flags & FR_WHOLEWORD) {
      if (at > 0 && IsWordChar(text[static_cast<size_t>(at - 1)])) return false;
      if (at + k < n && IsWordChar(text[static_cast<size_t>(at + k)])) return false;
    }
    return true;
  };
  if (flags & FR_DOWN) {
    for (LONG at = from; at + k <= to; ++at)
      if (matches(at)) {
        if (found) *found = {c.ToOuter(at), c.ToOuter(at + k)};
        return c.ToOuter(at);
      }
  } else {
    for (LONG at = std::min(from, n - k); at >= to && at >= 0; --at)
      if (matches(at)) {
        if (found) *found = {c.ToOuter(at), c.ToOuter(at + k)};
        return c.ToOuter(at);
      }
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Formats.

// The word around cp ([cp, cp) between words).
CHARRANGE WordAt(const Document& doc, LONG cp) {
  const auto& t = doc.Text();
  LONG a = cp, b = cp;
  while (a > 0 && IsWordChar(t[static_cast<size_t>(a - 1)])) --a;
  while (b < doc.Length() && IsWordChar(t[static_cast<size_t>(b)])) ++b;
  return {a, b};
}

constexpr DWORD kEffectMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK;
constexpr DWORD kCharMask = kEffectMask | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;

void ApplyChar(const CHARFORMAT2W& in, bool two, CharFormat& f) {
  const DWORD m = in.dwMask;
  const DWORD effects = m & kEffectMask;
  f.effects = (f.effects & ~effects) | (in.dwEffects & effects);
  if (m & CFM_COLOR) {
    if (in.dwEffects & CFE_AUTOCOLOR) {
      f.effects |= CFE_AUTOCOLOR;
    } else {
      f.effects &= ~static_cast<DWORD>(CFE_AUTOCOLOR);
      f.color = in.crTextColor;
    }
  }
  if (m & CFM_SIZE) f.height = std::clamp<LONG>(in.yHeight, 20, 32760);
  if (m & CFM_OFFSET) f.offset = in.yOffset;
  if (m & CFM_CHARSET) f.charset = in.bCharSet;
  if (m & CFM_FACE) {
    f.face.assign(in.szFaceName, std::find(in.szFaceName, in.szFaceName + 32, L'\0'));
    f.pitchFamily = in.bPitchAndFamily;
  }
  if (!two) return;
  if (m & CFM_BACKCOLOR) {
    if (in.dwEffects & CFE_AUTOBACKCOLOR) {
      f.effects |= CFE_AUTOBACKCOLOR;
    } else {
      f.effects &= ~static_cast<DWORD>(CFE_AUTOBACKCOLOR);
      f.backColor = in.crBackColor;
    }
  }
  if ((m & CFM_WEIGHT) && !(m & CFM_BOLD))
    f.effects = in.wWeight >= FW_SEMIBOLD ? f.effects | CFE_BOLD : f.effects & ~static_cast<DWORD>(CFE_BOLD);
}

// The mask of what two formats have alike.
DWORD Alike(const CharFormat& a, const CharFormat& b) {
  DWORD m = kCharMask | CFM_BACKCOLOR | CFM_WEIGHT;
  m &= ~((a.effects ^ b.effects) & kEffectMask);
  if ((a.effects ^ b.effects) & CFE_BOLD) m &= ~static_cast<DWORD>(CFM_WEIGHT);
  if (((a.effects ^ b.effects) & CFE_AUTOCOLOR) || (!(a.effects & CFE_AUTOCOLOR) && a.color != b.color))
    m &= ~static_cast<DWORD>(CFM_COLOR);
  if (((a.effects ^ b.effects) & CFE_AUTOBACKCOLOR) || (!(a.effects & CFE_AUTOBACKCOLOR) && a.backColor != b.backColor))
    m &= ~static_cast<DWORD>(CFM_BACKCOLOR);
  if (a.height != b.height) m &= ~static_cast<DWORD>(CFM_SIZE);
  if (a.offset != b.offset) m &= ~static_cast<DWORD>(CFM_OFFSET);
  if (a.charset != b.charset) m &= ~static_cast<DWORD>(CFM_CHARSET);
  if (a.face != b.face) m &= ~static_cast<DWORD>(CFM_FACE);
  return m;
}

LRESULT GetCharFormat(Control& c, WPARAM scope, CHARFORMAT2W* out) {
  if (!out || out->cbSize < sizeof(CHARFORMATW)) return 0;
  const bool two = out->cbSize >= sizeof(CHARFORMAT2W);
  const Document& doc = c.editor.Doc();
  CharFormat f;
  DWORD mask = kCharMask | CFM_BACKCOLOR | CFM_WEIGHT;
  if (scope == SCF_DEFAULT) {
    f = doc.DefaultCharFormat();
  } else if (c.editor.SelMin() == c.editor.SelMax()) {
    f = c.editor.InsertionFormat();
  } else {
    const LONG first = c.editor.SelMin(), last = c.editor.SelMax();
    f = doc.CharFormatAt(first);
    for (size_t r = doc.RunAt(first) + 1; r < doc.RunCount() && doc.RunStart(r) < last; ++r)
      mask &= Alike(f, doc.RunFormat(r));
    // Detected URLs read as links.
    for (const CHARRANGE& u : c.urls) {
      if (u.cpMax <= first || u.cpMin >= last) continue;
      if (u.cpMin <= first && u.cpMax >= last)
        f.effects |= CFE_LINK;
      else
        mask &= ~static_cast<DWORD>(CFM_LINK);
    }
  }
  const UINT size = out->cbSize;
  std::memset(out, 0, two ? sizeof(CHARFORMAT2W) : sizeof(CHARFORMATW));
  out->cbSize = size;
  if (!two) mask &= kCharMask;
  out->dwMask = mask;
  out->dwEffects = f.effects & (kEffectMask | CFE_AUTOCOLOR | (two ? CFE_AUTOBACKCOLOR : 0));
  out->yHeight = f.height;
  out->yOffset = f.offset;
  out->crTextColor = f.color;
  out->bCharSet = f.charset;
  out->bPitchAndFamily = f.pitchFamily;
  f.face.copy(out->szFaceName, 31);
  if (two) {
    out->wWeight = (f.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
    out->crBackColor = f.backColor;
    out->lcid = doc.language;
  }
  return mask;
}

LRESULT SetCharFormat(Control& c, WPARAM scope, const CHARFORMAT2W* in) {
  if (!in || in->cbSize < sizeof(CHARFORMATW)) return 0;
  const bool two = in->cbSize >= sizeof(CHARFORMAT2W);
  auto change = [&](CharFormat& f) { ApplyChar(*in, two, f); };
  Document& doc = c.editor.Doc();
  bool textChanged = true;
  if (scope & SCF_ALL) {
    doc.FormatChars(0, doc.Length(), change);
    CharFormat d = doc.DefaultCharFormat();
    change(d);
    doc.SetDefaultCharFormat(d);
  } else if (scope & SCF_SELECTION) {
    if ((scope & SCF_WORD) && c.editor.SelMin() == c.editor.SelMax()) {
      const CHARRANGE word = WordAt(doc, c.editor.Caret());
      const LONG a = word.cpMin, b = word.cpMax;
      if (a < b)
        doc.FormatChars(a, b, change);
      else
        c.editor.SetSelectionCharFormat(change);
      textChanged = a < b;
    } else {
      // At the caret the format waits for the next text: nothing changes yet.
      textChanged = c.editor.SelMin() != c.editor.SelMax();
      c.editor.SetSelectionCharFormat(change);
    }
  } else {
    CharFormat d = doc.DefaultCharFormat();
    change(d);
    doc.SetDefaultCharFormat(d);
    // An empty control shows its text in the default format.
    if (doc.Length() == 0) doc.FormatChars(0, 0, change);
  }
  if (textChanged)
    TextChanged(c);
  else
    InvalidateRect(c.window, nullptr, FALSE);
  return 1;
}

void ApplyPara(const PARAFORMAT2& in, bool two, ParaFormat& f) {
  const DWORD m = in.dwMask;
  LONG start = f.leftIndent + f.firstIndent, offset = -f.firstIndent;
  // An absolute start indent wins over a relative one.
  if (m & PFM_STARTINDENT)
    start = in.dxStartIndent;
  else if (m & PFM_OFFSETINDENT)
    start += in.dxStartIndent;
  if (m & PFM_OFFSET) offset = in.dxOffset;
  f.leftIndent = start + offset;
  f.firstIndent = -offset;
  if (m & PFM_RIGHTINDENT) f.rightIndent = in.dxRightIndent;
  if ((m & PFM_ALIGNMENT) && in.wAlignment >= PFA_LEFT && in.wAlignment <= PFA_JUSTIFY) f.alignment = in.wAlignment;
  if (m & PFM_TABSTOPS) {
    f.tabs.clear();
    for (SHORT i = 0; i < std::clamp<SHORT>(in.cTabCount, 0, MAX_TAB_STOPS); ++i)
      f.tabs.push_back(in.rgxTabs[i] & 0xFFFFFF);
  }
  if ((m & PFM_NUMBERING) && in.wNumbering <= PFN_UCROMAN) f.numbering = in.wNumbering;
  if (!two) return;
  if (m & PFM_SPACEBEFORE) f.spaceBefore = std::max<LONG>(0, in.dySpaceBefore);
  if (m & PFM_SPACEAFTER) f.spaceAfter = std::max<LONG>(0, in.dySpaceAfter);
  if (m & PFM_NUMBERINGSTART) f.numberingStart = in.wNumberingStart;
  if (m & PFM_NUMBERINGSTYLE) f.numberingStyle = in.wNumberingStyle;
  if (m & PFM_NUMBERINGTAB) f.numberingTab = in.wNumberingTab;
}

LRESULT GetParaFormat(Control& c, PARAFORMAT2* out) {
  if (!out || out->cbSize < sizeof(PARAFORMAT)) return 0;
  const bool two = out->cbSize >= sizeof(PARAFORMAT2);
  const Document& doc = c.editor.Doc();
  const size_t first = doc.ParagraphAt(c.editor.SelMin()), last = doc.ParagraphAt(c.editor.SelMax());
  const ParaFormat& f = doc.ParagraphFormat(first);
  DWORD mask =
      PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING |
      (two ? PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_NUMBERINGSTART | PFM_NUMBERINGSTYLE | PFM_NUMBERINGTAB : 0);
  for (size_t p = first + 1; p <= last; ++p) {
    const ParaFormat& g = doc.ParagraphFormat(p);
    if (g.leftIndent + g.firstIndent != f.leftIndent + f.firstIndent) mask &= ~static_cast<DWORD>(PFM_STARTINDENT);
    if (g.firstIndent != f.firstIndent) mask &= ~static_cast<DWORD>(PFM_OFFSET);
    if (g.rightIndent != f.rightIndent) mask &= ~static_cast<DWORD>(PFM_RIGHTINDENT);
    if (g.alignment != f.alignment) mask &= ~static_cast<DWORD>(PFM_ALIGNMENT);
    if (g.tabs != f.tabs) mask &= ~static_cast<DWORD>(PFM_TABSTOPS);
    if (g.numbering != f.numbering) mask &= ~static_cast<DWORD>(PFM_NUMBERING);
    if (g.spaceBefore != f.spaceBefore) mask &= ~static_cast<DWORD>(PFM_SPACEBEFORE);
    if (g.spaceAfter != f.spaceAfter) mask &= ~static_cast<DWORD>(PFM_SPACEAFTER);
  }
  const UINT size = out->cbSize;
  std::memset(out, 0, two ? sizeof(PARAFORMAT2) : sizeof(PARAFORMAT));
  out->cbSize = size;
  out->dwMask = mask;
  out->wNumbering = f.numbering;
  out->dxStartIndent = f.leftIndent + f.firstIndent;
  out->dxRightIndent = f.rightIndent;
  out->dxOffset = -f.firstIndent;
  out->wAlignment = f.alignment;
  out->cTabCount = static_cast<SHORT>(std::min<size_t>(f.tabs.size(), MAX_TAB_STOPS));
  for (SHORT i = 0; i < out->cTabCount; ++i) out->rgxTabs[i] = f.tabs[static_cast<size_t>(i)];
  if (two) {
    out->dySpaceBefore = f.spaceBefore;
    out->dySpaceAfter = f.spaceAfter;
    out->wNumberingStart = f.numberingStart;
    out->wNumberingStyle = f.numberingStyle;
    out->wNumberingTab = static_cast<WORD>(f.numberingTab);
  }
  return mask;
}

// ---------------------------------------------------------------------------
// Keyboard and mouse.

LONG StepLeft(const Document& doc, LONG cp) {
  if (cp <= 0) return 0;
  --cp;
  return InsidePair(doc.Text(), cp) ? cp - 1 : cp;
}

LONG StepRight(const Document& doc, LONG cp) {
  if (cp >= doc.Length()) return doc.Length();
  ++cp;
  return InsidePair(doc.Text(), cp) ? cp + 1 : cp;
}

LONG WordLeft(const Document& doc, LONG cp) {
  const auto& t = doc.Text();
  while (cp > 0 && !IsWordChar(t[static_cast<size_t>(cp - 1)])) --cp;
  while (cp > 0 && IsWordChar(t[static_cast<size_t>(cp - 1)])) --cp;
  return cp;
}

LONG WordRight(const Document& doc, LONG cp) {
  const auto& t = doc.Text();
  while (cp < doc.Length() && IsWordChar(t[static_cast<size_t>(cp)])) ++cp;
  while (cp < doc.Length() && !IsWordChar(t[static_cast<size_t>(cp)])) ++cp;
  return cp;
}

void MoveCaret(Control& c, LONG to, bool extend) {
  c.editor.SetSelection(extend ? c.editor.Anchor() : to, to);
  c.ScrollToCaret();
  SelectionMoved(c);
}

void KeyDown(Control& c, WPARAM vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const Document& doc = c.editor.Doc();
  const LONG caret = c.editor.Caret();
  switch (vk) {
    case VK_LEFT:
      if (!shift && c.editor.SelMin() != c.editor.SelMax())
        MoveCaret(c, c.editor.SelMin(), false);
      else
        MoveCaret(c, ctrl ? WordLeft(doc, caret) : StepLeft(doc, caret), shift);
      return;
    case VK_RIGHT:
      if (!shift && c.editor.SelMin() != c.editor.SelMax())
        MoveCaret(c, c.editor.SelMax(), false);
      else
        MoveCaret(c, ctrl ? WordRight(doc, caret) : StepRight(doc, caret), shift);
      return;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      const Layout& l = c.Laid();
      const long at = static_cast<long>(l.LineOf(caret));
      const RECT fr = c.FormatRect();
      const long page =
          std::max(1L, static_cast<long>(fr.bottom - fr.top) / std::max(1, l.Lines()[static_cast<size_t>(at)].height));
      const long step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -page : page;
      const long target = std::clamp(at + step, 0L, static_cast<long>(l.Lines().size()) - 1);
      POINT p = c.PointOfChar(caret);
      if (vk == VK_PRIOR || vk == VK_NEXT) c.ScrollLines(static_cast<int>(target - at));
      p.y = l.Lines()[static_cast<size_t>(target)].top - c.scrollY + fr.top;
      MoveCaret(c, c.CharFromPoint(p), shift);
      return;
    }
    case VK_HOME:
      MoveCaret(c, ctrl ? 0 : c.Laid().Lines()[c.Laid().LineOf(caret)].start, shift);
      return;
    case VK_END:
      MoveCaret(c, ctrl ? doc.Length() : c.Laid().Lines()[c.Laid().LineOf(caret)].end, shift);
      return;
    case VK_DELETE:
      if (c.editor.DeleteForward()) TextChanged(c);
      return;
    default:
      break;
  }
  if (!ctrl) return;
  switch (vk) {
    case 'A':
      c.editor.SetSelection(0, doc.Length());
      SelectionMoved(c);
      break;
    case 'Z':
      if (!c.editor.ReadOnly() && c.editor.Undo()) TextChanged(c);
      break;
    case 'Y':
      if (!c.editor.ReadOnly() && c.editor.Redo()) TextChanged(c);
      break;
    default:
      break;
  }
}

void Char(Control& c, WPARAM ch) {
  if (GetKeyState(VK_CONTROL) < 0 && ch < 0x20) return;
  bool changed = false;
  if (ch == 8) {
    changed = c.editor.Backspace();
  } else if (ch == '\r' || ch == '\n') {
    changed = c.Multiline() && c.editor.Type(u"\r");
  } else if (ch == '\t' || (ch >= 0x20 && ch != 0x7F)) {
    const std::u16string units = plat::ToUtf16(std::wstring(1, static_cast<wchar_t>(ch)));
    changed = c.editor.Type(units);
  }
  if (changed) {
    c.ScrollToCaret();
    TextChanged(c);
  } else if (!c.editor.ReadOnly() && ch != 8 && c.editor.Room() == 0) {
    Command(c, EN_MAXTEXT);
  }
}

POINT PointOf(LPARAM lParam) { return {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}; }

void SyncReadOnly(Control& c) {
  const bool on = c.editor.ReadOnly();
  const LONG style = GetWindowLongW(c.window, GWL_STYLE);
  SetWindowLongW(c.window, GWL_STYLE, on ? style | ES_READONLY : style & ~ES_READONLY);
  c.options = on ? c.options | ECO_READONLY : c.options & ~static_cast<DWORD>(ECO_READONLY);
}

LRESULT Handle(Control& c, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND w = c.window;
  Editor& ed = c.editor;
  Document& doc = ed.Doc();
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      const LONG style = GetWindowLongW(w, GWL_STYLE);
      ed.SetReadOnly(style & ES_READONLY);
      c.options = static_cast<DWORD>(style) & (ECO_AUTOVSCROLL | ECO_AUTOHSCROLL | ECO_NOHIDESEL | ECO_READONLY |
                                               ECO_WANTRETURN | ECO_SAVESEL | ECO_SELECTIONBAR);
      // The edit styles of alignment stand for the first paragraph's.
      if (style & (ES_CENTER | ES_RIGHT))
        doc.FormatParagraphs(0, 0, [&](ParaFormat& f) { f.alignment = (style & ES_CENTER) ? PFA_CENTER : PFA_RIGHT; });
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && *cs->lpszName) SetText(c, cs->lpszName, false);
      c.modified = false;
      return 0;
    }
    case WM_SETTEXT:
      SetText(c, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", false);
      TextChanged(c);
      c.modified = false;
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(TextOf(c, 0, -1, true), reinterpret_cast<LPWSTR>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ToPlainText(doc, 0, -1).size());
    case EM_SETTEXTEX: {
      const auto* st = reinterpret_cast<const SETTEXTEX*>(wParam);
      const bool selection = st && (st->flags & ST_SELECTION);
      if (st && st->codepage != 1200 && lParam) {
        const std::string bytes(reinterpret_cast<const char*>(lParam));
        const UINT scope = selection ? SFF_SELECTION : 0;
        StreamBytes(
            c, (bytes.compare(0, 5, "{\\rtf") == 0 ? SF_RTF : SF_TEXT | SF_USECODEPAGE | (st->codepage << 16)) | scope,
            bytes);
      } else {
        SetText(c, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", selection);
      }
      if (!(st && (st->flags & ST_KEEPUNDO)) && !selection) ed.ClearUndo();
      TextChanged(c);
      return 1;
    }
    case EM_GETTEXTEX:
      return wParam ? GetTextEx(c, *reinterpret_cast<const GETTEXTEX*>(wParam), reinterpret_cast<void*>(lParam)) : 0;
    case EM_GETTEXTLENGTHEX:
      return GetTextLengthEx(c, reinterpret_cast<const GETTEXTLENGTHEX*>(wParam));
    case EM_STREAMIN: {
      auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
      if (!es) return 0;
      const LONG n = StreamIn(ed, static_cast<UINT>(wParam), *es);
      c.scrollY = (wParam & SFF_SELECTION) ? c.scrollY : 0;
      TextChanged(c);
      if (!(wParam & SFF_SELECTION)) c.modified = false;
      return n;
    }
    case EM_STREAMOUT: {
      auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
      return es ? StreamOut(ed, static_cast<UINT>(wParam), *es) : 0;
    }
    case EM_SETSEL:
    case EM_EXSETSEL: {
      LONG from, to;
      if (message == EM_SETSEL) {
        from = static_cast<LONG>(wParam);
        to = static_cast<LONG>(lParam);
      } else {
        const auto* r = reinterpret_cast<const CHARRANGE*>(lParam);
        if (!r) return 0;
        from = r->cpMin;
        to = r->cpMax;
      }
      // (0, -1) selects everything; a start of -1 leaves the caret at the end.
      if (from < 0) from = to = -1;
      ed.SetSelection(from < 0 ? -1 : c.ToInner(from), to < 0 ? -1 : c.ToInner(to));
      if (!c.hideSelection) c.ScrollToCaret();
      SelectionMoved(c);
      return message == EM_EXSETSEL ? c.ToOuter(ed.SelMax()) : 0;
    }
    case EM_GETSEL: {
      const CHARRANGE r = OuterSelection(c);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(r.cpMin);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(r.cpMax);
      return r.cpMax > 0xFFFF ? -1 : MAKELRESULT(r.cpMin, r.cpMax);
    }
    case EM_EXGETSEL:
      if (lParam) *reinterpret_cast<CHARRANGE*>(lParam) = OuterSelection(c);
      return 0;
    case EM_SELECTIONTYPE:
      return ed.SelMin() == ed.SelMax() ? SEL_EMPTY
                                        : (ed.SelMax() - ed.SelMin() > 1 ? SEL_TEXT | SEL_MULTICHAR : SEL_TEXT);
    case EM_REPLACESEL: {
      const std::wstring text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      const std::u16string units = FromPlainText(plat::ToUtf16(text));
      const LONG put = ed.ReplaceSelection(units, wParam != 0);
      c.ScrollToCaret();
      TextChanged(c);
      if (put < static_cast<LONG>(units.size())) Command(c, EN_MAXTEXT);
      return 0;
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEW*>(lParam);
      if (!tr || !tr->lpstrText) return 0;
      const LONG first = std::clamp<LONG>(c.ToInner(tr->chrg.cpMin), 0, doc.Length());
      const LONG last =
          tr->chrg.cpMax < 0 ? doc.Length() : std::clamp<LONG>(c.ToInner(tr->chrg.cpMax), first, doc.Length());
      const std::wstring text = TextOf(c, first, last, c.version1);
      std::wmemcpy(tr->lpstrText, text.data(), text.size());
      tr->lpstrText[text.size()] = 0;
      return static_cast<LRESULT>(text.size());
    }
    case EM_GETSELTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out) return 0;
      const std::wstring text = TextOf(c, ed.SelMin(), ed.SelMax(), c.version1);
      std::wmemcpy(out, text.data(), text.size());
      out[text.size()] = 0;
      return static_cast<LRESULT>(text.size());
    }
    case EM_FINDTEXTW:
    case EM_FINDTEXTEXW: {
      auto* ft = reinterpret_cast<FINDTEXTEXW*>(lParam);
      if (!ft) return -1;
      return FindText(c, wParam, ft->chrg, ft->lpstrText, message == EM_FINDTEXTEXW ? &ft->chrgText : nullptr);
    }
    case EM_SETCHARFORMAT:
      return SetCharFormat(c, wParam, reinterpret_cast<const CHARFORMAT2W*>(lParam));
    case EM_GETCHARFORMAT:
      return GetCharFormat(c, wParam, reinterpret_cast<CHARFORMAT2W*>(lParam));
    case EM_SETPARAFORMAT: {
      const auto* pf = reinterpret_cast<const PARAFORMAT2*>(lParam);
      if (!pf || pf->cbSize < sizeof(PARAFORMAT)) return 0;
      const bool two = pf->cbSize >= sizeof(PARAFORMAT2);
      ed.SetSelectionParaFormat([&](ParaFormat& f) { ApplyPara(*pf, two, f); });
      TextChanged(c);
      return 1;
    }
    case EM_GETPARAFORMAT:
      return GetParaFormat(c, reinterpret_cast<PARAFORMAT2*>(lParam));
    case EM_SETREADONLY:
      ed.SetReadOnly(wParam != 0);
      SyncReadOnly(c);
      InvalidateRect(w, nullptr, FALSE);
      return 1;
    case EM_SETOPTIONS: {
      const DWORD bits = static_cast<DWORD>(lParam);
      switch (wParam) {
        case ECOOP_SET:
          c.options = bits;
          break;
        case ECOOP_OR:
          c.options |= bits;
          break;
        case ECOOP_AND:
          c.options &= bits;
          break;
        case ECOOP_XOR:
          c.options ^= bits;
          break;
        default:
          break;
      }
      ed.SetReadOnly(c.options & ECO_READONLY);
      SyncReadOnly(c);
      InvalidateRect(w, nullptr, FALSE);
      return c.options;
    }
    case EM_GETOPTIONS:
      return c.options;
    case EM_LIMITTEXT:
      ed.SetLimit(static_cast<LONG>(wParam));
      return 0;
    case EM_EXLIMITTEXT:
      ed.SetLimit(static_cast<LONG>(lParam));
      return 0;
    case EM_GETLIMITTEXT:
      return ed.Limit();
    case EM_SETEVENTMASK: {
      const DWORD old = c.eventMask;
      c.eventMask = static_cast<DWORD>(lParam);
      return old;
    }
    case EM_GETEVENTMASK:
      return c.eventMask;
    case EM_AUTOURLDETECT:
      c.autoUrl = wParam != 0;
      c.urls = c.autoUrl ? FindUrls(doc) : std::vector<CHARRANGE>();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case EM_GETAUTOURLDETECT:
      return c.autoUrl ? TRUE : FALSE;
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = c.systemBack ? GetSysColor(COLOR_WINDOW) : c.back;
      c.systemBack = wParam != 0;
      c.back = static_cast<COLORREF>(lParam);
      InvalidateRect(w, nullptr, FALSE);
      return old;
    }
    case EM_SETMARGINS:
      if (wParam & EC_LEFTMARGIN) c.leftMargin = wParam == EC_USEFONTINFO ? 1 : LOWORD(lParam);
      if (wParam & EC_RIGHTMARGIN) c.rightMargin = wParam == EC_USEFONTINFO ? 1 : HIWORD(lParam);
      c.Changed();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case EM_GETMARGINS:
      return MAKELRESULT(c.leftMargin, c.rightMargin);
    case EM_SETRECT:
    case EM_SETRECTNP: {
      const auto* r = reinterpret_cast<const RECT*>(lParam);
      c.rectSet = r != nullptr;
      if (r) {
        c.rect = *r;
        // wParam 1: relative to the present rectangle.
        if (wParam == 1) {
          const RECT cur = c.FormatRect();
          c.rect = {cur.left + r->left, cur.top + r->top, cur.right + r->right, cur.bottom + r->bottom};
        }
      }
      c.Changed();
      if (message == EM_SETRECT) InvalidateRect(w, nullptr, FALSE);
      return 0;
    }
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = c.FormatRect();
      return 0;
    case EM_SETTARGETDEVICE:
      // No device and 0: wrap to the window; 1: no wrapping; a width in twips otherwise.
      c.wrapWidth = lParam == 1 ? 1 : lParam > 1 ? static_cast<LONG>(lParam) : 0;
      c.Changed();
      InvalidateRect(w, nullptr, FALSE);
      return 1;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(c.Laid().Lines().size());
    case EM_LINEINDEX: {
      const Layout& l = c.Laid();
      const LONG line = static_cast<LONG>(wParam);
      if (line < 0) return c.ToOuter(l.Lines()[l.LineOf(ed.Caret())].start);
      if (static_cast<size_t>(line) >= l.Lines().size()) return -1;
      return c.ToOuter(l.Lines()[static_cast<size_t>(line)].start);
    }
    case EM_LINELENGTH: {
      const Layout& l = c.Laid();
      const LONG cp = static_cast<LONG>(wParam);
      if (cp < 0) {
        // The unselected characters of the lines the selection touches.
        const Line& a = l.Lines()[l.LineOf(ed.SelMin())];
        const Line& b = l.Lines()[l.LineOf(ed.SelMax())];
        return (ed.SelMin() - a.start) + (b.end - std::min(b.end, ed.SelMax()));
      }
      const Line& line = l.Lines()[l.LineOf(c.ToInner(cp))];
      return line.end - line.start;
    }
    case EM_GETLINE: {
      const Layout& l = c.Laid();
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam >= l.Lines().size()) return 0;
      const Line& line = l.Lines()[wParam];
      const size_t room = *reinterpret_cast<const WORD*>(out);
      const std::wstring text = doc.GetText(line.start, line.end == line.next ? line.end : line.next);
      const size_t n = std::min(room, text.size());
      std::wmemcpy(out, text.data(), n);  // no terminator, as for edit controls
      return static_cast<LRESULT>(n);
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
      const LONG cp = static_cast<LONG>(message == EM_LINEFROMCHAR ? static_cast<LONG>(wParam) : lParam);
      return static_cast<LRESULT>(c.Laid().LineOf(cp < 0 ? ed.SelMin() : c.ToInner(cp)));
    }
    case EM_GETFIRSTVISIBLELINE:
      return c.FirstVisibleLine();
    case EM_LINESCROLL:
      c.ScrollLines(static_cast<int>(lParam));
      return TRUE;
    case EM_SCROLL:
    case WM_VSCROLL: {
      const Layout& l = c.Laid();
      const RECT fr = c.FormatRect();
      const int lineHeight = l.Lines().empty() ? 16 : std::max(1, l.Lines()[l.LineAtY(c.scrollY)].height);
      const int page = std::max(1, static_cast<int>(fr.bottom - fr.top) / lineHeight - 1);
      int moved = 0;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          moved = c.ScrollLines(-1);
          break;
        case SB_LINEDOWN:
          moved = c.ScrollLines(1);
          break;
        case SB_PAGEUP:
          moved = c.ScrollLines(-page);
          break;
        case SB_PAGEDOWN:
          moved = c.ScrollLines(page);
          break;
        case SB_TOP:
          c.ScrollTo(0);
          break;
        case SB_BOTTOM:
          c.ScrollTo(l.Height());
          break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
          // The bar's whole position: a long text runs past the 16 bits of wParam.
          SCROLLINFO si{};
          si.cbSize = sizeof si;
          si.fMask = SIF_TRACKPOS;
          c.ScrollTo(message == WM_VSCROLL && GetScrollInfo(w, SB_VERT, &si) ? si.nTrackPos : HIWORD(wParam));
          break;
        }
        default:
          return message == EM_SCROLL ? FALSE : 0;
      }
      return message == EM_SCROLL ? MAKELRESULT(static_cast<WORD>(moved), TRUE) : 0;
    }
    case WM_MOUSEWHEEL:
      c.ScrollLines(-3 * static_cast<SHORT>(HIWORD(wParam)) / 120);
      return 0;
    case EM_SCROLLCARET:
      c.ScrollToCaret();
      return 0;
    case EM_POSFROMCHAR: {
      // The rich-edit form takes a POINTL to fill; the edit form answers with the point.
      if (wParam > 0xFFFF) {
        const POINT p = c.PointOfChar(c.ToInner(static_cast<LONG>(lParam)));
        *reinterpret_cast<POINTL*>(wParam) = {p.x, p.y};
        return 0;
      }
      const POINT p = c.PointOfChar(c.ToInner(static_cast<LONG>(wParam)));
      return MAKELRESULT(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    }
    case EM_CHARFROMPOS: {
      const auto* p = reinterpret_cast<const POINTL*>(lParam);
      if (!p) return -1;
      const LONG cp = c.CharFromPoint({p->x, p->y});
      return c.ToOuter(cp);
    }
    case EM_HIDESELECTION:
      c.hideSelection = wParam != 0;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case EM_CANUNDO:
      return ed.CanUndo();
    case EM_CANREDO:
      return ed.CanRedo();
    case EM_UNDO:
    case WM_UNDO:
      if (!ed.Undo()) return FALSE;
      TextChanged(c);
      return TRUE;
    case EM_REDO:
      if (!ed.Redo()) return FALSE;
      TextChanged(c);
      return TRUE;
    case EM_EMPTYUNDOBUFFER:
      ed.ClearUndo();
      return 0;
    case EM_STOPGROUPTYPING:
      ed.StopGroupTyping();
      return 0;
    case EM_GETMODIFY:
      return c.modified;
    case EM_SETMODIFY:
      c.modified = wParam != 0;
      return 0;
    case EM_REQUESTRESIZE:
      RequestResize(c, true);
      return 0;
    case WM_COPY:
    case WM_CUT: {
      // Plain text goes to the clipboard; a cut of read-only text only copies.
      if (ed.SelMin() == ed.SelMax()) return 0;
      plat::PutClipboardText(w, TextOf(c, ed.SelMin(), ed.SelMax(), c.version1));
      if (message == WM_COPY || ed.ReadOnly()) return 0;
      ed.ReplaceSelection(std::u16string(), true);
      c.ScrollToCaret();
      TextChanged(c);
      return 0;
    }
    case WM_CLEAR:
      if (ed.ReadOnly() || ed.SelMin() == ed.SelMax()) return 0;
      ed.ReplaceSelection(std::u16string(), true);
      c.ScrollToCaret();
      TextChanged(c);
      return 0;
    case WM_PASTE: {
      std::wstring text;
      if (ed.ReadOnly() || !plat::TakeClipboardText(w, text) || text.empty()) return 0;
      const std::u16string units = FromPlainText(plat::ToUtf16(text));
      const LONG put = ed.ReplaceSelection(units, true);
      c.ScrollToCaret();
      TextChanged(c);
      if (put < static_cast<LONG>(units.size())) Command(c, EN_MAXTEXT);
      return 0;
    }
    case WM_SETFONT: {
      LOGFONTW lf{};
      if (!wParam || !GetObjectW(reinterpret_cast<HFONT>(wParam), sizeof lf, &lf)) return 0;
      c.font = reinterpret_cast<HFONT>(wParam);
      HDC dc = GetDC(w);
      const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
      ReleaseDC(w, dc);
      CHARFORMAT2W cf{};
      cf.cbSize = sizeof cf;
      cf.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_CHARSET;
      cf.dwEffects = (lf.lfWeight >= FW_SEMIBOLD ? CFE_BOLD : 0) | (lf.lfItalic ? CFE_ITALIC : 0);
      cf.yHeight = MulDiv(std::abs(lf.lfHeight ? lf.lfHeight : -13), 1440, dpi);
      cf.bCharSet = lf.lfCharSet;
      cf.bPitchAndFamily = lf.lfPitchAndFamily;
      std::wmemcpy(cf.szFaceName, lf.lfFaceName, 31);
      SetCharFormat(c, SCF_ALL, &cf);
      if (lParam) InvalidateRect(w, nullptr, FALSE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c.font);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      if (c.Multiline() && (c.options & ECO_WANTRETURN) && msg && msg->message == WM_KEYDOWN &&
          msg->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SIZE:
      c.Changed();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(w, nullptr, FALSE);
      Command(c, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, FALSE);
      Command(c, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted with the text
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      if (dc) c.Paint(dc, ps.rcPaint);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      if (reinterpret_cast<HWND>(wParam) != w || LOWORD(lParam) != HTCLIENT) break;
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(w, &p);
      const LONG cp = c.CharUnder(p);
      CHARRANGE range;
      const bool overLink = cp >= 0 && c.LinkAt(cp, &range);
      if (overLink && LinkEvent(c, message, wParam, lParam, p)) return TRUE;
      SetCursor(LoadCursorW(nullptr, overLink ? IDC_HAND : IDC_IBEAM));
      return TRUE;
    }
    case WM_KEYDOWN:
      if (Filtered(c, message, wParam, lParam)) return 0;
      KeyDown(c, wParam);
      return 0;
    case WM_KEYUP:
      if (Filtered(c, message, wParam, lParam)) return 0;
      return 0;
    case WM_CHAR:
      if (Filtered(c, message, wParam, lParam)) return 0;
      Char(c, wParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (Filtered(c, message, wParam, lParam)) return 0;
      const POINT p = PointOf(lParam);
      if (LinkEvent(c, message, wParam, lParam, p)) return 0;
      SetFocus(w);
      SetCapture(w);
      c.selecting = true;
      const LONG cp = c.CharFromPoint(p);
      if (message == WM_LBUTTONDBLCLK) {
        const CHARRANGE word = WordAt(doc, cp);
        ed.SetSelection(word.cpMin, word.cpMax);
      } else {
        ed.SetSelection((wParam & MK_SHIFT) ? ed.Anchor() : cp, cp);
      }
      SelectionMoved(c);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (Filtered(c, message, wParam, lParam)) return 0;
      const POINT p = PointOf(lParam);
      if (!c.selecting) {
        LinkEvent(c, message, wParam, lParam, p);
        return 0;
      }
      const LONG cp = c.CharFromPoint(p);
      ed.SetSelection(ed.Anchor(), cp);
      c.ScrollToCaret();
      SelectionMoved(c);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (Filtered(c, message, wParam, lParam)) return 0;
      const bool was = c.selecting;
      c.selecting = false;
      if (GetCapture() == w) ReleaseCapture();
      // A click, not the end of a drag over a link, is the link's.
      if (!was || ed.SelMin() == ed.SelMax()) LinkEvent(c, message, wParam, lParam, PointOf(lParam));
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (Filtered(c, message, wParam, lParam)) return 0;
      LinkEvent(c, message, wParam, lParam, PointOf(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      c.selecting = false;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT Dispatch(HWND w, UINT message, WPARAM wParam, LPARAM lParam, bool version1) {
  if (message == WM_NCCREATE) {
    auto* c = new Control;
    c->window = w;
    c->version1 = version1;
    SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(c));
    return DefWindowProcW(w, message, wParam, lParam);
  }
  Control* c = Of(w);
  if (!c) return DefWindowProcW(w, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(w, 0, 0);
    delete c;
    return DefWindowProcW(w, message, wParam, lParam);
  }
  return Handle(*c, message, wParam, lParam);
}

LRESULT CALLBACK Proc10(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(w, message, wParam, lParam, true);
}

LRESULT CALLBACK Proc20(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(w, message, wParam, lParam, false);
}

}  // namespace

std::vector<controls::ControlClass> WindowClasses() {
  const int extra = static_cast<int>(sizeof(LONG_PTR));
  return {{RICHEDIT_CLASS10W, &Proc10, CS_DBLCLKS, extra},
          {RICHEDIT_CLASSW, &Proc20, CS_DBLCLKS, extra},
          {MSFTEDIT_CLASS, &Proc20, CS_DBLCLKS, extra}};
}

}  // namespace plat::richedit
