// The dialog manager: templates, the dialog procedure, modal runs and
// keyboard navigation.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/window.h"
#include "windows.h"

namespace plat::user {
namespace {

// A template read into plain values.
struct ItemTemplate {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::wstring className;  // a name, or "#n" for a class atom
  WORD classAtom = 0;
  std::wstring text;
  const void* extra = nullptr;  // the creation data, lpCreateParams of the control
};

struct Template {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::wstring menu, className, title;
  WORD classAtom = 0;
  bool hasFont = false;
  WORD points = 0, weight = 0;
  BYTE italic = 0, charset = DEFAULT_CHARSET;  // DIALOG templates name no character set
  std::wstring face;
  std::vector<ItemTemplate> items;
};

// Reads the little-endian words of a template, refusing to run off its end
// only where the size is known (resources); indirect templates are trusted
// as Windows trusts them.
class Reader {
 public:
  explicit Reader(const BYTE* at) : at_(at) {}
  WORD Word() {
    WORD w;
    std::memcpy(&w, at_, 2);
    at_ += 2;
    return w;
  }
  DWORD Dword() {
    DWORD d;
    std::memcpy(&d, at_, 4);
    at_ += 4;
    return d;
  }
  short Short() { return static_cast<short>(Word()); }
  std::wstring String() {
    std::wstring s;
    for (WORD c = Word(); c; c = Word()) s.push_back(static_cast<wchar_t>(c));
    return s;
  }
  // A name or an ordinal (0xFFFF and a word).
  std::wstring NameOrOrdinal(WORD* ordinal) {
    WORD first;
    std::memcpy(&first, at_, 2);
    if (first == 0xFFFF) {
      at_ += 2;
      *ordinal = Word();
      return L"";
    }
    *ordinal = 0;
    return String();
  }
  void AlignDword(const BYTE* base) {
    size_t off = static_cast<size_t>(at_ - base);
    at_ += (4 - off % 4) % 4;
  }
  const BYTE* At() const { return at_; }
  void Skip(size_t n) { at_ += n; }

 private:
  const BYTE* at_;
};

Template Parse(const void* data) {
  const BYTE* base = static_cast<const BYTE*>(data);
  Reader r(base);
  Template t;
  WORD count;
  WORD first = r.Word(), second = r.Word();
  const bool ex = first == 1 && second == 0xFFFF;
  if (ex) {
    r.Dword();  // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    t.style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
    t.exStyle = r.Dword();
  }
  count = r.Word();
  t.x = r.Short();
  t.y = r.Short();
  t.cx = r.Short();
  t.cy = r.Short();
  WORD ordinal;
  t.menu = r.NameOrOrdinal(&ordinal);
  t.className = r.NameOrOrdinal(&t.classAtom);
  t.title = r.String();
  if (t.style & (DS_SETFONT | DS_FIXEDSYS)) {
    if (t.style & DS_SETFONT) {
      t.hasFont = true;
      t.points = r.Word();
      if (ex) {
        t.weight = r.Word();
        t.italic = *r.At();
        r.Skip(1);
        t.charset = *r.At();
        r.Skip(1);
      }
      t.face = r.String();
    }
  }
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword(base);
    ItemTemplate item;
    if (ex) {
      r.Dword();  // help id
      item.exStyle = r.Dword();
      item.style = r.Dword();
    } else {
      item.style = r.Dword();
      item.exStyle = r.Dword();
    }
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    item.id = ex ? r.Dword() : r.Word();
    item.className = r.NameOrOrdinal(&item.classAtom);
    WORD textOrdinal;
    item.text = r.NameOrOrdinal(&textOrdinal);
    // An ordinal (an icon's resource) reaches the control as 0xFFFF and the number.
    if (textOrdinal) item.text = std::wstring{static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(textOrdinal)};
    WORD extra = r.Word();
    if (extra) {
      item.extra = r.At();
      r.Skip(extra);
    }
    t.items.push_back(std::move(item));
  }
  return t;
}

// The predefined control classes of templates, by atom.
const wchar_t* ControlClass(WORD atom) {
  switch (atom) {
    case 0x80:
      return L"Button";
    case 0x81:
      return L"Edit";
    case 0x82:
      return L"Static";
    case 0x83:
      return L"ListBox";
    case 0x84:
      return L"ScrollBar";
    case 0x85:
      return L"ComboBox";
    default:
      return nullptr;
  }
}

// What the dialog manager keeps for a dialog beyond its window words.
struct DialogState {
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  UINT defId = 0;  // 0: none set
  HFONT font = nullptr;
  HFONT ownFont = nullptr;  // the template's, deleted with the dialog
  HWND lastFocus = nullptr;
};

std::mutex g_dialogLock;
std::unordered_map<HWND, DialogState>& Dialogs() {
  static auto* d = new std::unordered_map<HWND, DialogState>;
  return *d;
}

DialogState* StateOf(HWND dialog) {
  auto it = Dialogs().find(dialog);
  return it == Dialogs().end() ? nullptr : &it->second;
}

// The template's font, made for the dialog at the machine's DPI; the dialog deletes it.
HFONT MakeFont(const Template& t) {
  HDC screen = GetDC(nullptr);
  int height = -MulDiv(t.points, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
  if (screen) ReleaseDC(nullptr, screen);
  return CreateFontW(height, 0, 0, 0, t.weight, t.italic, FALSE, FALSE, t.charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, t.face.c_str());
}

LONG Style(HWND w) { return GetWindowLongW(w, GWL_STYLE); }
UINT DlgCode(HWND w, const MSG* msg = nullptr) {
  return static_cast<UINT>(SendMessageW(w, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}
bool Usable(HWND w) { return (Style(w) & WS_VISIBLE) && !(Style(w) & WS_DISABLED); }

// The dialog's direct controls in tab order.
std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// Gives a control the focus as the dialog manager does: an edit's text is selected.
void FocusControl(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (DlgCode(control) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

// The control that a mnemonic character names: its text has "&c".
HWND MnemonicTarget(HWND dialog, wchar_t ch) {
  ch = static_cast<wchar_t>(std::towupper(ch));
  std::vector<HWND> controls = Controls(dialog);
  for (size_t i = 0; i < controls.size(); ++i) {
    HWND c = controls[i];
    if (!(Style(c) & WS_VISIBLE)) continue;
    wchar_t text[256] = {};
    GetWindowTextW(c, text, 256);
    for (const wchar_t* p = text; *p; ++p) {
      if (*p != L'&') continue;
      if (p[1] == L'&') {
        ++p;
        continue;
      }
      if (static_cast<wchar_t>(std::towupper(p[1])) != ch) break;
      if (!(DlgCode(c) & DLGC_STATIC)) return Usable(c) ? c : nullptr;
      // A label gives the focus to the control after it.
      for (size_t j = i + 1; j < controls.size(); ++j)
        if (Usable(controls[j]) && !(DlgCode(controls[j]) & DLGC_STATIC)) return controls[j];
      return nullptr;
    }
  }
  return nullptr;
}

void PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The default processing of a dialog, after its procedure declined.
LRESULT DefaultDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case DM_GETDEFID: {
      UINT id = 0;
      {
        std::lock_guard<std::mutex> guard(g_dialogLock);
        if (DialogState* s = StateOf(dialog)) id = s->defId;
      }
      if (!id)
        for (HWND c : Controls(dialog))
          if (DlgCode(c) & DLGC_DEFPUSHBUTTON) id = static_cast<UINT>(GetDlgCtrlID(c));
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      LRESULT old = DefaultDialog(dialog, DM_GETDEFID, 0, 0);
      {
        std::lock_guard<std::mutex> guard(g_dialogLock);
        if (DialogState* s = StateOf(dialog)) s->defId = static_cast<UINT>(wParam);
      }
      // The old default push button loses its look, the new one takes it.
      if (HIWORD(old) == DC_HASDEFID)
        if (HWND b = GetDlgItem(dialog, LOWORD(old)); b && (DlgCode(b) & DLGC_DEFPUSHBUTTON))
          SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND b = GetDlgItem(dialog, static_cast<int>(wParam)); b && (DlgCode(b) & DLGC_UNDEFPUSHBUTTON))
        SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND to = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                               : GetNextDlgTabItem(dialog, GetFocus(), wParam ? TRUE : FALSE);
      FocusControl(to);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> guard(g_dialogLock);
      DialogState* s = StateOf(dialog);
      return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard<std::mutex> guard(g_dialogLock);
      if (DialogState* s = StateOf(dialog)) s->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_CLOSE:
      PressButton(dialog, IDCANCEL);
      return 0;
    case WM_KILLFOCUS:
    case WM_SETFOCUS: {
      // The dialog keeps the focus on its controls.
      if (message == WM_SETFOCUS) {
        HWND last;
        {
          std::lock_guard<std::mutex> guard(g_dialogLock);
          DialogState* s = StateOf(dialog);
          last = s ? s->lastFocus : nullptr;
        }
        if (!last || !IsWindow(last) || !IsChild(dialog, last)) last = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (last) FocusControl(last);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      return 0;
    case WM_ERASEBKGND: {
      // The dialog's brush, asked of the dialog itself; the button face by default.
      auto brush =
          reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

// Messages whose result is the dialog procedure's return value itself.
bool ReturnsDirectly(UINT message) {
  return message == WM_INITDIALOG || message == WM_COMPAREITEM || message == WM_VKEYTOITEM ||
         message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
         (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

HWND Create(HINSTANCE instance, const void* data, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  if (!data) return plat::Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
  Template t = Parse(data);
  DWORD style = t.style, exStyle = t.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTROL) {
    style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // Dialog units come from the template's font, or the system font without one.
  HFONT font = t.hasFont ? MakeFont(t) : nullptr;
  LONG units = GetDialogBaseUnits();
  int bx = LOWORD(units), by = HIWORD(units);
  if (font && !plat::DialogBaseUnits(font, &bx, &by)) bx = LOWORD(units), by = HIWORD(units);
  auto px = [bx](int v) { return MulDiv(v, bx, 4); };
  auto py = [by](int v) { return MulDiv(v, by, 8); };
  int x = px(t.x), y = py(t.y), cx = px(t.cx), cy = py(t.cy);
  {
    // The template gives the client area; the window adds its frame.
    RECT frame{0, 0, cx, cy};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    cx = frame.right - frame.left;
    cy = frame.bottom - frame.top;
  }
  if (!(style & WS_CHILD)) {
    const auto& machine = plat::Machine();
    if (style & DS_CENTER) {
      const RECT& wa = machine.workArea;
      x = wa.left + (wa.right - wa.left - cx) / 2;
      y = wa.top + (wa.bottom - wa.top - cy) / 2;
    } else if (owner && !(style & DS_ABSALIGN)) {
      // Placed from the owner's client area.
      POINT origin{0, 0};
      ClientToScreen(owner, &origin);
      x += origin.x;
      y += origin.y;
    }
  }
  LPCWSTR cls = t.classAtom ? MAKEINTATOM(t.classAtom) : t.className.empty() ? WC_DIALOG : t.className.c_str();
  HWND dialog = CreateWindowExW(exStyle, cls, t.title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), x, y, cx, cy,
                                owner, nullptr, instance, nullptr);
  if (!dialog) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    DialogState& state = Dialogs()[dialog];
    state.modal = modal;
    state.ownFont = font;
  }
  plat::SetDialogBaseUnits(dialog, bx, by);
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const ItemTemplate& item : t.items) {
    std::wstring atomName;
    LPCWSTR itemClass = item.className.c_str();
    if (item.classAtom) {
      itemClass = ControlClass(item.classAtom);
      if (!itemClass) itemClass = MAKEINTATOM(item.classAtom);
    }
    HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, item.text.c_str(),
                                   item.style | WS_CHILD, px(item.x), py(item.y), px(item.cx), py(item.cy), dialog,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
                                   const_cast<void*>(item.extra));
    if (!control) {
      if (t.style & DS_NOFAILCREATE) continue;
      DWORD error = GetLastError();
      DestroyWindow(dialog);
      return plat::Fail(error, HWND{nullptr});
    }
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  // TRUE asks for the focus on the first control of the tab order.
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(first))
    FocusControl(first);
  if (!IsWindow(dialog)) return nullptr;
  bool ended;
  {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    DialogState* s = StateOf(dialog);
    ended = !s || s->ended;
  }
  if ((t.style & WS_VISIBLE) && !ended) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

const void* TemplateResource(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_DIALOG);
  if (!found) return nullptr;
  return LockResource(LoadResource(instance, found));
}

INT_PTR RunModal(HINSTANCE instance, const void* data, HWND owner, DLGPROC proc, LPARAM param,
                 const std::function<void(HWND)>& onIdle = {}) {
  // The owner of a dialog is a top-level window.
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  HWND dialog = Create(instance, data, owner, proc, param, true);
  if (!dialog) return -1;
  const bool disabled = owner && IsWindowEnabled(owner);
  if (disabled) EnableWindow(owner, FALSE);
  if (!IsWindowVisible(dialog)) {
    bool ended;
    {
      std::lock_guard<std::mutex> guard(g_dialogLock);
      DialogState* s = StateOf(dialog);
      ended = !s || s->ended;
    }
    if (!ended) ShowWindow(dialog, SW_SHOWNORMAL);
  }
  ModalLoopSpec spec;
  spec.done = [dialog] {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    DialogState* s = StateOf(dialog);
    return !s || s->ended;
  };
  spec.filter = [dialog](MSG& m) { return IsDialogMessageW(dialog, &m) != FALSE; };
  if (owner && !(GetWindowLongW(dialog, GWL_STYLE) & DS_NOIDLEMSG)) {
    spec.idleOwner = owner;
    spec.idleKind = MSGF_DIALOGBOX;
    spec.idleWindow = dialog;
  }
  if (onIdle) spec.onIdle = [dialog, &onIdle] { onIdle(dialog); };
  ModalLoop(spec);
  INT_PTR result = 0;
  {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    if (DialogState* s = StateOf(dialog)) result = s->result;
  }
  // The owner comes back before the dialog goes, so that it takes the activation.
  if (disabled) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

void ForgetDialog(HWND dialog) {
  HFONT font = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    if (DialogState* s = StateOf(dialog)) font = s->ownFont;
    Dialogs().erase(dialog);
  }
  // Its controls are gone by now (the dialog's WM_NCDESTROY comes last).
  if (font) DeleteObject(font);
}

}  // namespace

INT_PTR RunDialog(HINSTANCE instance, const void* dlgTemplate, HWND owner, DLGPROC proc, LPARAM param,
                  const std::function<void(HWND)>& onIdle) {
  return RunModal(instance, dlgTemplate, owner, proc, param, onIdle);
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dlgTemplate, HWND owner, DLGPROC proc,
                                       LPARAM param) {
  return Create(instance, dlgTemplate, owner, proc, param, false);
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const void* data = TemplateResource(instance, name);
  return data ? Create(instance, data, owner, proc, param, false) : nullptr;
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dlgTemplate, HWND owner, DLGPROC proc,
                                       LPARAM param) {
  if (!dlgTemplate) return plat::Fail(ERROR_INVALID_PARAMETER, INT_PTR{-1});
  return RunModal(instance, dlgTemplate, owner, proc, param);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const void* data = TemplateResource(instance, name);
  return data ? RunModal(instance, data, owner, proc, param) : -1;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  bool modal;
  {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    DialogState* s = StateOf(dialog);
    if (!s) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    s->ended = true;
    s->result = result;
    modal = s->modal;
  }
  if (modal) {
    // Its owner comes back at once (the loop ends at its next look).
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner && !IsWindowEnabled(owner)) EnableWindow(owner, TRUE);
    PostMessageW(dialog, WM_NULL, 0, 0);
  }
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    ForgetDialog(dialog);
    return DefWindowProcW(dialog, message, wParam, lParam);
  }
  if (message == WM_KILLFOCUS || message == WM_ACTIVATE) {
    // Remember the control that had the focus, to give it back on return.
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus)) {
      std::lock_guard<std::mutex> guard(g_dialogLock);
      if (DialogState* s = StateOf(dialog)) s->lastFocus = focus;
    }
  }
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (proc) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(dialog, message, wParam, lParam);
    if (ReturnsDirectly(message)) {
      if (r || message == WM_INITDIALOG) return r;
    } else if (r) {
      return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
    if (!IsWindow(dialog)) return 0;
  }
  return DefaultDialog(dialog, message, wParam, lParam);
}

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND control = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      UINT code = DlgCode(control, msg);
      if (code & DLGC_WANTMESSAGE) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          SendMessageW(dialog, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dialog, control, back ? TRUE : FALSE);
          if (next && next != control) {
            FocusControl(next);
            // Moving in a group of radio buttons chooses the one reached.
            if (DlgCode(next) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            PressButton(dialog, GetDlgCtrlID(control));
            return TRUE;
          }
          LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          PressButton(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
          return TRUE;
        }
        case VK_ESCAPE:
          PressButton(dialog, IDCANCEL);
          return TRUE;
        default:
          break;
      }
      break;
    }
    case WM_CHAR: {
      UINT code = DlgCode(control, msg);
      if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
      // Characters of the navigation keys are swallowed.
      if (msg->wParam == L'\t' || msg->wParam == L'\r' || msg->wParam == 27) return TRUE;
      [[fallthrough]];
    }
    case WM_SYSCHAR: {
      HWND target = MnemonicTarget(dialog, static_cast<wchar_t>(msg->wParam));
      if (!target) break;
      UINT code = DlgCode(target);
      FocusControl(target);
      if (code & DLGC_BUTTON) SendMessageW(target, BM_CLICK, 0, 0);
      return TRUE;
    }
    default:
      break;
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  for (HWND c : Controls(dialog))
    if (GetDlgCtrlID(c) == id) return c;
  return plat::Fail(ERROR_CONTROL_ID_NOT_FOUND, HWND{nullptr});
}

HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all = Controls(dialog);
  std::vector<HWND> stops;
  for (HWND c : all)
    if (Usable(c) && (Style(c) & WS_TABSTOP)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  if (!control || !IsChild(dialog, control)) return previous ? stops.back() : stops.front();
  // From the control's place among all controls to the next stop either way, round the end.
  auto at = std::find(all.begin(), all.end(), control);
  size_t i = static_cast<size_t>(at - all.begin());
  for (size_t step = 1; step <= all.size(); ++step) {
    size_t j = previous ? (i + all.size() - step) % all.size() : (i + step) % all.size();
    HWND c = all[j];
    if (Usable(c) && (Style(c) & WS_TABSTOP)) return c;
  }
  return control;
}

HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all = Controls(dialog);
  if (all.empty()) return nullptr;
  auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end()) return previous ? all.back() : all.front();
  // The group runs from a WS_GROUP control to the one before the next WS_GROUP.
  size_t i = static_cast<size_t>(at - all.begin());
  size_t start = i;
  while (start > 0 && !(Style(all[start]) & WS_GROUP)) --start;
  size_t end = i + 1;
  while (end < all.size() && !(Style(all[end]) & WS_GROUP)) ++end;
  size_t n = end - start;
  for (size_t step = 1; step < n; ++step) {
    size_t j = start + (previous ? (i - start + n - step) % n : (i - start + step) % n);
    if (Usable(all[j])) return all[j];
  }
  return control;
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size) {
  if (text && size > 0) *text = 0;
  HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(GetWindowTextW(c, text, size)) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  std::wstring text = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
  return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  wchar_t text[64] = {};
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextW(dialog, id, text, 64);
  const wchar_t* p = text;
  while (*p == L' ') ++p;
  bool negative = false;
  if (isSigned && *p == L'-') negative = true, ++p;
  if (*p < L'0' || *p > L'9') return 0;
  uint64_t v = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - L'0');
    if (v > (isSigned ? 0x80000000ULL : 0xFFFFFFFFULL)) return 0;
  }
  while (*p == L' ') ++p;
  if (*p) return 0;
  if (isSigned && !negative && v > 0x7FFFFFFFULL) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!IsWindow(dialog)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  for (HWND c : Controls(dialog)) {
    int id = GetDlgCtrlID(c);
    if (id >= first && id <= last) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

}  // extern "C"
