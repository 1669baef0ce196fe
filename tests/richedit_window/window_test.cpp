// The rich-edit window classes, driven through their messages and through
// the input path as a person would: streaming a licence in and reading it
// back, read-only, links, line messages, change notifications, and a
// snapshot of a licence dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "win/richedit.h"
#include "windows.h"

namespace {

struct Heard {
  UINT message;  // WM_COMMAND or WM_NOTIFY
  UINT code;
  UINT mouse;  // ENLINK's message
  CHARRANGE range;
  RECT rect{};  // REQRESIZE's
};
std::vector<Heard>* g_heard = nullptr;

LRESULT CALLBACK ParentProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_heard && message == WM_COMMAND && lParam) g_heard->push_back({message, HIWORD(wParam), 0, {0, 0}});
  if (g_heard && message == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(lParam);
    Heard heard{message, h->code, 0, {0, 0}};
    if (h->code == EN_LINK) {
      const auto* link = reinterpret_cast<const ENLINK*>(lParam);
      heard.mouse = link->msg;
      heard.range = link->chrg;
    }
    if (h->code == EN_SELCHANGE) heard.range = reinterpret_cast<const SELCHANGE*>(lParam)->chrg;
    if (h->code == EN_REQUESTRESIZE) heard.rect = reinterpret_cast<const REQRESIZE*>(lParam)->rc;
    g_heard->push_back(heard);
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

std::string Fixture(const char* name) {
  std::ifstream in(std::string(SETUP_RICHEDIT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads a file through ReadFile in small pieces, as the licence page does.
DWORD CALLBACK ReadFromFile(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* got) {
  DWORD read = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, static_cast<DWORD>(std::min<LONG>(size, 100)), &read,
                nullptr))
    return GetLastError();
  *got = static_cast<LONG>(read);
  return 0;
}

struct Sink {
  std::string bytes;
};
DWORD CALLBACK WriteToString(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* took) {
  reinterpret_cast<Sink*>(cookie)->bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  *took = size;
  return 0;
}

class RichEditWindow : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetMachineIni("[Clock]\nVirtual=1\n");
    g_heard = &heard_;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ParentProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"RichEditParent";
    RegisterClassExW(&wc);
    top_ = CreateWindowExW(0, L"RichEditParent", L"top", WS_POPUP | WS_VISIBLE, 50, 50, 600, 400, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(top_, nullptr);
    tests::PumpUntilIdle();
  }
  void TearDown() override {
    DestroyWindow(top_);
    g_heard = nullptr;
    MachineTest::TearDown();
  }

  HWND Make(const wchar_t* cls, DWORD style, int width = 400, int height = 300) {
    HWND w = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, top_,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    return w;
  }

  LONG StreamLicence(HWND edit) {
    WriteMachineFile("drive_c/licence.rtf", Fixture("licence.rtf"));
    HANDLE file = CreateFileW(L"C:\\licence.rtf", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    SendMessageW(edit, EM_EXLIMITTEXT, 0, 30000000);
    EDITSTREAM es{reinterpret_cast<DWORD_PTR>(file), 0, &ReadFromFile};
    const LONG n = static_cast<LONG>(SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es)));
    EXPECT_EQ(es.dwError, 0u);
    CloseHandle(file);
    return n;
  }

  static std::wstring Range(HWND edit, LONG first, LONG last) {
    std::wstring buffer(static_cast<size_t>(last - first) * 2 + 2, L'\0');
    TEXTRANGEW tr{{first, last}, buffer.data()};
    const LRESULT n = SendMessageW(edit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }

  static LONG Find(HWND edit, const wchar_t* what) {
    FINDTEXTEXW ft{{0, -1}, what, {0, 0}};
    return static_cast<LONG>(SendMessageW(edit, EM_FINDTEXTEXW, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&ft)));
  }

  static std::wstring Text(HWND edit) {
    std::wstring buffer(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    buffer.resize(static_cast<size_t>(GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()))));
    return buffer;
  }

  size_t Count(UINT code, UINT mouse = 0) const {
    size_t n = 0;
    for (const Heard& h : heard_)
      if (h.code == code && (mouse == 0 || h.mouse == mouse)) ++n;
    return n;
  }

  HWND top_ = nullptr;
  std::vector<Heard> heard_;
};

const wchar_t kHeading[] = L"Licence Agreement";

TEST_F(RichEditWindow, TheModulesLoadAndTheirClassesMakeWindows) {
  for (const wchar_t* module : {L"riched32.dll", L"RICHED20.DLL", L"msftedit.dll"})
    EXPECT_NE(LoadLibraryW(module), nullptr) << module;
  for (const wchar_t* cls : {L"RICHEDIT", L"RichEdit20W", L"RICHEDIT50W"}) {
    HWND w = Make(cls, ES_MULTILINE);
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    EXPECT_STREQ(name, cls);
    DestroyWindow(w);
  }
}

// The licence streamed from a file in 100-byte pieces: its text, formats and
// paragraphs read back through messages, and out again as text and RTF.
TEST_F(RichEditWindow, StreamsALicenceInAndReadsItBack) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE | ES_READONLY | WS_VSCROLL);
  const LONG n = StreamLicence(edit);
  const LONG length = static_cast<LONG>(SendMessageW(edit, EM_GETTEXTLENGTHEX, 0, 0));
  EXPECT_EQ(n, length);
  EXPECT_EQ(Range(edit, 0, 17), kHeading);
  const std::wstring text = Text(edit);
  EXPECT_EQ(text.substr(0, 19), std::wstring(kHeading) + L"\r\n");
  EXPECT_NE(text.find(L"caf\u00e9 included."), std::wstring::npos);
  GETTEXTLENGTHEX crlf{GTL_USECRLF, 1200};
  EXPECT_EQ(SendMessageW(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&crlf), 0), LRESULT(text.size()));

  // The heading: bold, 14 points, centred.
  SendMessageW(edit, EM_SETSEL, 0, 17);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  const DWORD mask =
      static_cast<DWORD>(SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
  EXPECT_TRUE(mask & CFM_BOLD);
  EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
  EXPECT_EQ(cf.yHeight, 280);
  EXPECT_STREQ(cf.szFaceName, L"Arial");
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  EXPECT_EQ(pf.wAlignment, PFA_CENTER);
  EXPECT_EQ(pf.dySpaceAfter, 120);

  // The link field: its text is a link.
  const LONG link = Find(edit, L"our terms page");
  ASSERT_GT(link, 0);
  SendMessageW(edit, EM_SETSEL, link, link + 14);
  cf = {};
  cf.cbSize = sizeof cf;
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_TRUE(cf.dwEffects & CFE_LINK);
  EXPECT_EQ(cf.crTextColor, RGB(0, 0, 255));

  // The bullets: numbering and a hanging first line.
  const LONG bullet = Find(edit, L"You may not resell");
  SendMessageW(edit, EM_SETSEL, bullet, bullet);
  pf = {};
  pf.cbSize = sizeof pf;
  SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  EXPECT_EQ(pf.wNumbering, PFN_BULLET);
  EXPECT_EQ(pf.dxStartIndent, 360);
  EXPECT_EQ(pf.dxOffset, 360);

  // Out as Unicode text it is the text; out as RTF and into another control
  // it keeps its formats.
  Sink plain;
  EDITSTREAM out{reinterpret_cast<DWORD_PTR>(&plain), 0, &WriteToString};
  SendMessageW(edit, EM_STREAMOUT, SF_TEXT | SF_UNICODE, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(plain.bytes.size(), text.size() * 2);
  Sink rtf;
  out = {reinterpret_cast<DWORD_PTR>(&rtf), 0, &WriteToString};
  SendMessageW(edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&out));
  HWND copy = Make(L"RichEdit20W", ES_MULTILINE);
  SETTEXTEX st{ST_DEFAULT, CP_ACP};
  SendMessageW(copy, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st), reinterpret_cast<LPARAM>(rtf.bytes.c_str()));
  EXPECT_EQ(Text(copy), text);
  SendMessageW(copy, EM_SETSEL, 0, 17);
  cf = {};
  cf.cbSize = sizeof cf;
  SendMessageW(copy, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_TRUE(cf.dwEffects & CFE_BOLD);

  // The 1.0 class counts each paragraph mark as CR LF.
  HWND old = Make(L"RICHEDIT", ES_MULTILINE | ES_READONLY);
  StreamLicence(old);
  EXPECT_EQ(SendMessageW(old, EM_GETTEXTLENGTHEX, 0, 0), LRESULT(text.size()));
  const LONG second = static_cast<LONG>(text.find(L"Please"));
  EXPECT_EQ(Range(old, second - 2, second + 6), L"\r\nPlease");
  EXPECT_EQ(SendMessageW(old, EM_LINEINDEX, 1, 0), second);
  EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 18);
}

DWORD CALLBACK ReadFromString(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* got) {
  auto* s = reinterpret_cast<std::string*>(cookie);
  const size_t n = std::min(s->size(), static_cast<size_t>(size));
  std::memcpy(buffer, s->data(), n);
  s->erase(0, n);
  *got = static_cast<LONG>(n);
  return 0;
}

// Pieces appended at the end, each in the formats set at the caret first,
// as the wizard's pages write their summaries.
TEST_F(RichEditWindow, AppendsPiecesInTheFormatsSetAtTheCaret) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE | ES_READONLY);
  auto append = [&](const std::wstring& text, bool bold, bool bullet) {
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    PARAFORMAT pf{};
    pf.cbSize = sizeof pf;
    pf.dwMask = 0x8000003F;
    pf.wAlignment = PFA_LEFT;
    pf.wNumbering = bullet ? PFN_BULLET : 0;
    pf.dxStartIndent = bullet ? 180 : 0;
    SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    CHARFORMATW cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD | CFM_SIZE | CFM_FACE;
    cf.dwEffects = bold ? CFE_BOLD : 0;
    cf.yHeight = 160;
    wcscpy(cf.szFaceName, L"Tahoma");
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    std::string bytes;
    for (wchar_t ch : text) {
      bytes += static_cast<char>(ch & 0xFF);
      bytes += static_cast<char>((ch >> 8) & 0xFF);
    }
    EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&bytes), 0, &ReadFromString};
    SendMessageW(edit, EM_STREAMIN, SF_TEXT | SF_UNICODE | SFF_SELECTION, reinterpret_cast<LPARAM>(&es));
  };
  append(L"Features to install:\r\n", true, false);
  append(L"Core files\r\n", false, true);
  append(L"Help\r\n", false, true);
  EXPECT_EQ(Text(edit), L"Features to install:\r\nCore files\r\nHelp\r\n");

  struct Probe {
    LONG cp;
    bool bold;
    WORD numbering;
  } probes[] = {{2, true, 0}, {23, false, PFN_BULLET}, {34, false, PFN_BULLET}};
  for (const Probe& p : probes) {
    SendMessageW(edit, EM_SETSEL, p.cp, p.cp + 1);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    EXPECT_EQ((cf.dwEffects & CFE_BOLD) != 0, p.bold) << p.cp;
    EXPECT_EQ(cf.yHeight, 160) << p.cp;
    EXPECT_STREQ(cf.szFaceName, L"Tahoma");
    PARAFORMAT2 pf{};
    pf.cbSize = sizeof pf;
    SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    EXPECT_EQ(pf.wNumbering, p.numbering) << p.cp;
  }
}

// WM_SETFONT gives all the text and the default format its font.
TEST_F(RichEditWindow, TakesTheFontOfWmSetFont) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE);
  SetWindowTextW(edit, L"Some text");
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Times New Roman");
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), font);
  for (WPARAM scope : {WPARAM(SCF_DEFAULT), WPARAM(SCF_SELECTION)}) {
    SendMessageW(edit, EM_SETSEL, 0, 4);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(edit, EM_GETCHARFORMAT, scope, reinterpret_cast<LPARAM>(&cf));
    EXPECT_STREQ(cf.szFaceName, L"Times New Roman");
    EXPECT_EQ(cf.yHeight, 240);  // 16 pixels at 96 dots per inch are 12 points
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
  }
  // The line is as tall as the font.
  POINTL first{}, second{};
  SetWindowTextW(edit, L"a\r\nb");
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second), 2);
  EXPECT_GE(second.y - first.y, 16);
  DestroyWindow(edit);
  DeleteObject(font);
}

// Every kind of text the reader keeps (Far East text, a character beyond
// the 16-bit range, tabs, line breaks, raised and struck text) is laid out
// and painted, and each character's point leads back to it.
TEST_F(RichEditWindow, PointsAndCharactersAgreeOnEveryKindOfText) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE, 260, 400);
  SETTEXTEX st{ST_DEFAULT, CP_ACP};
  const std::string rtf = Fixture("../../platform/richedit/fixtures/licence.rtf");
  ASSERT_FALSE(rtf.empty());
  SendMessageW(edit, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st), reinterpret_cast<LPARAM>(rtf.c_str()));
  RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  std::filesystem::create_directories(SETUP_SNAPSHOT_DIR);
  EXPECT_TRUE(plat::WriteWindowPng(edit, std::string(SETUP_SNAPSHOT_DIR) + "/richedit_every_kind.png"));
  const LONG length = static_cast<LONG>(SendMessageW(edit, EM_GETTEXTLENGTHEX, 0, 0));
  ASSERT_GT(length, 100);
  // Positions count UTF-16 units: a character beyond 16 bits takes two.
  const std::wstring text = Range(edit, 0, length);
  EXPECT_NE(text.find(L'\v'), std::wstring::npos);
  std::vector<bool> inside(static_cast<size_t>(length) + 1, false);
  size_t unit = 0;
  for (wchar_t ch : text) {
    if (ch > 0xFFFF) inside[++unit] = true;
    ++unit;
  }
  ASSERT_EQ(unit, static_cast<size_t>(length));
  ASSERT_NE(std::find(inside.begin(), inside.end(), true), inside.end());
  int checked = 0;
  for (LONG cp = 0; cp <= length; ++cp) {
    if (inside[static_cast<size_t>(cp)]) continue;  // between the halves of a pair
    POINTL p{};
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), cp);
    if (p.y + 20 > 400) break;  // below the window
    EXPECT_EQ(SendMessageW(edit, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)), cp) << cp;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// Typing through the input path: refused while read-only, taken otherwise.
TEST_F(RichEditWindow, ReadOnlyRefusesTyping) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE | ES_READONLY);
  SetWindowTextW(edit, L"Fixed text");
  tests::Click(edit, {5, 5});
  tests::PumpUntilIdle();
  ASSERT_EQ(GetFocus(), edit);
  EXPECT_EQ(Count(EN_SETFOCUS), 1u);
  tests::Type(L"abc");
  tests::Press(VK_BACK);
  tests::Press(VK_DELETE);
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(edit), L"Fixed text");
  EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));

  SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
  EXPECT_FALSE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
  tests::Press(VK_END, {VK_CONTROL});
  tests::Type(L"!");
  tests::Press(VK_HOME);
  tests::Type(L"A ");
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(edit), L"A Fixed text!");
  EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
  EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(edit), L"Fixed text!");

  // At the text limit typing stops, and the parent hears of it.
  SendMessageW(edit, EM_EXLIMITTEXT, 0, 12);
  tests::Type(L"xyz");
  tests::PumpUntilIdle();
  EXPECT_EQ(Text(edit), L"xFixed text!");  // at the caret the undo put back
  EXPECT_EQ(Count(EN_MAXTEXT), 2u);
  SetFocus(top_);
  EXPECT_EQ(Count(EN_KILLFOCUS), 1u);
}

// A click on a detected URL tells the parent with its range, for the button
// going down and coming up; a click beside it tells nothing.
TEST_F(RichEditWindow, AClickOnALinkSendsEnLink) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE | ES_READONLY);
  SendMessageW(edit, EM_AUTOURLDETECT, TRUE, 0);
  SendMessageW(edit, EM_SETEVENTMASK, 0, ENM_LINK);
  SetWindowTextW(edit, L"Read https://example.com/eula today.\r\nThen go on.");
  const LONG url = 5, urlEnd = 5 + 24;
  POINTL at{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), url + 3);
  tests::Click(edit, {at.x + 2, at.y + 4});
  tests::PumpUntilIdle();
  ASSERT_EQ(Count(EN_LINK, WM_LBUTTONDOWN), 1u);
  ASSERT_EQ(Count(EN_LINK, WM_LBUTTONUP), 1u);
  // The mouse coming over the link told too, and the cursor it asked for.
  EXPECT_GE(Count(EN_LINK, WM_MOUSEMOVE), 1u);
  EXPECT_GE(Count(EN_LINK, WM_SETCURSOR), 1u);
  for (const Heard& h : heard_) {
    if (h.code != EN_LINK) continue;
    EXPECT_EQ(h.range.cpMin, url);
    EXPECT_EQ(h.range.cpMax, urlEnd);
  }
  EXPECT_EQ(Range(edit, url, urlEnd), L"https://example.com/eula");
  SendMessageW(edit, EM_SETSEL, url + 1, url + 5);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_TRUE(cf.dwEffects & CFE_LINK);
  SendMessageW(edit, EM_SETSEL, 0, 0);

  heard_.clear();
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), 40);  // "go" on the second line
  tests::Click(edit, {at.x + 2, at.y + 4});
  tests::PumpUntilIdle();
  EXPECT_EQ(Count(EN_LINK), 0u);

  // A hyperlink field of RTF is a link too, without detection.
  SendMessageW(edit, EM_AUTOURLDETECT, FALSE, 0);
  StreamLicence(edit);
  const LONG field = Find(edit, L"our terms page");
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), field + 2);
  tests::Click(edit, {at.x + 2, at.y + 4});
  tests::PumpUntilIdle();
  ASSERT_EQ(Count(EN_LINK, WM_LBUTTONUP), 1u);
  EXPECT_EQ(heard_.back().range.cpMin, field);
  EXPECT_EQ(heard_.back().range.cpMax, field + 14);
}

// Selecting as a person does: dragging with the mouse, and Shift with the
// arrow keys; the parent hears each new selection.
TEST_F(RichEditWindow, MouseAndKeyboardSelect) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE | ES_READONLY);
  SetWindowTextW(edit, L"alpha beta gamma\r\ndelta");
  SendMessageW(edit, EM_SETEVENTMASK, 0, ENM_SELCHANGE);
  POINTL from{}, to{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&from), 6);
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&to), 19);
  auto screen = [&](POINTL p) {
    POINT s{p.x, p.y + 3};
    ClientToScreen(edit, &s);
    return s;
  };
  tests::MoveMouseTo(screen(from));
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &in, sizeof in);
  tests::PumpUntilIdle();
  tests::MoveMouseTo(screen(to));
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
  tests::PumpUntilIdle();
  CHARRANGE sel{};
  SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(sel.cpMin, 6);
  EXPECT_EQ(sel.cpMax, 19);
  ASSERT_GT(Count(EN_SELCHANGE), 0u);
  EXPECT_EQ(heard_.back().range.cpMax, 19);

  // The selection runs from its anchor: Shift+Left twice takes two back off.
  tests::Press(VK_LEFT, {VK_SHIFT});
  tests::Press(VK_LEFT, {VK_SHIFT});
  tests::PumpUntilIdle();
  SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(sel.cpMin, 6);
  EXPECT_EQ(sel.cpMax, 17);
  std::wstring selected(32, L'\0');
  selected.resize(static_cast<size_t>(SendMessageW(edit, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected.data()))));
  EXPECT_EQ(selected, L"beta gamma\r");
  // Down moves to the next line, a double click takes a word.
  tests::Press(VK_DOWN);
  tests::PumpUntilIdle();
  SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(SendMessageW(edit, EM_EXLINEFROMCHAR, 0, sel.cpMax), 1);
  POINTL word{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&word), 13);
  tests::DoubleClick(edit, {word.x + 2, word.y + 3});
  tests::PumpUntilIdle();
  SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(sel.cpMin, 11);
  EXPECT_EQ(sel.cpMax, 16);
}

// The parent hears the height the text needs; the formatting rectangle and
// the background colour are the program's to set.
TEST_F(RichEditWindow, RequestsItsSizeAndTakesItsRectangleAndColour) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE, 300, 200);
  SendMessageW(edit, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
  SetWindowTextW(edit, L"one line");
  ASSERT_EQ(Count(EN_REQUESTRESIZE), 1u);
  const LONG oneLine = heard_.back().rect.bottom - heard_.back().rect.top;
  EXPECT_GT(oneLine, 8);
  SetWindowTextW(edit, L"one\r\ntwo\r\nthree");
  ASSERT_EQ(Count(EN_REQUESTRESIZE), 2u);
  EXPECT_EQ(heard_.back().rect.bottom - heard_.back().rect.top, 3 * oneLine);
  SendMessageW(edit, EM_REQUESTRESIZE, 0, 0);
  EXPECT_EQ(Count(EN_REQUESTRESIZE), 3u);

  RECT rect{30, 20, 250, 150}, got{};
  SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&rect));
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_TRUE(EqualRect(&rect, &got));
  POINTL p{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 0);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 20);
  EXPECT_EQ(SendMessageW(edit, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)), 0);

  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(edit, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 200))),
            GetSysColor(COLOR_WINDOW));
  UpdateWindow(edit);
  HDC dc = GetDC(edit);
  EXPECT_EQ(GetPixel(dc, 280, 190), RGB(255, 255, 200));
  ReleaseDC(edit, dc);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(edit, EM_SETBKGNDCOLOR, 1, 0)), RGB(255, 255, 200));
}

// The line messages agree with each other on wrapped and broken paragraphs.
TEST_F(RichEditWindow, LineMessagesOnWrappedParagraphs) {
  struct Case {
    const wchar_t* text;
    int width;
    LONG lines;  // 0: more than one, as the font decides
  } cases[] = {
      {L"one two three", 400, 1},
      {L"first\r\nsecond\r\nthird", 400, 3},
      {L"", 400, 1},
      {L"The licence is granted to the person who installs the software and to nobody else at all.", 150, 0},
      {L"Averyveryverylongwordwithoutanyspacesthatmustbreaksomewhereinthemiddle", 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text: " << std::string(c.text, c.text + wcslen(c.text)));
    HWND edit = Make(L"RichEdit20W", ES_MULTILINE, c.width, 200);
    SetWindowTextW(edit, c.text);
    const LONG lines = static_cast<LONG>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
    if (c.lines)
      EXPECT_EQ(lines, c.lines);
    else
      EXPECT_GT(lines, 1);
    const LONG length = static_cast<LONG>(SendMessageW(edit, EM_GETTEXTLENGTHEX, 0, 0));
    std::wstring joined;
    for (LONG i = 0; i < lines; ++i) {
      const LONG index = static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(i), 0));
      const LONG next =
          i + 1 < lines ? static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(i + 1), 0)) : length;
      const LONG lineLength = static_cast<LONG>(SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(index), 0));
      EXPECT_LE(index + lineLength, next);
      EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(index), 0), i);
      EXPECT_EQ(SendMessageW(edit, EM_EXLINEFROMCHAR, 0, index), i);
      joined += Range(edit, index, next);
      // Every character of a wrapped line lies inside the control.
      POINTL p{};
      if (lineLength > 0) {
        SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), index + lineLength - 1);
        EXPECT_LT(p.x, c.width);
      }
    }
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(lines), 0), -1);
    EXPECT_EQ(joined, Range(edit, 0, length));
    DestroyWindow(edit);
  }

  // The target device's width decides the wrapping: none, or a width in twips.
  {
    HWND edit = Make(L"RichEdit20W", ES_MULTILINE, 150, 200);
    SetWindowTextW(edit, cases[3].text);
    const LRESULT wrapped = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    SendMessageW(edit, EM_SETTARGETDEVICE, 0, 1);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 1);
    SendMessageW(edit, EM_SETTARGETDEVICE, 0, 1440 * 4);  // four inches
    const LRESULT wide = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(wide, 1);
    EXPECT_LT(wide, wrapped);
    SendMessageW(edit, EM_SETTARGETDEVICE, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), wrapped);
    DestroyWindow(edit);
  }

  // Scrolling by lines moves the first visible line, and back to the top.
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE, 400, 40);
  SetWindowTextW(edit, L"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageW(edit, EM_LINESCROLL, 0, 3);
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  SendMessageW(edit, EM_LINESCROLL, 0, -3);
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageW(edit, EM_SETSEL, 14, 14);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
}

// A justified paragraph spreads each line but its last to the width; the
// same text aligned left, centred or right keeps its lines.
TEST_F(RichEditWindow, AlignmentPlacesTheLines) {
  const wchar_t text[] = L"The licensee may install the software on any number of machines that it owns.";
  auto lastWordOfFirstLine = [&](WORD alignment, LONG* lines) {
    HWND edit = Make(L"RichEdit20W", ES_MULTILINE, 202, 100);
    SetWindowTextW(edit, text);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    PARAFORMAT pf{};
    pf.cbSize = sizeof pf;
    pf.dwMask = PFM_ALIGNMENT;
    pf.wAlignment = alignment;
    SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    *lines = static_cast<LONG>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
    const LONG next = static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, 1, 0));
    LONG word = next - 1;
    while (word > 0 && text[word - 1] == L' ') --word;
    while (word > 0 && text[word - 1] != L' ') --word;
    POINTL p{}, last{};
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), word);
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), static_cast<LPARAM>(wcslen(text)) - 1);
    DestroyWindow(edit);
    return std::pair<LONG, LONG>{p.x, last.x};
  };
  LONG leftLines = 0, justifiedLines = 0, rightLines = 0;
  const auto left = lastWordOfFirstLine(PFA_LEFT, &leftLines);
  const auto justified = lastWordOfFirstLine(PFA_JUSTIFY, &justifiedLines);
  const auto right = lastWordOfFirstLine(PFA_RIGHT, &rightLines);
  ASSERT_GT(leftLines, 1);
  EXPECT_EQ(justifiedLines, leftLines);
  EXPECT_EQ(rightLines, leftLines);
  EXPECT_GT(justified.first, left.first);    // spread to the width
  EXPECT_EQ(justified.second, left.second);  // the last line is not
  EXPECT_EQ(right.first, justified.first);   // both end at the right edge
  EXPECT_GT(right.second, left.second);

  // A numbered paragraph's text starts at its number's tab, a hanging
  // indent's other lines at the left indent.
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE, 202, 100);
  SetWindowTextW(edit, text);
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_NUMBERING | PFM_NUMBERINGTAB | PFM_NUMBERINGSTYLE | PFM_STARTINDENT | PFM_OFFSET;
  pf.wNumbering = PFN_ARABIC;
  pf.wNumberingStyle = PFNS_PERIOD;
  pf.wNumberingTab = 720;  // half an inch: 48 pixels
  pf.dxStartIndent = 150;  // 10 pixels
  pf.dxOffset = 720;
  SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  POINTL p{}, q{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 0);
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&q), SendMessageW(edit, EM_LINEINDEX, 1, 0));
  EXPECT_EQ(p.x, 1 + 10 + 48);
  EXPECT_EQ(q.x, 1 + 10 + 48);
  DestroyWindow(edit);
}

// A text taller than the control shows the window's scroll bar, which
// scrolls it; a short text hides the bar again and gets its room back.
TEST_F(RichEditWindow, ScrollsThroughTheScrollBar) {
  HWND edit = Make(L"RichEdit20W", ES_MULTILINE | WS_VSCROLL, 300, 100);
  std::wstring text;
  for (int i = 1; i <= 30; ++i) text += L"Line " + std::to_wstring(i) + L"\r\n";
  SetWindowTextW(edit, text.c_str());
  RECT client{};
  GetClientRect(edit, &client);
  EXPECT_EQ(client.right, 300 - GetSystemMetrics(SM_CXVSCROLL));
  // The lines are those of the narrower text.
  const LRESULT lines = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
  SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN, 1);
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), lines);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 0);
  EXPECT_GT(si.nMax, static_cast<int>(si.nPage));

  // A click on the down arrow scrolls one line.
  tests::Click(edit, {client.right + GetSystemMetrics(SM_CXVSCROLL) / 2, client.bottom - 4});
  tests::PumpUntilIdle();
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
  POINTL second{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second), SendMessageW(edit, EM_LINEINDEX, 1, 0));
  EXPECT_GT(si.nPos, 0);
  EXPECT_EQ(second.y, 1);  // the second line at the top of the formatting rectangle

  SetWindowTextW(edit, L"short");
  GetClientRect(edit, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// EN_CHANGE comes for every change while ENM_CHANGE is in the mask, and
// never without it.
TEST_F(RichEditWindow, EnChangeFollowsTheEventMask) {
  struct Case {
    DWORD mask;
    size_t changes;
  } cases[] = {{0, 0}, {ENM_CHANGE, 4}, {ENM_SELCHANGE, 0}};
  for (const Case& c : cases) {
    HWND edit = Make(L"RichEdit20W", ES_MULTILINE);
    SendMessageW(edit, EM_SETEVENTMASK, 0, c.mask);
    heard_.clear();
    SetWindowTextW(edit, L"abc");
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"d"));
    tests::Click(edit, {2, 2});
    tests::PumpUntilIdle();
    tests::Type(L"e");
    tests::PumpUntilIdle();
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(Count(EN_CHANGE), c.changes) << c.mask;
    EXPECT_EQ(Count(EN_SELCHANGE) > 0, (c.mask & ENM_SELCHANGE) != 0) << c.mask;
    EXPECT_EQ(Text(edit), L"abcd");
    DestroyWindow(edit);
  }
}

// The licence dialog as a person sees it: the bold centred heading, the
// link in its colour and underlined, the bullets, and a selection.
TEST_F(RichEditWindow, ALicenceDialogIsSnapshot) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  struct Closer {
    HWND w;
    ~Closer() { DestroyWindow(w); }
  } closer{dialog};
  HWND edit = GetDlgItem(dialog, 1014);
  ASSERT_NE(edit, nullptr);
  StreamLicence(edit);
  // More clauses than the box shows: the scroll bar comes.
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
  for (int i = 1; i <= 12; ++i)
    SendMessageW(edit, EM_REPLACESEL, FALSE,
                 reinterpret_cast<LPARAM>((L"\r\nClause " + std::to_wstring(i) + L".").c_str()));
  const LONG words = Find(edit, L"a serif face");
  SendMessageW(edit, EM_SETSEL, words, words + 12);
  // Back to the first line, as the licence page does.
  SendMessageW(edit, EM_LINESCROLL, 0, -SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
  SetFocus(edit);
  tests::PumpUntilIdle(dialog);
  std::filesystem::create_directories(SETUP_SNAPSHOT_DIR);
  ASSERT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) + "/richedit_licence_dialog.png"));

  HDC dc = GetDC(edit);
  RECT client;
  GetClientRect(edit, &client);
  auto count = [&](RECT box, auto test) {
    int n = 0;
    for (LONG y = box.top; y < box.bottom; ++y)
      for (LONG x = box.left; x < box.right; ++x)
        if (test(GetPixel(dc, static_cast<int>(x), static_cast<int>(y)))) ++n;
    return n;
  };
  auto dark = [](COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; };
  POINTL p{};
  // The heading is centred: nothing dark at the left of its line, text in the middle.
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 0);
  EXPECT_GT(p.x, 60);
  EXPECT_EQ(count({2, 2, p.x - 2, 18}, dark), 0);
  EXPECT_GT(count({p.x, 2, client.right / 2 + 40, 20}, dark), 40);
  // The link: pure blue pixels (its underline) along its line.
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Find(edit, L"our terms page"));
  EXPECT_GT(count({p.x, p.y, p.x + 60, p.y + 20}, [](COLORREF c) { return c == RGB(0, 0, 255); }), 20);
  // A bullet left of the first item's text.
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Find(edit, L"You may install"));
  EXPECT_GT(p.x, 40);
  EXPECT_GT(count({p.x - 30, p.y, p.x - 4, p.y + 16}, dark), 2);
  // The selection in the highlight colour, the empty rest in the window colour.
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), words);
  EXPECT_GT(count({p.x, p.y, p.x + 40, p.y + 14}, [](COLORREF c) { return c == GetSysColor(COLOR_HIGHLIGHT); }), 100);
  EXPECT_EQ(GetPixel(dc, client.right - 10, client.bottom - 10), GetSysColor(COLOR_WINDOW));
  ReleaseDC(edit, dc);
}

}  // namespace

namespace {

// Copy, cut and paste go through the machine's clipboard as plain text;
// a read-only control only copies.
TEST_F(RichEditWindow, CopyCutAndPasteThroughTheClipboard) {
  HWND from = Make(L"RichEdit20W", ES_MULTILINE, 200, 100);
  HWND to = Make(L"RichEdit20W", ES_MULTILINE, 200, 100);
  SetWindowTextW(from, L"{\\rtf1 Plain {\\b bold} words}");
  SendMessageW(from, EM_SETSEL, 6, 10);
  SendMessageW(from, WM_COPY, 0, 0);
  SendMessageW(to, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(to), L"bold");
  SendMessageW(from, EM_SETSEL, 0, 6);
  SendMessageW(from, WM_CUT, 0, 0);
  EXPECT_EQ(Text(from), L"bold words");
  SendMessageW(to, EM_SETSEL, -1, -1);
  SendMessageW(to, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(to), L"boldPlain ");
  SendMessageW(from, EM_SETREADONLY, TRUE, 0);
  SendMessageW(from, EM_SETSEL, 0, 4);
  SendMessageW(from, WM_CUT, 0, 0);
  EXPECT_EQ(Text(from), L"bold words");
  SendMessageW(from, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(from), L"bold words");
  SendMessageW(to, EM_SETSEL, 0, -1);
  SendMessageW(to, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(to), L"bold");
}

}  // namespace
