// Message boxes: dialogs built by the layer, or logged and answered with
// their default when nobody is there to answer.
#include "plat/msgbox.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

#include "../locale/ansi.h"
#include "internal.h"
#include "plat/error.h"
#include "plat/strconv.h"
#include "windows.h"

namespace plat {
namespace {

// The exported functions end in Show, which returns the id of the button that answered. Show takes
// the next scripted answer, logs the box to stderr and records it; with neither a scripted answer
// nor a person installed it returns the default button at once. Otherwise BuildTemplate lays out a
// dialog in memory, BoxProc handles its messages, and an idle callback presses the chosen button.
// The script, the record and the person are shared between threads and touched only under g_lock,
// which is released before the dialog runs.
std::mutex g_lock;
// Built on first use and never deleted, so the queue stays valid even for a box shown while static
// objects are being destroyed.
std::deque<int>& Script() {
  static auto* q = new std::deque<int>;
  return *q;
}
std::vector<ShownMessageBox>& Shown() {
  static auto* v = new std::vector<ShownMessageBox>;
  return *v;
}
std::function<int(HWND, const ShownMessageBox&)>& Person() {
  static auto* p = new std::function<int(HWND, const ShownMessageBox&)>;
  return *p;
}

struct Button {
  int id;
  const wchar_t* label;
};

// The buttons of a box, left to right.
std::vector<Button> ButtonsOf(UINT type) {
  static const std::vector<Button> kSets[] = {
      {{IDOK, L"OK"}},
      {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}},
      {{IDABORT, L"&Abort"}, {IDRETRY, L"&Retry"}, {IDIGNORE, L"&Ignore"}},
      {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}},
      {{IDYES, L"&Yes"}, {IDNO, L"&No"}},
      {{IDRETRY, L"&Retry"}, {IDCANCEL, L"Cancel"}},
      {{IDCANCEL, L"Cancel"}, {IDTRYAGAIN, L"&Try Again"}, {IDCONTINUE, L"&Continue"}},
  };
  // The low bits index kSets, whose order must follow the MB_ type values 0 to 6; a larger value
  // gets the plain OK box.
  UINT set = type & MB_TYPEMASK;
  // A copy, so that adding Help below does not change the shared table.
  std::vector<Button> buttons = kSets[set > 6 ? 0 : set];
  if (type & MB_HELP) buttons.push_back({IDHELP, L"Help"});
  return buttons;
}

// The button a box of this type answers with when nobody presses one.
int DefaultAnswer(UINT type) {
  std::vector<Button> buttons = ButtonsOf(type);
  // MB_DEFBUTTON1 to 4 become 0 to 3. MB_YESNO with MB_DEFBUTTON2 gives index 1, so IDNO; MB_OK
  // with MB_DEFBUTTON3 gives 2, past its single button, so IDOK.
  UINT def = (type & MB_DEFMASK) >> 8;
  if (def >= buttons.size()) def = 0;  // no such button: the first one
  return buttons[def].id;
}

// A dialog template in memory, word by word.
class TemplateWriter {
 public:
  void Word(WORD w) { words_.push_back(w); }
  // The low word goes first, as a little-endian DWORD lies in memory.
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const std::wstring& s) {
    for (wchar_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }
  // Dialog items must start on a DWORD boundary, so an odd word count gets one word of padding.
  void Align() {
    if (words_.size() % 2) Word(0);
  }
  // Appends one control in DLGITEMTEMPLATE layout. A nonzero textOrdinal replaces the text with a
  // resource number, which is how the icon is named.
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const std::wstring& text,
            WORD textOrdinal = 0) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Word(id);
    // 0xFFFF announces that an ordinal follows instead of a zero-terminated string, here for the
    // class and below for the text.
    Word(0xFFFF);
    Word(classAtom);
    if (textOrdinal) {
      Word(0xFFFF);
      Word(textOrdinal);
    } else {
      Text(text);
    }
    Word(0);  // no creation data
  }
  const void* Data() const { return words_.data(); }
  size_t WordCount() const { return words_.size(); }
  // Overwrites a word that has already been written; the index is counted in words, not bytes.
  void Patch(size_t at, WORD w) { words_[at] = w; }

 private:
  std::vector<WORD> words_;
};

// State of one open box. It lives on the stack of Show and BoxProc reaches it by pointer, so it
// must outlast the dialog.
struct Box {
  UINT type;
  std::vector<Button> buttons;
  int defaultId;
  size_t shownIndex;
  int scripted;  // 0: the person answers
  HWND owner = nullptr;
  DWORD_PTR contextHelpId = 0;
  MSGBOXCALLBACK helpCallback = nullptr;
};

// Help leaves the box open: the help goes to the callback, or else to the owner as WM_HELP.
void AskForHelp(HWND dialog, const Box& box) {
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = GetDlgCtrlID(dialog);
  info.hItemHandle = dialog;
  info.dwContextId = box.contextHelpId;
  GetCursorPos(&info.MousePos);
  if (box.helpCallback)
    box.helpCallback(&info);
  else if (box.owner)
    SendMessageW(box.owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

// Returns the icon's resource ordinal, or 0 for no icon, which BuildTemplate also reads as "leave
// no room for one".
WORD IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return 32513;
    case MB_ICONQUESTION:
      return 32514;
    case MB_ICONEXCLAMATION:
      return 32515;
    case MB_ICONASTERISK:
      return 32516;
    default:
      return 0;
  }
}

std::vector<WORD> BuildTemplate(const std::wstring& text, const std::wstring& caption, const Box& box) {
  // The layout in dialog units: the icon, the text, the buttons in a row below.
  size_t lines = 1, widest = 0, run = 0;
  for (wchar_t c : text) {
    if (c == L'\n') {
      ++lines;
      run = 0;
    } else {
      widest = std::max(widest, ++run);
    }
  }
  const WORD icon = IconOf(box.type);
  const short textX = icon ? 36 : 10;
  // About four units a character, held between 60 and 280: a longest line of 10 characters gives
  // 40 and is raised to 60.
  const short textW = static_cast<short>(std::clamp<size_t>(widest * 4, 60, 280));
  const short textH = static_cast<short>(8 * lines);
  const short n = static_cast<short>(box.buttons.size());
  // Buttons are 50 wide with gaps of 4. Yes, No and Cancel take 3 * 50 + 2 * 4 = 158, so that box
  // is at least 178 wide.
  const short buttonsW = static_cast<short>(n * 50 + (n - 1) * 4);
  const short width = std::max<short>(static_cast<short>(textX + textW + 10), static_cast<short>(buttonsW + 20));
  const short bodyH = std::max<short>(textH, icon ? 20 : 0);
  // One line of text beside an icon has a body of 20, so the buttons start at 40 and the box is 61
  // high; without the icon the figures are 28 and 49.
  const short buttonsY = static_cast<short>(10 + bodyH + 10);
  const short height = static_cast<short>(buttonsY + 14 + 7);

  TemplateWriter w;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  w.Dword(style);
  w.Dword((box.type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
  w.Word(0);  // the item count, patched below
  for (short v : {short{0}, short{0}, width, height}) w.Word(static_cast<WORD>(v));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(caption);
  w.Word(8);
  w.Text(L"MS Shell Dlg");
  WORD items = 0;
  if (icon) {
    w.Item(SS_ICON, 10, 10, 21, 20, 20, 0x82, L"", icon);
    ++items;
  }
  w.Item(SS_LEFT | SS_NOPREFIX, textX, 10, textW, textH, 0xFFFF, 0x82, text);
  ++items;
  short x = static_cast<short>(width - 10 - buttonsW);
  for (const Button& b : box.buttons) {
    DWORD kind = b.id == box.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // Only the first button opens a group: items is then 2 with an icon and 1 without, counting
    // the controls already written. The arrow keys can so move among all the buttons.
    w.Item(kind | WS_TABSTOP | (items == (icon ? 2 : 1) ? WS_GROUP : 0), x, buttonsY, 50, 14, static_cast<WORD>(b.id),
           0x80, b.label);
    ++items;
    x = static_cast<short>(x + 54);
  }
  // The two DWORDs of style and extended style fill words 0 to 3, which puts the item count at
  // word 4. Anything inserted before it would shift this index.
  w.Patch(4, items);
  const WORD* data = static_cast<const WORD*>(w.Data());
  return std::vector<WORD>(data, data + w.WordCount());
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer, and messages can arrive before that, hence the
  // null checks below.
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      box = reinterpret_cast<Box*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      if (box->type & MB_SETFOREGROUND) SetForegroundWindow(dialog);
      if (HWND def = GetDlgItem(dialog, box->defaultId)) SetFocus(def);
      // FALSE keeps the dialog manager from moving the focus away from the default button just
      // chosen.
      return FALSE;
    }
    case WM_HELP:  // F1 on the box
      if (!box || !(box->type & MB_HELP)) return FALSE;
      AskForHelp(dialog, *box);
      return TRUE;
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED || !box) return FALSE;
      int id = LOWORD(wParam);
      // Tested before the search below, because Help is in the button list too and would otherwise
      // end the box.
      if (id == IDHELP && (box->type & MB_HELP)) {
        AskForHelp(dialog, *box);
        return TRUE;
      }
      bool mine = std::any_of(box->buttons.begin(), box->buttons.end(), [id](const Button& b) { return b.id == id; });
      // Esc and the close box mean Cancel, or OK for a box with OK alone.
      if (!mine && id == IDCANCEL && box->buttons.size() == 1 && box->buttons[0].id == IDOK) id = IDOK, mine = true;
      // Other ids are swallowed: Esc on a Yes/No box sends IDCANCEL, which matches no button, and
      // the box stays open.
      if (mine) EndDialog(dialog, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Presses a button of the box as a person would, or ends it with an answer it has no button for.
void Press(HWND dialog, int id) {
  if (HWND button = GetDlgItem(dialog, id))
    SendMessageW(button, BM_CLICK, 0, 0);
  else
    EndDialog(dialog, id);
}

int Show(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, DWORD_PTR contextHelpId = 0,
         MSGBOXCALLBACK helpCallback = nullptr) {
  // A stale owner fails before a scripted answer is used up or anything is logged. A null owner is
  // allowed.
  if (owner && !IsWindow(owner)) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  std::wstring t = text ? text : L"";
  std::wstring c = caption ? caption : L"Error";
  Box box{type, ButtonsOf(type), DefaultAnswer(type), 0, 0, owner, contextHelpId, helpCallback};
  bool someone;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Each box takes at most one entry. An entry of 0 is used up as well, but leaves the answer to
    // the person or the default.
    if (!Script().empty()) {
      box.scripted = Script().front();
      Script().pop_front();
    }
    someone = box.scripted || static_cast<bool>(Person());
    box.shownIndex = Shown().size();
    // With someone there the answer is recorded as 0 for now and filled in once the dialog has
    // ended.
    Shown().push_back(ShownMessageBox{c, t, type, someone ? 0 : box.defaultId});
  }
  std::string line = "MessageBox: " + ToUtf8(c) + ": " + ToUtf8(t) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (!someone) return box.defaultId;  // nobody there: the default, at once

  // A task-modal box without an owner disables the thread's other windows.
  std::vector<HWND> disabled;
  if ((type & MB_TASKMODAL) && !owner) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM list) {
          // Only windows that are enabled now are listed, so the loop after the dialog does not
          // enable one that was disabled before.
          if (IsWindowEnabled(w)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    for (HWND w : disabled) EnableWindow(w, FALSE);
  }
  std::vector<WORD> data = BuildTemplate(t, c, box);
  bool answered = false;
  auto onIdle = [&](HWND dialog) {
    if (answered) return;
    int answer = box.scripted;
    if (!answer) {
      // The person is copied under the lock and called outside it. The mutex is not recursive, so
      // a person who showed another box or set a new script while it was held would deadlock.
      std::function<int(HWND, const ShownMessageBox&)> person;
      ShownMessageBox shown;
      {
        std::lock_guard<std::mutex> guard(g_lock);
        person = Person();
        shown = ShownMessageBox{c, t, type, 0};
      }
      // After Help, a box left to its default is closed by its first button.
      int fallback = box.defaultId == IDHELP ? box.buttons[0].id : box.defaultId;
      // The person may have been removed since the box opened, or a scripted Help may have used up
      // the answer; the fallback then closes the box. Pressing Help again would never end it.
      answer = person ? person(dialog, shown) : fallback;
    }
    // A person who returns 0 has not decided yet, and is asked again at the next idle call.
    if (!answer) return;
    if (answer == IDHELP && (type & MB_HELP)) {
      // Help leaves the box open for the next answer.
      box.scripted = 0;
      Press(dialog, IDHELP);
      return;
    }
    // Set before the press, because the click is sent synchronously and an idle call during it
    // must not press a second time.
    answered = true;
    Press(dialog, answer);
  };
  INT_PTR result = user::RunDialog(nullptr, data.data(), owner, &BoxProc, reinterpret_cast<LPARAM>(&box), onIdle);
  for (HWND w : disabled) EnableWindow(w, TRUE);
  // A dialog that failed gives zero or less, which callers see as 0.
  int answer = result > 0 ? static_cast<int>(result) : 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (box.shownIndex < Shown().size()) Shown()[box.shownIndex].answer = answer;
  }
  return answer;
}

}  // namespace

// Replaces whatever was left of an earlier script instead of adding to it. The answers are used in
// order, one for each box.
void ScriptMessageBoxAnswers(std::vector<int> answers) {
  std::lock_guard<std::mutex> guard(g_lock);
  Script().assign(answers.begin(), answers.end());
}

std::vector<ShownMessageBox> TakeShownMessageBoxes() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<ShownMessageBox> out;
  out.swap(Shown());
  return out;
}

// An empty function removes the person, and boxes without a scripted answer then return their
// default at once.
void SetMessageBoxPerson(std::function<int(HWND box, const ShownMessageBox& shown)> person) {
  std::lock_guard<std::mutex> guard(g_lock);
  Person() = std::move(person);
}

}  // namespace plat

extern "C" {

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return plat::Show(owner, text, caption, type);
}

int WINAPI MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
  return plat::Show(owner, text, caption, type);
}

int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* params) {
  if (!params || params->cbSize != sizeof(MSGBOXPARAMSW)) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  // A null pointer also counts as an integer resource, so null texts come this way; the checks
  // below pass them on to Show untouched.
  if (IS_INTRESOURCE(params->lpszText) || IS_INTRESOURCE(params->lpszCaption)) {
    // Texts named by resource ids come from the instance's string table.
    wchar_t text[1024] = {}, caption[256] = {};
    LPCWSTR t = params->lpszText, c = params->lpszCaption;
    if (t && IS_INTRESOURCE(t))
      t = LoadStringW(params->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(t)), text, 1024) ? text : L"";
    // A caption that cannot be loaded becomes null, for which Show puts "Error"; a missing text
    // becomes empty.
    if (c && IS_INTRESOURCE(c))
      c = LoadStringW(params->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(c)), caption, 256) ? caption
                                                                                                          : nullptr;
    return plat::Show(params->hwndOwner, t, c, params->dwStyle & ~static_cast<DWORD>(MB_USERICON),
                      params->dwContextHelpId, params->lpfnMsgBoxCallback);
  }
  return plat::Show(params->hwndOwner, params->lpszText, params->lpszCaption,
                    params->dwStyle & ~static_cast<DWORD>(MB_USERICON), params->dwContextHelpId,
                    params->lpfnMsgBoxCallback);
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Null is sorted out here, before the conversion, with the same substitutes that Show uses.
  std::wstring t = text ? plat::ansi::ToWide(text, 0) : L"";
  std::wstring c = caption ? plat::ansi::ToWide(caption, 0) : L"Error";
  return plat::Show(owner, t.c_str(), c.c_str(), type);
}

}  // extern "C"
