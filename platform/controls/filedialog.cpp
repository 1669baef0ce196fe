// The Open and Save As dialogs over the machine's files, Explorer style:
// the folder shown, its folders and the files of the chosen type, the file
// name, the type, and a hook's child dialog told of every step.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "dialogs.h"
#include "plat/casefold.h"
#include "windows.h"

namespace plat::controls {
namespace {

// Shows a modal dialog to pick a file and writes the answer back into the caller's OPENFILENAMEW.
// Both entry points go through Run, which checks the record, works out the first folder and name,
// and keeps a FileDialog on its stack while the dialog is up. FileDialogProc reaches that state
// through DWLP_USER and turns list and button commands into ShowFolder, Accept and Tell calls.
// Accept leaves the whole path in the state, and Run copies it out after the dialog has ended with
// IDOK. The error value is kept per thread, so CommDlgExtendedError reports the last call made on
// the calling thread.
thread_local DWORD t_error = 0;

constexpr int kUpButton = 40961;  // the folder view's "up one level" command

// One pair from the caller's filter string: the text shown for the type and its patterns, which
// may be several joined by semicolons.
struct Filter {
  std::wstring name;
  std::wstring patterns;
};

// The state of one dialog, shared by the procedure and its helpers. The record behind ofn belongs
// to the caller; it is read while the dialog runs and also written, so that a hook sees the
// current type and path. The filter index must stay within filters, which ParseFilters never
// leaves empty.
struct FileDialog {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  std::vector<Filter> filters;
  int filter = 0;  // the chosen one, from 0
  std::wstring folder;
  std::wstring name;     // the file name first shown
  std::wstring defExt;   // without its dot
  std::wstring chosen;   // the whole path, once OK
  HWND dialog = nullptr;
  HWND hook = nullptr;
  DWORD error = 0;       // the extended error the dialog ended with
  bool readOnly = false;
};

// Gives null until WM_INITDIALOG has stored the pointer, so callers must check it.
FileDialog* DialogOf(HWND dialog) { return reinterpret_cast<FileDialog*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Walks a run of null-terminated strings taken in pairs and ended by an empty string.
// "Text\0*.txt\0\0" gives one filter, "Text" with "*.txt". A name with no pattern after it is
// dropped, and a null or empty spec gives the single entry for all files, so indexing with filter
// 0 is valid.
std::vector<Filter> ParseFilters(LPCWSTR spec) {
  std::vector<Filter> out;
  while (spec && *spec) {
    Filter f;
    f.name = spec;
    spec += f.name.size() + 1;
    if (!*spec) break;
    f.patterns = spec;
    spec += f.patterns.size() + 1;
    out.push_back(f);
  }
  if (out.empty()) out.push_back({L"All Files", L"*.*"});
  return out;
}

// What a hook answers a notification with (its DWLP_MSGRESULT).
LONG_PTR Tell(const FileDialog& s, UINT code) {
  // Without a hook the answer is 0, which Accept takes as leave to close.
  if (!s.hook) return 0;
  OFNOTIFYW n{};
  n.hdr.hwndFrom = s.dialog;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = s.ofn;
  // The result slot is cleared first, so a hook that sets nothing counts as answering 0 and not
  // with what an earlier message left there.
  SetWindowLongPtrW(s.hook, DWLP_MSGRESULT, 0);
  SendMessageW(s.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  return GetWindowLongPtrW(s.hook, DWLP_MSGRESULT);
}

HWND Item(const FileDialog& s, int id) { return GetDlgItem(s.dialog, id); }

// Makes a folder the current one and refills the list with the chosen type's patterns. Pass tell
// as false where the folder has not really changed, or where the caller sends its own
// notification.
void ShowFolder(FileDialog& s, const std::wstring& folder, bool tell) {
  s.folder = NormalFolder(folder);
  SetWindowTextW(Item(s, cmb2), s.folder.c_str());
  bool hidden = (s.ofn->Flags & OFN_FORCESHOWHIDDEN) != 0;
  std::vector<ListItem> items = ListFolder(s.folder, s.filters[static_cast<size_t>(s.filter)].patterns, true, hidden);
  SendMessageW(Item(s, lst2), kListSetItems, 0, reinterpret_cast<LPARAM>(&items));
  // The parent of a top folder is that folder itself, so equality means there is nowhere to go up
  // to and the button is greyed.
  EnableWindow(Item(s, kUpButton), ParentOf(s.folder) != s.folder);
  if (tell) Tell(s, CDN_FOLDERCHANGE);
}

// Returns an empty string when no row is selected or the row can't be read. In that case *folder
// is left untouched, so callers set it to false beforehand.
std::wstring SelectedName(const FileDialog& s, bool* folder) {
  auto at = SendMessageW(Item(s, lst2), kListGetSel, 0, 0);
  ListItem item;
  if (at < 0 || !SendMessageW(Item(s, lst2), kListGetItem, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)))
    return L"";
  if (folder) *folder = item.folder;
  return item.name;
}

std::wstring Trimmed(std::wstring s) {
  // For text made of spaces alone the search gives npos, and the erase then clears the whole
  // string.
  s.erase(0, s.find_first_not_of(L' '));
  while (!s.empty() && s.back() == L' ') s.pop_back();
  // One pair of quotes is taken off after the outer spaces are gone; spaces inside the quotes
  // stay. The size check keeps a lone quote from counting as both ends.
  if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') s = s.substr(1, s.size() - 2);
  return s;
}

// The extension a name without one takes: the chosen type's, when it names
// one, else the default extension.
std::wstring ExtensionFor(const FileDialog& s) {
  // Only the first pattern counts: "*.txt;*.log" gives "txt". "*.*" still has a wildcard after its
  // first two characters, so it falls through to the default extension.
  const std::wstring& p = s.filters[static_cast<size_t>(s.filter)].patterns;
  std::wstring first = p.substr(0, p.find(L';'));
  if (first.size() > 2 && first.compare(0, 2, L"*.") == 0 && first.find_first_of(L"*?", 2) == std::wstring::npos)
    return first.substr(2);
  return s.defExt;
}

// A dot counts only after the last backslash: in "C:\a.b\readme" the dot is at 4 and the backslash
// at 6, so the name has no extension.
bool HasExtension(const std::wstring& path) {
  size_t dot = path.find_last_of(L'.'), slash = path.find_last_of(L'\\');
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

int Warn(const FileDialog& s, const std::wstring& text, UINT type) {
  std::wstring title = TextOf(s.dialog);
  return MessageBoxW(s.dialog, text.c_str(), title.c_str(), type);
}

// OK: open a folder, take a pattern, or check the file and end.
void Accept(FileDialog& s) {
  std::wstring typed = Trimmed(TextOf(Item(s, edt1)));
  // With nothing typed, the selected row stands in for the text. A selected folder is opened here
  // and the dialog stays up.
  if (typed.empty()) {
    bool folder = false;
    std::wstring name = SelectedName(s, &folder);
    if (name.empty()) return;
    if (folder) return ShowFolder(s, Join(s.folder, name), true);
    typed = name;
  }
  // This comes before any path is built, since wildcards can't name one file. The pattern replaces
  // the chosen type's own for the rest of the dialog, so after "*.log" ExtensionFor gives "log" as
  // well.
  if (typed.find_first_of(L"*?") != std::wstring::npos) {
    // A pattern lists the files it matches.
    s.filters[static_cast<size_t>(s.filter)].patterns = typed;
    SetWindowTextW(Item(s, edt1), L"");
    return ShowFolder(s, s.folder, false);
  }
  std::wstring path = FullPath(s.folder, typed);
  // A typed folder is entered, not returned. The edit box is cleared so that the next OK acts on
  // the selection and not on the old text.
  if (IsFolder(path)) {
    SetWindowTextW(Item(s, edt1), L"");
    return ShowFolder(s, path, true);
  }
  std::wstring ext = ExtensionFor(s);
  if (!HasExtension(path) && !ext.empty()) {
    std::wstring with = path + L"." + ext;
    // Saving adds the extension whenever the name lacks one. Opening keeps the bare name if such a
    // file exists: with "txt" as extension, "notes" opens "notes" when it is there and "notes.txt"
    // otherwise. The checks below must see the final name, so this step comes first.
    if (s.save || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) path = with;
  }
  const DWORD flags = s.ofn->Flags;
  // The trailing backslash is kept, so a file at the top of a drive has "C:\" as its parent and
  // not "C:".
  std::wstring parent = path.substr(0, path.find_last_of(L'\\') + 1);
  if ((flags & OFN_PATHMUSTEXIST) && !IsFolder(parent)) {
    Warn(s, path + L"\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
    return;
  }
  bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!s.save && (flags & OFN_FILEMUSTEXIST) && !exists) {
    Warn(s, path + L"\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
    return;
  }
  if (s.save && (flags & OFN_OVERWRITEPROMPT) && exists) {
    std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    if (Warn(s, name + L" already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  s.chosen = path;
  // The hook sees the path in the record and may keep the dialog open.
  if (s.hook) {
    // The strict comparison leaves room for the terminating null. When the path does not fit, the
    // buffer is left alone here and the hook is still asked; Run reports the short buffer
    // afterwards.
    if (s.ofn->lpstrFile && s.ofn->nMaxFile > path.size()) {
      std::copy(path.begin(), path.end(), s.ofn->lpstrFile);
      s.ofn->lpstrFile[path.size()] = 0;
    }
    // Any answer but 0 keeps the dialog open. The path already stored in chosen does no harm, as
    // Run reads it only after IDOK and the next Accept overwrites it.
    if (Tell(s, CDN_FILEOK)) return;
  }
  // The check box is read while the dialog still exists, because Run gets to the state only after
  // the window has gone.
  s.readOnly = IsDlgButtonChecked(s.dialog, chx1) == BST_CHECKED;
  EndDialog(s.dialog, IDOK);
}

// Copies the text when it fits with its null, and in either case returns the size needed. "C:\a"
// returns 5 and is copied when size is 5 or more; a null buffer just asks for the size.
LRESULT CopyText(const std::wstring& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<wchar_t*>(buffer);
  if (out && size > text.size()) {
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
  }
  return static_cast<LRESULT>(text.size() + 1);
}

// A message sent to the dialog by a hook: the answer is the message result.
bool Answer(FileDialog& s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case CDM_GETSPEC:
      *result = CopyText(TextOf(Item(s, edt1)), wParam, lParam);
      return true;
    case CDM_GETFILEPATH: {
      std::wstring typed = Trimmed(TextOf(Item(s, edt1)));
      // The null tells SelectedName that it doesn't matter here whether the row is a folder. With
      // neither text nor selection the answer is the folder shown.
      if (typed.empty()) typed = SelectedName(s, nullptr);
      *result = CopyText(typed.empty() ? s.folder : FullPath(s.folder, typed), wParam, lParam);
      return true;
    }
    case CDM_GETFOLDERPATH:
      *result = CopyText(s.folder, wParam, lParam);
      return true;
    case CDM_SETCONTROLTEXT:
      *result = SetDlgItemTextW(s.dialog, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam));
      return true;
    case CDM_HIDECONTROL:
      if (HWND c = GetDlgItem(s.dialog, static_cast<int>(wParam))) {
        ShowWindow(c, SW_HIDE);
        EnableWindow(c, FALSE);  // a hidden control takes no tab stop
      }
      *result = 0;
      return true;
    case CDM_SETDEFEXT:
      // The text is copied into the state, so the hook need not keep its string. ExtensionFor uses
      // the new value from the next OK on.
      s.defExt = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      *result = 0;
      return true;
    case CDM_GETFOLDERIDLIST:
      *result = -1;  // the folder has no item id list here
      return true;
    default:
      return false;
  }
}

// The hook procedure gets the caller's record as the lParam of its own WM_INITDIALOG. s.hook is
// set only when creation returns, so Tell stays silent while the child is being set up.
void MakeHook(FileDialog& s) {
  // The hook's dialog is an empty child of the file dialog.
  DialogTemplate t(DS_CONTROL | WS_CHILD | DS_3DLOOK, 0, 0, L"");
  s.hook = CreateDialogIndirectParamW(s.ofn->hInstance, t.Get(), s.dialog, reinterpret_cast<DLGPROC>(s.ofn->lpfnHook),
                                      reinterpret_cast<LPARAM>(s.ofn));
}

INT_PTR CALLBACK FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  FileDialog* s = DialogOf(dialog);
  if (message == WM_INITDIALOG) {
    s = reinterpret_cast<FileDialog*>(lParam);
    // The pointer and the window handle are stored before anything else, since Item and the
    // messages a hook may send back depend on them.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    s->dialog = dialog;
    std::vector<ListItem> types;
    for (const Filter& f : s->filters) types.push_back({f.name, false});
    SendMessageW(GetDlgItem(dialog, cmb1), kListSetItems, 0, reinterpret_cast<LPARAM>(&types));
    SendMessageW(GetDlgItem(dialog, cmb1), kListSetSel, static_cast<WPARAM>(s->filter), 0);
    SetDlgItemTextW(dialog, edt1, s->name.c_str());
    if (s->ofn->Flags & OFN_READONLY) CheckDlgButton(dialog, chx1, BST_CHECKED);
    // The folder is listed before the hook exists, so this call does not notify. The hook is told
    // below, first that set-up is done and then of the folder.
    ShowFolder(*s, s->folder, false);
    if (s->ofn->Flags & OFN_ENABLEHOOK) MakeHook(*s);
    Tell(*s, CDN_INITDONE);
    Tell(*s, CDN_FOLDERCHANGE);
    SetFocus(GetDlgItem(dialog, edt1));
    SendDlgItemMessageW(dialog, edt1, EM_SETSEL, 0, -1);
    // FALSE keeps the focus set just above; TRUE would let the dialog manager move it to its
    // default control.
    return FALSE;
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when there is no state yet.
  if (!s) return FALSE;
  LRESULT result = 0;
  if (Answer(*s, message, wParam, lParam, &result)) {
    // A dialog procedure's return value only says whether the message was handled, so the real
    // answer travels in DWLP_MSGRESULT.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
  }
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Accept(*s);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kUpButton:
          if (ParentOf(s->folder) != s->folder) ShowFolder(*s, ParentOf(s->folder), true);
          return TRUE;
        case lst2:
          if (HIWORD(wParam) == kListSelChange) {
            bool folder = false;
            std::wstring name = SelectedName(*s, &folder);
            // Only a file's name goes into the edit box. A selected folder leaves the text as it
            // was, and the hook is told of either.
            if (!folder && !name.empty()) SetDlgItemTextW(dialog, edt1, name.c_str());
            Tell(*s, CDN_SELCHANGE);
          } else if (HIWORD(wParam) == kListBack) {
            if (ParentOf(s->folder) != s->folder) ShowFolder(*s, ParentOf(s->folder), true);
          } else if (HIWORD(wParam) == kListOpen) {
            bool folder = false;
            std::wstring name = SelectedName(*s, &folder);
            if (folder) {
              ShowFolder(*s, Join(s->folder, name), true);
            } else if (!name.empty()) {
              SetDlgItemTextW(dialog, edt1, name.c_str());
              // Opening a file row runs the same checks as OK, which is why its name is put in the
              // edit box first for Accept to read.
              Accept(*s);
            }
          }
          return TRUE;
        case cmb1:
          if (HIWORD(wParam) == kListSelChange) {
            // The list answers a negative number when no row is selected, and max turns that into
            // the first type so the index stays valid.
            s->filter = std::max(0, static_cast<int>(SendMessageW(GetDlgItem(dialog, cmb1), kListGetSel, 0, 0)));
            // The record counts types from 1, so row 0 is stored as 1. It is updated before
            // CDN_TYPECHANGE so that the hook reads the new type.
            s->ofn->nFilterIndex = static_cast<DWORD>(s->filter + 1);
            ShowFolder(*s, s->folder, false);
            Tell(*s, CDN_TYPECHANGE);
          }
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      if (s->hook) DestroyWindow(s->hook);
      // Clearing the handle stops Tell from sending to a destroyed window.
      s->hook = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

// Builds the dialog in dialog units. The ids matter: the procedure and the hook's requests find
// the controls by them, such as edt1 for the file name, lst2 for the files and cmb1 for the types.
DialogTemplate Layout(const FileDialog& s, const std::wstring& title) {
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_3DLOOK, 300, 194, title);
  t.Item(L"Static", SS_LEFT, 7, 9, 40, 8, stc4, L"Look &in:");
  t.Item(L"Edit", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 50, 7, 200, 12, cmb2);
  t.Item(L"Button", BS_PUSHBUTTON | WS_TABSTOP, 255, 6, 38, 14, kUpButton, L"&Up");
  t.Item(L"SHELLDLL_DefView", WS_BORDER | WS_TABSTOP, 7, 24, 286, 110, lst2);
  t.Item(L"Static", SS_LEFT, 7, 142, 50, 8, stc3, L"File &name:");
  t.Item(L"Edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 140, 172, 12, edt1);
  t.Item(L"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 240, 139, 53, 14, IDOK, s.save ? L"&Save" : L"&Open");
  t.Item(L"Static", SS_LEFT, 7, 160, 50, 8, stc2, L"Files of &type:");
  t.Item(L"SetupList", kListPlain | WS_BORDER | WS_TABSTOP, 60, 158, 172, 12, cmb1);
  t.Item(L"Button", BS_PUSHBUTTON | WS_TABSTOP, 240, 157, 53, 14, IDCANCEL, L"Cancel");
  t.Item(L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 60, 176, 120, 10, chx1, L"Open as &read-only", 0,
         !(s.ofn->Flags & OFN_HIDEREADONLY));
  return t;
}

// Sets the thread's error and returns FALSE, so that a failing path can be a single return.
BOOL Fail(DWORD error) {
  t_error = error;
  return FALSE;
}

// Returns TRUE only with a path chosen and copied out. The record is checked before any window is
// made, and the null check must come before the first read of a field.
BOOL Run(OPENFILENAMEW* ofn, bool save) {
  t_error = 0;
  if (!ofn) return Fail(CDERR_INITIALIZATION);
  // Shorter, older records are accepted too; the code here reads no field beyond their end.
  if (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W &&
      ofn->lStructSize != 76)  // the 32-bit size of the older record
    return Fail(CDERR_STRUCTSIZE);
  if (!ofn->lpstrFile) return Fail(CDERR_INITIALIZATION);
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) return Fail(CDERR_NOHOOK);
  // Not built: custom templates, several files at once, the old-style dialog with a hook.
  if (ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) return Fail(CDERR_NOTEMPLATE);
  if (ofn->Flags & OFN_ALLOWMULTISELECT) return Fail(CDERR_INITIALIZATION);
  if ((ofn->Flags & OFN_ENABLEHOOK) && !(ofn->Flags & OFN_EXPLORER)) return Fail(CDERR_NOHOOK);

  FileDialog s;
  s.ofn = ofn;
  s.save = save;
  s.filters = ParseFilters(ofn->lpstrFilter);
  // The caller's index counts from 1. With three filters, 2 becomes 1, while 0 or 4 falls back to
  // the first.
  s.filter = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= s.filters.size() ? static_cast<int>(ofn->nFilterIndex) - 1
                                                                              : 0;
  s.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : L"";
  wchar_t current[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
  // GetCurrentDirectoryW returns 0 on failure and the needed size when the buffer is too short, so
  // both cases take the fallback. This folder is also the base for a relative initial one, and the
  // one put back under OFN_NOCHANGEDIR.
  std::wstring saved = n && n < MAX_PATH ? std::wstring(current, n) : L"C:\\";
  // The first folder: the one the given file name names, the initial one, the current one.
  std::wstring given = ofn->nMaxFile ? std::wstring(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile)) : L"";
  s.folder = saved;
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && IsFolder(ofn->lpstrInitialDir))
    s.folder = FullPath(saved, ofn->lpstrInitialDir);
  if (!given.empty()) {
    std::wstring full = FullPath(s.folder, given);
    size_t slash = full.find_last_of(L'\\');
    // "D:\out\a.txt" starts in "D:\out\" with the name "a.txt" if that folder exists. A plain
    // "a.txt", or a path whose folder is missing, is shown as given and the starting folder stays.
    if (given.find_first_of(L"\\:") != std::wstring::npos && IsFolder(full.substr(0, slash + 1))) {
      s.folder = full.substr(0, slash + 1);
      s.name = full.substr(slash + 1);
    } else {
      s.name = given;
    }
  }
  s.folder = NormalFolder(s.folder);
  std::wstring title = ofn->lpstrTitle ? ofn->lpstrTitle : save ? L"Save As" : L"Open";
  DialogTemplate t = Layout(s, title);
  INT_PTR r = RunCommonDialog(save ? "Save As" : "Open", t.Get(), ofn->hwndOwner, &FileDialogProc,
                              reinterpret_cast<LPARAM>(&s));
  if (r == -1) return Fail(CDERR_DIALOGFAILURE);
  // Cancelling returns FALSE with error 0, which is how a caller tells it from a failure.
  if (r != IDOK) return Fail(0);  // cancelled

  const std::wstring& path = s.chosen;
  // The buffer must hold the path and its null: a path of 20 characters needs 21, and 21 is what
  // goes into the first element when the buffer is shorter. The value is capped at 0xFFFF to fit a
  // WORD.
  if (ofn->nMaxFile < path.size() + 1) {
    // The first WORD of the buffer says the size it needs.
    if (ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<wchar_t>(std::min<size_t>(path.size() + 1, 0xFFFF));
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = 0;
  // Offsets count characters from the start of the path. "C:\a\b.txt" gives file offset 5 and
  // extension offset 7. Without an extension the second points at the terminating null, and for a
  // name ending in a dot it is 0.
  size_t nameAt = path.find_last_of(L'\\') + 1;
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  size_t dot = path.find_last_of(L'.');
  ofn->nFileExtension =
      static_cast<WORD>(dot != std::wstring::npos && dot >= nameAt ? (dot + 1 < path.size() ? dot + 1 : 0) : path.size());
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::wstring name = path.substr(nameAt);
    // A title that is too long is cut to leave room for the null, and this is not reported as an
    // error.
    size_t count = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
    std::copy_n(name.begin(), count, ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[count] = 0;
  }
  ofn->nFilterIndex = static_cast<DWORD>(s.filter + 1);
  // Both flags are outputs now, so what the caller passed in is cleared before they are set from
  // the result.
  ofn->Flags &= ~static_cast<DWORD>(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
  if (s.readOnly) ofn->Flags |= OFN_READONLY;
  std::wstring ext = ofn->nFileExtension && ofn->nFileExtension < path.size() ? path.substr(ofn->nFileExtension) : L"";
  // Compared without regard to case, so "TXT" matches "txt". A name with no extension differs from
  // any default that isn't empty.
  if (ofn->lpstrDefExt && plat::Upcase(ext) != plat::Upcase(ofn->lpstrDefExt)) ofn->Flags |= OFN_EXTENSIONDIFFERENT;
  // The current folder follows the choice unless asked not to.
  SetCurrentDirectoryW((ofn->Flags & OFN_NOCHANGEDIR) ? saved.c_str() : path.substr(0, nameAt).c_str());
  return TRUE;
}

}  // namespace
}  // namespace plat::controls

extern "C" {

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) { return plat::controls::Run(ofn, false); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn) { return plat::controls::Run(ofn, true); }
DWORD WINAPI CommDlgExtendedError() { return plat::controls::t_error; }

}  // extern "C"
