// The edit control, driven through the input path and its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "windows.h"

namespace {

// Edit controls are exercised here under one plain parent window, by simulated keys and mouse and
// by direct messages, and the tests then check their text, selection, notifications, scrolling and
// pixels. The parent's window procedure is a free function, so it reaches the running test through
// the global pointers below, which the fixture sets before the parent exists and clears after it
// is destroyed. Simulated input takes effect when the queue is pumped, so tests pump between
// pressing and checking, while sent messages act at once. Notifications pile up until a test
// clears them, and counts depend on where that was last done.
struct Note {
  int id;
  WORD code;
};
// Points at the running fixture's vector and is null between tests, which is why ParentProc checks
// it before writing.
std::vector<Note>* g_notes = nullptr;
// While set, editable edits get this brush as their background. The test that creates it also
// deletes it.
HBRUSH g_editBrush = nullptr;
// Borrowed from a test's local vector, so the windows that could write to it must be gone before
// that test returns.
std::vector<UINT>* g_colorMessages = nullptr;

LRESULT CALLBACK ParentProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The low word of wParam is the control's id and the high word its notification code.
      if (g_notes) g_notes->push_back({LOWORD(wParam), HIWORD(wParam)});
      return 0;
    case WM_CTLCOLOREDIT:
    // A read-only edit asks for its colours with this message instead of WM_CTLCOLOREDIT, so
    // recording the message tells the two kinds apart.
    case WM_CTLCOLORSTATIC:
      if (g_colorMessages) g_colorMessages->push_back(message);
      // Read-only edits are left out on purpose, so the drawing test can see their own face colour
      // next to the brushed ones. The text background is set to the brush's colour too, or the
      // cells behind the letters would stand out from the rest.
      if (message == WM_CTLCOLOREDIT && g_editBrush) {
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 200));
        return reinterpret_cast<LRESULT>(g_editBrush);
      }
      return 0;
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

class EditTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The virtual clock lets a test move time on by itself with AdvanceClock instead of really
    // waiting.
    SetMachineIni("[Clock]\nVirtual=1\n");
    // Set before any window exists, so that no notification is missed.
    g_notes = &notes_;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ParentProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"EditTestParent";
    RegisterClassExW(&wc);
    top_ = CreateWindowExW(0, L"EditTestParent", L"Edits", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 100, 420, 300,
                           nullptr, nullptr, nullptr, nullptr);
    tests::PumpUntilIdle();
  }
  // Undoes SetUp in reverse. The window goes before its class, because a class with a living
  // window can't be unregistered, and the globals are cleared once nothing is left to send to the
  // parent.
  void TearDown() override {
    // May already be null, as the drawing test destroys the window itself.
    DestroyWindow(top_);
    tests::PumpUntilIdle();
    g_notes = nullptr;
    g_editBrush = nullptr;
    g_colorMessages = nullptr;
    UnregisterClassW(L"EditTestParent", nullptr);
    MachineTest::TearDown();
  }
  // Makes a visible child edit that dies with top_. The rectangle is the outer one: the sunken
  // edge takes two pixels on each side, so the default 200 by 23 leaves a client area of 196 by
  // 19.
  HWND Make(DWORD style, const wchar_t* text = L"", int id = 100, RECT r = {10, 10, 210, 33}) {
    HWND e = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, top_,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    // Set before any measuring, since wrapping and character positions depend on the font.
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return e;
  }
  // Counts a code from all the edits together, whatever their id, since the last notes_.clear().
  int Count(WORD code) const {
    int n = 0;
    for (const Note& note : notes_) n += note.code == code;
    return n;
  }
  // Asks for one place more than the length, for the terminator, then cuts the string to the
  // number of characters copied. An empty edit gives a buffer of one and a result of none.
  static std::wstring Text(HWND e) {
    std::wstring s(static_cast<size_t>(GetWindowTextLengthW(e)) + 1, L'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(e, s.data(), static_cast<int>(s.size()))));
    return s;
  }
  // Reads the selection through the pointers because the packed return value has just 16 bits for
  // each end. The lower end comes first, wherever the caret is.
  static std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD a = 0, b = 0;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  // A client point inside the character's line. The message packs two signed 16-bit coordinates,
  // so the casts keep a position scrolled off to the left or top negative. The 3 pixels move a
  // click down from the line's top edge.
  static POINT PosOf(HWND e, int index) {
    LRESULT p = SendMessageW(e, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    return POINT{static_cast<SHORT>(LOWORD(p)), static_cast<SHORT>(HIWORD(p)) + 3};
  }
  HWND top_ = nullptr;
  std::vector<Note> notes_;
};

TEST_F(EditTest, TypedTextArrivesWithItsNotificationsAndReadOnlyRefusesIt) {
  HWND e = Make(ES_AUTOHSCROLL);
  tests::Click(e);
  tests::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), e);
  EXPECT_EQ(Count(EN_SETFOCUS), 1);
  notes_.clear();
  tests::Type(L"Hello, World");
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(e), L"Hello, World");
  // One notification for each of the 12 characters typed.
  EXPECT_EQ(Count(EN_CHANGE), 12);
  EXPECT_EQ(Count(EN_UPDATE), 12);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{12}, DWORD{12}));
  EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  // The caret follows the text.
  POINT caret{};
  ASSERT_TRUE(GetCaretPos(&caret));
  // Index 12 is just past the last character. Only x is compared, as PosOf shifts y.
  EXPECT_EQ(caret.x, PosOf(e, 12).x);

  // WM_SETTEXT: one EN_CHANGE, the caret at the start, not modified.
  notes_.clear();
  SetWindowTextW(e, L"set");
  EXPECT_EQ(Count(EN_CHANGE), 1);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{0}));
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));

  // Read-only: typing, Backspace, Delete, cut and paste change nothing.
  EXPECT_TRUE(SendMessageW(e, EM_SETREADONLY, TRUE, 0));
  EXPECT_TRUE(GetWindowLongW(e, GWL_STYLE) & ES_READONLY);
  notes_.clear();
  tests::Type(L"xy");
  // End before Backspace and Home before Delete put a character within reach of each key, so an
  // edit that wasn't read-only would lose both its "t" and its "s".
  tests::Press(VK_END);
  tests::Press(VK_BACK);
  tests::Press(VK_HOME);
  tests::Press(VK_DELETE);
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(e), L"set");
  EXPECT_EQ(Count(EN_CHANGE), 0);
  SendMessageW(e, EM_SETREADONLY, FALSE, 0);
  // Home moved the caret even while the edit was read-only, so this lands in front of "set".
  tests::Type(L"a");
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(e), L"aset");

  // Leaving it tells the parent.
  HWND other = Make(0, L"", 101, {10, 50, 210, 73});
  tests::Click(other);
  tests::PumpUntilIdle();
  EXPECT_EQ(Count(EN_KILLFOCUS), 1);
}

TEST_F(EditTest, KeyboardEditingAndTheClipboard) {
  HWND e = Make(ES_AUTOHSCROLL, L"alpha beta gamma");
  SetFocus(e);
  // Each step starts from the state the one before it left, clipboard included, so the rows can't
  // be reordered. Ctrl+C at 6 to 11 copies "beta " with its space, and pasting that at 0 leaves
  // the caret at 5. Later Delete takes the "b" at 11 and Backspace the space at 10, and a single
  // Ctrl+Z brings both back and selects 11 to 12 again.
  struct Step {
    UINT vk;
    std::initializer_list<UINT> modifiers;
    const wchar_t* text;  // the text after the step
    DWORD from, to;       // the selection after it
  } steps[] = {
      {VK_END, {}, L"alpha beta gamma", 16, 16},
      {VK_LEFT, {VK_CONTROL}, L"alpha beta gamma", 11, 11},
      {VK_LEFT, {VK_CONTROL, VK_SHIFT}, L"alpha beta gamma", 6, 11},
      {'C', {VK_CONTROL}, L"alpha beta gamma", 6, 11},
      {VK_HOME, {}, L"alpha beta gamma", 0, 0},
      {'V', {VK_CONTROL}, L"beta alpha beta gamma", 5, 5},
      {VK_RIGHT, {VK_CONTROL}, L"beta alpha beta gamma", 11, 11},
      {VK_RIGHT, {VK_SHIFT}, L"beta alpha beta gamma", 11, 12},
      {VK_DELETE, {}, L"beta alpha eta gamma", 11, 11},
      {VK_BACK, {}, L"beta alphaeta gamma", 10, 10},
      {'Z', {VK_CONTROL}, L"beta alpha beta gamma", 11, 12},  // deleting runs are one action
      {'A', {VK_CONTROL}, L"beta alpha beta gamma", 0, 21},
      {'X', {VK_CONTROL}, L"", 0, 0},
      {'V', {VK_CONTROL}, L"beta alpha beta gamma", 21, 21},
      {VK_HOME, {VK_SHIFT}, L"beta alpha beta gamma", 0, 21},
      {VK_RIGHT, {}, L"beta alpha beta gamma", 21, 21},  // a selection collapses to its end
  };
  for (const Step& s : steps) {
    tests::Press(s.vk, s.modifiers);
    tests::PumpUntilIdle();
    EXPECT_EQ(Text(e), s.text) << "after key " << s.vk;
    DWORD a = 0, b = 0;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(s.from, s.to)) << "after key " << s.vk;
  }
  // What was cut is on the machine's clipboard for anyone to read.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The handle stays the clipboard's own, so it is unlocked after reading but not freed.
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(h)), L"beta alpha beta gamma");
  GlobalUnlock(h);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(MachineFileExists("clipboard"));
  // The clipboard was closed just above, so a second close has nothing to close and fails.
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLIPBOARD_NOT_OPEN});
}

TEST_F(EditTest, SelectionReplaceLimitAndUndoByMessages) {
  HWND e = Make(ES_AUTOHSCROLL, L"0123456789");
  SendMessageW(e, EM_SETSEL, 2, 5);
  // With null pointers the answer is in the return value, start in the low word and end in the
  // high word.
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(2, 5));
  SendMessageW(e, EM_SETSEL, 7, 3);  // the caret at the second end
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{3}, DWORD{7}));
  SendMessageW(e, EM_SETSEL, 0, -1);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{10}));
  SendMessageW(e, EM_SETSEL, 4, 100);  // past the end: the end
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{4}, DWORD{10}));

  notes_.clear();
  SendMessageW(e, EM_SETSEL, 2, 5);
  // TRUE makes the change undoable. Characters 2 to 5, "234", give way to four new ones, so the
  // caret ends at 2 + 4 = 6.
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"abc!"));
  EXPECT_EQ(Text(e), L"01abc!56789");
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{6}));
  EXPECT_EQ(Count(EN_CHANGE), 1);
  EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(e), L"0123456789");
  EXPECT_TRUE(SendMessageW(e, WM_UNDO, 0, 0));  // undoing the undo
  EXPECT_EQ(Text(e), L"01abc!56789");
  SendMessageW(e, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(e, EM_UNDO, 0, 0));
  // FALSE keeps the change out of the undo buffer, which was emptied just before and so stays
  // empty.
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"-"));
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));

  // The limit binds what is typed or replaced, never WM_SETTEXT.
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 30000);
  SendMessageW(e, EM_LIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 5);
  SetWindowTextW(e, L"abc");
  SetFocus(e);
  // Setting the text put the caret at the start, so it is moved to the end before typing.
  SendMessageW(e, EM_SETSEL, 3, 3);
  notes_.clear();
  tests::Type(L"defg");
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(e), L"abcde");
  // "d" and "e" fill the limit of 5; "f" and "g" are each refused with an EN_MAXTEXT.
  EXPECT_EQ(Count(EN_CHANGE), 2);
  EXPECT_EQ(Count(EN_MAXTEXT), 2);
  SendMessageW(e, EM_SETSEL, 0, 1);
  // Five characters less the selected one leave room for one, so "X" goes in and "YZ" is dropped.
  // The notes weren't cleared, so this refusal is the third.
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"XYZ"));  // one character of room
  EXPECT_EQ(Text(e), L"Xbcde");
  EXPECT_EQ(Count(EN_MAXTEXT), 3);
  SetWindowTextW(e, L"longer than five");
  EXPECT_EQ(Text(e), L"longer than five");
  // Zero asks for the largest limit, not for an edit that takes nothing. It also makes room for
  // the longer texts below.
  SendMessageW(e, EM_SETLIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);

  // A typed run is one undo; typing after the undo starts a new one.
  SetWindowTextW(e, L"");
  tests::Type(L"one two");
  tests::PumpUntilIdle();
  SendMessageW(e, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(e), L"");
  // WM_CLEAR and WM_CUT take the selection; WM_PASTE puts it back.
  SetWindowTextW(e, L"keep cut");
  // The cut piece is " cut" with its leading space, which is why two pastes at the caret give
  // "keep cut cut".
  SendMessageW(e, EM_SETSEL, 4, 8);
  SendMessageW(e, WM_CUT, 0, 0);
  EXPECT_EQ(Text(e), L"keep");
  SendMessageW(e, WM_PASTE, 0, 0);
  SendMessageW(e, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(e), L"keep cut cut");
  SendMessageW(e, EM_SETSEL, 0, 5);
  SendMessageW(e, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(e), L"cut cut");

  // Margins and the formatting rectangle.
  SendMessageW(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(5, 7));
  EXPECT_EQ(SendMessageW(e, EM_GETMARGINS, 0, 0), MAKELONG(5, 7));
  RECT client, format;
  GetClientRect(e, &client);
  SendMessageW(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format.left, 5);
  EXPECT_EQ(format.right, client.right - 7);
}

TEST_F(EditTest, MultiLineLinesWrappingAndScrolling) {
  HWND e = Make(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, L"one\r\ntwo three\r\n\r\nfour", 100, {10, 10, 210, 80});
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 4);
  struct {
    int line, index, length;
  } lines[] = {{0, 0, 3}, {1, 5, 9}, {2, 16, 0}, {3, 18, 4}};
  for (auto& l : lines) {
    EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, static_cast<WPARAM>(l.line), 0), l.index) << l.line;
    // Takes the index of a character on the line, not the line's number.
    EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, static_cast<WPARAM>(l.index), 0), l.length) << l.line;
    EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, static_cast<WPARAM>(l.index), 0), l.line) << l.line;
  }
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 4, 0), -1);
  wchar_t buffer[16] = {};
  const WORD room = 5;  // room for five: no terminator added
  // EM_GETLINE reads the buffer's size in characters from its first word, which the text then
  // overwrites.
  std::memcpy(buffer, &room, sizeof room);
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_EQ(std::wstring(buffer, 5), L"two t");
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 9, reinterpret_cast<LPARAM>(buffer)), 0);
  SendMessageW(e, EM_SETSEL, 6, 7);
  // With -1 it counts the unselected characters on the lines the selection touches: 9 less the one
  // selected at 6.
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, static_cast<WPARAM>(-1), 0), 8);  // unselected on line 1

  // Typing: Enter breaks the line, Backspace joins it again.
  SetFocus(e);
  SendMessageW(e, EM_SETSEL, 3, 3);
  tests::Press(VK_RETURN);
  tests::Type(L"1");
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(e), L"one\r\n1\r\ntwo three\r\n\r\nfour");
  // The first Backspace takes the "1", the second both characters of the line break, leaving the
  // caret at 3.
  tests::Press(VK_BACK);
  tests::Press(VK_BACK);
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(e), L"one\r\ntwo three\r\n\r\nfour");
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{3}, DWORD{3}));
  tests::Press(VK_DOWN);
  tests::PumpUntilIdle();
  // With -1 it answers for the caret's line, which Down moved from 0 to 1.
  EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1);

  // Words wrap at the control's width; a long word is cut where it must.
  std::wstring words;
  // There are no line breaks in this text, so each line after the first begins where a wrap
  // happened.
  for (int i = 0; i < 30; ++i) words += L"word" + std::to_wstring(i) + L" ";
  SetWindowTextW(e, words.c_str());
  LRESULT count = SendMessageW(e, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(count, 4);
  for (LRESULT line = 1; line < count; ++line) {
    LRESULT start = SendMessageW(e, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    EXPECT_EQ(words[static_cast<size_t>(start) - 1], L' ') << line;  // broken after a space
    EXPECT_NE(words[static_cast<size_t>(start)], L' ') << line;
  }
  // Scrolling by lines, and the caret scrolled into view.
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_TRUE(SendMessageW(e, EM_LINESCROLL, 0, 2));
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
  SendMessageW(e, EM_LINESCROLL, 0, -100);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(words.size()), static_cast<LPARAM>(words.size()));
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  notes_.clear();
  SendMessageW(e, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_EQ(Count(EN_VSCROLL), 1);
  // The window's scroll bar follows the lines in view, and drives them.
  HWND bar = Make(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, words.c_str(), 103, {220, 10, 400, 80});
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar, SB_VERT, &si));
  // The range runs over line numbers from 0, so its end is one less than the count.
  EXPECT_EQ(si.nMax, SendMessageW(bar, EM_GETLINECOUNT, 0, 0) - 1);
  EXPECT_GT(si.nPage, 0u);
  EXPECT_EQ(si.nPos, 0);
  SendMessageW(bar, WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageW(bar, WM_VSCROLL, SB_LINEDOWN, 0);
  ASSERT_TRUE(GetScrollInfo(bar, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 2);
  EXPECT_EQ(SendMessageW(bar, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
  // A single-line edit has no lines to scroll.
  HWND single = Make(0, L"x", 101, {10, 100, 210, 123});
  EXPECT_FALSE(SendMessageW(single, EM_LINESCROLL, 0, 1));
  EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);

  // Without ES_AUTOVSCROLL the text stops where the control ends.
  HWND fixed = Make(ES_MULTILINE, L"", 102, {10, 130, 210, 160});
  SetFocus(fixed);
  notes_.clear();
  // This edit lacks ES_WANTRETURN, so Ctrl+Enter is used to break lines. Five breaks would make
  // six lines if they all fitted in its 30 pixels; fewer lines and an EN_MAXTEXT show that some
  // were refused.
  for (int i = 0; i < 5; ++i) tests::Press(VK_RETURN, {VK_CONTROL});
  tests::PumpUntilIdle();
  EXPECT_LT(SendMessageW(fixed, EM_GETLINECOUNT, 0, 0), 6);
  EXPECT_GT(Count(EN_MAXTEXT), 0);
  // Ask a multi-line edit for its dialog code with and without Enter.
  MSG enter{fixed, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_EQ(SendMessageW(fixed, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)),
            DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  enter.hwnd = e;
  EXPECT_EQ(SendMessageW(e, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)),
            DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS);
}

TEST_F(EditTest, PasswordNumberAndCaseStyles) {
  struct {
    DWORD style;
    const wchar_t* typed;
    const wchar_t* text;
  } cases[] = {
      {ES_NUMBER, L"12a3-4", L"1234"},
      {ES_UPPERCASE, L"MixEd 1", L"MIXED 1"},
      {ES_LOWERCASE, L"MixEd 1", L"mixed 1"},
      {ES_PASSWORD, L"secret", L"secret"},
  };
  int id = 100;
  for (auto& c : cases) {
    HWND e = Make(c.style | ES_AUTOHSCROLL, L"", id++);
    SetFocus(e);
    tests::Type(c.typed);
    tests::PumpUntilIdle();
    EXPECT_EQ(Text(e), c.text) << c.style;
    DestroyWindow(e);
  }
  // A password is shown as its character and never copied.
  HWND p = Make(ES_PASSWORD | ES_AUTOHSCROLL, L"hidden");
  EXPECT_EQ(SendMessageW(p, EM_GETPASSWORDCHAR, 0, 0), L'*');
  SendMessageW(p, EM_SETPASSWORDCHAR, L'#', 0);
  EXPECT_EQ(SendMessageW(p, EM_GETPASSWORDCHAR, 0, 0), L'#');
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Emptied first, so that any text found afterwards must have come from this edit.
  EmptyClipboard();
  CloseClipboard();
  SendMessageW(p, EM_SETSEL, 0, -1);
  SendMessageW(p, WM_COPY, 0, 0);
  // A refused cut must also leave the text where it is, or it would be lost without a copy.
  SendMessageW(p, WM_CUT, 0, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Text(p), L"hidden");
  SendMessageW(p, EM_SETPASSWORDCHAR, 0, 0);  // shown as it is
  EXPECT_FALSE(GetWindowLongW(p, GWL_STYLE) & ES_PASSWORD);
  // The whole text is still selected, so the same copy now works, as the edit has stopped being a
  // password.
  SendMessageW(p, WM_COPY, 0, 0);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(EditTest, TheMouseSelects) {
  HWND e = Make(ES_AUTOHSCROLL, L"click here please");
  tests::Click(e, PosOf(e, 6));
  tests::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), e);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{6}));
  // Shift and a click extend; a drag selects from where the button went down.
  INPUT shift[2] = {};
  shift[0].type = shift[1].type = INPUT_KEYBOARD;
  shift[0].ki.wVk = shift[1].ki.wVk = VK_SHIFT;
  shift[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // Shift goes down before the click and up after it, and all of it is pumped together, so the
  // click is handled with Shift held. The selection grows from the caret at 6 to 10.
  SendInput(1, &shift[0], sizeof(INPUT));
  tests::Click(e, PosOf(e, 10));
  SendInput(1, &shift[1], sizeof(INPUT));
  tests::PumpUntilIdle();
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{10}));
  // Moves the clock beyond the double-click time, so the next press starts a drag instead of
  // pairing with the last click.
  tests::AdvanceClock(1000);
  POINT a = PosOf(e, 0), b = PosOf(e, 5);
  // The mouse is moved in screen coordinates, while PosOf gives client ones.
  ClientToScreen(e, &a);
  ClientToScreen(e, &b);
  tests::MoveMouseTo(a);
  INPUT button[2] = {};
  button[0].type = button[1].type = INPUT_MOUSE;
  button[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  button[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &button[0], sizeof(INPUT));
  tests::MoveMouseTo(b);
  SendInput(1, &button[1], sizeof(INPUT));
  tests::PumpUntilIdle();
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{5}));
  tests::AdvanceClock(1000);
  // Character 13 is inside "please", which runs from 11 to the end of the text at 17.
  tests::DoubleClick(e, PosOf(e, 13));  // a word
  tests::PumpUntilIdle();
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{11}, DWORD{17}));
}

// A dialog of edits as a person sees it: the parent's colours, the
// selection highlight, the read-only face, a password and wrapped lines.
TEST_F(EditTest, EditsAreDrawnAndSnapshot) {
  g_editBrush = CreateSolidBrush(RGB(255, 255, 200));
  std::vector<UINT> colors;
  g_colorMessages = &colors;
  HWND plain = Make(ES_AUTOHSCROLL, L"Selected words here", 100, {10, 10, 210, 33});
  HWND readOnly = Make(ES_READONLY | ES_AUTOHSCROLL, L"Read only", 101, {10, 40, 210, 63});
  Make(ES_PASSWORD | ES_AUTOHSCROLL, L"secret", 102, {10, 70, 210, 93});
  HWND multi = Make(ES_MULTILINE | ES_AUTOVSCROLL,
                    L"A multi-line edit wraps its words at the edge of the control.\r\nAnd breaks lines.", 103,
                    {220, 10, 400, 120});
  Make(ES_CENTER | ES_AUTOHSCROLL, L"centred", 104, {10, 100, 210, 123});
  // An edit hides its selection while it lacks the focus, so the highlight needs this.
  SetFocus(plain);
  SendMessageW(plain, EM_SETSEL, 0, 8);
  tests::PumpUntilIdle();
  EXPECT_TRUE(plat::WriteWindowPng(top_, std::string(SETUP_SNAPSHOT_DIR) + "/controls_edits.png"));
  EXPECT_NE(std::find(colors.begin(), colors.end(), UINT{WM_CTLCOLOREDIT}), colors.end());
  EXPECT_NE(std::find(colors.begin(), colors.end(), UINT{WM_CTLCOLORSTATIC}), colors.end());
  HDC dc = GetDC(top_);
  // The device context covers the parent's client area, so a control's point goes through screen
  // coordinates to reach it.
  auto at = [&](HWND control, int x, int y) {
    POINT p{x, y};
    ClientToScreen(control, &p);
    ScreenToClient(top_, &p);
    return GetPixel(dc, p.x, p.y);
  };
  POINT inSelection = PosOf(plain, 2);
  // PosOf added 3 to y, and taking it off again gives the row above the letters, where the
  // highlight shows without ink.
  EXPECT_EQ(at(plain, inSelection.x, inSelection.y - 3), GetSysColor(COLOR_HIGHLIGHT));  // the line's top row
  RECT r;
  GetClientRect(plain, &r);
  EXPECT_EQ(at(plain, r.right - 3, 1), RGB(255, 255, 200));  // the parent's brush
  // Both edits are the same size, so plain's rectangle serves here too. The point is near the
  // right edge, clear of the short texts.
  EXPECT_EQ(at(readOnly, r.right - 3, 1), GetSysColor(COLOR_BTNFACE));
  EXPECT_GT(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 2);
  ReleaseDC(top_, dc);
  // The windows go before the brush they paint with is deleted and before the local colors vector
  // ends. Setting top_ to null keeps TearDown from destroying the old handle again.
  DestroyWindow(top_);
  top_ = nullptr;
  DeleteObject(g_editBrush);
}

}  // namespace
