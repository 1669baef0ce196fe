// The shell's folder browser over the machine's drives and folders, and the
// item id lists it answers with: one item per path element ("C:\", then
// each folder name), its bytes the element's UTF-16 text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs.h"
#include "windows.h"

namespace plat::controls {
namespace {

// Lets the user pick a folder in a modal dialog and returns it as an item id list, and converts
// between such lists and paths. SHBrowseForFolderW holds a Browser on its stack, and BrowserProc
// reaches it through DWLP_USER. Show fills the list for a folder, SelectionChanged passes the
// choice to the caller's callback, and Accept stores the final path. The callback can send
// messages back to the dialog while it is being called, so the order of updates around each call
// matters. An empty folder string stands for the list of drives throughout.
constexpr int kTitle = 14145;
constexpr int kStatus = 14146;
constexpr int kList = 14147;
constexpr int kUp = 14148;
constexpr int kFolderLabel = 14149;
constexpr int kFolderEdit = 14150;

// Splits "C:\Users\Public" into "C:\", "Users" and "Public". The drive keeps its backslash, so the
// first element is a path by itself. A path that doesn't start with a drive letter and colon gives
// no elements.
std::vector<std::wstring> Elements(const std::wstring& path) {
  std::vector<std::wstring> out;
  std::wstring p = NormalFolder(path);
  if (p.size() < 3 || p[1] != L':') return out;
  out.push_back(p.substr(0, 3));
  size_t at = 3;
  while (at < p.size()) {
    size_t slash = p.find(L'\\', at);
    std::wstring part = p.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
    // Empty parts are skipped, so a trailing or doubled backslash adds no item.
    if (!part.empty()) out.push_back(part);
    if (slash == std::wstring::npos) break;
    at = slash + 1;
  }
  return out;
}

// State of one browse dialog. Both root and folder are kept in NormalFolder's form when not empty,
// because they are compared as plain strings to decide whether going up is allowed.
struct Browser {
  BROWSEINFOW* info = nullptr;
  HWND dialog = nullptr;
  std::wstring root;    // the top the person may go to ("" for the drives)
  std::wstring folder;  // the folder listed ("" for the drives)
  std::wstring result;
  int changes = 0;  // folders shown so far
};

Browser* BrowserOf(HWND dialog) { return reinterpret_cast<Browser*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Without a callback the answer is 0, which Accept treats as permission to close after a failed
// validation.
int Call(const Browser& b, UINT message, LPARAM lParam) {
  return b.info->lpfn ? b.info->lpfn(b.dialog, message, lParam, b.info->lParam) : 0;
}

// The folder chosen now: the selected row, else the folder listed.
std::wstring Selection(const Browser& b) {
  HWND list = GetDlgItem(b.dialog, kList);
  auto at = SendMessageW(list, kListGetSel, 0, 0);
  ListItem item;
  // Drive rows already hold a whole path such as "C:\", so they are used as they are; other rows
  // are names to be joined to the listed folder. The result is empty when the drives are listed
  // and none is selected.
  if (at >= 0 && SendMessageW(list, kListGetItem, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)))
    return b.folder.empty() ? item.name : Join(b.folder, item.name);
  return b.folder;
}

// Brings the edit box and the OK button in line with the selection, then tells the callback.
void SelectionChanged(Browser& b) {
  std::wstring path = Selection(b);
  if (b.info->ulFlags & BIF_EDITBOX) SetDlgItemTextW(b.dialog, kFolderEdit, path.c_str());
  // This runs before the callback, so a BFFM_ENABLEOK sent from inside it has the last word.
  EnableWindow(GetDlgItem(b.dialog, IDOK), !path.empty() || !(b.info->ulFlags & BIF_RETURNONLYFSDIRS));
  // The list belongs to this function and is freed right after the call, so a callback that wants
  // to keep it must make a copy. An empty path gives a list holding just its terminator.
  LPITEMIDLIST pidl = ILCreateFromPathW(path.c_str());
  Call(b, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
  ILFree(pidl);
}

// Lists a folder, or the drives when given an empty string. With tell set, the callback hears of
// the new selection once the list is filled.
void Show(Browser& b, const std::wstring& folder, bool tell = true) {
  b.folder = folder.empty() ? L"" : NormalFolder(folder);
  std::vector<ListItem> items;
  if (b.folder.empty()) {
    wchar_t drives[512] = {};
    DWORD n = GetLogicalDriveStringsW(511, drives);
    // The drives come as strings one after another, "C:\" then "D:\", with an empty one at the
    // end; each step skips a string and its null. The buffer is zeroed and one element larger than
    // the size passed, so the walk finds an end.
    for (const wchar_t* d = drives; d < drives + n && *d; d += wcslen(d) + 1) items.push_back({d, true});
  } else {
    items = ListFolder(b.folder, L"", false, false);
  }
  SendMessageW(GetDlgItem(b.dialog, kList), kListSetItems, 0, reinterpret_cast<LPARAM>(&items));
  EnableWindow(GetDlgItem(b.dialog, kUp), !b.folder.empty() && b.folder != b.root);
  // Counted before the callback can run, so that BrowserProc can tell whether the callback showed
  // a folder during BFFM_INITIALIZED.
  ++b.changes;
  if (tell) SelectionChanged(b);
}

void Up(Browser& b) {
  if (b.folder.empty() || b.folder == b.root) return;
  std::wstring parent = ParentOf(b.folder);
  // The top folder of a drive is its own parent, and from there the next step up is the list of
  // drives. A root that was set stops the walk earlier, in the check above.
  Show(b, parent == b.folder ? L"" : parent);
}

// OK: the typed folder when there is one, else the selection.
void Accept(Browser& b) {
  std::wstring path = Selection(b);
  if (b.info->ulFlags & BIF_EDITBOX) {
    std::wstring typed = TextOf(GetDlgItem(b.dialog, kFolderEdit));
    typed.erase(0, typed.find_first_not_of(L' '));
    // SelectionChanged writes the selection into the edit box, so text equal to it means nothing
    // else was typed. Other text is resolved against the listed folder, or against "C:\" when the
    // drives are shown.
    if (!typed.empty() && typed != path) {
      std::wstring full = FullPath(b.folder.empty() ? L"C:\\" : b.folder, typed);
      if (!IsFolder(full)) {
        if (b.info->ulFlags & BIF_VALIDATE) {
          // With BIF_VALIDATE the callback decides: a nonzero answer keeps the dialog open, and 0
          // ends it as cancelled. Without the flag a message is shown and the dialog stays.
          if (Call(b, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typed.c_str()))) return;
          EndDialog(b.dialog, IDCANCEL);
          return;
        }
        std::wstring text = L"The folder " + full + L" does not exist.";
        std::wstring title = TextOf(b.dialog);
        MessageBoxW(b.dialog, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
        return;
      }
      path = full;
    }
  }
  // The list of drives is no folder, so OK does nothing while no drive is selected.
  if (path.empty()) return;
  b.result = NormalFolder(path);
  EndDialog(b.dialog, IDOK);
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Browser* b = BrowserOf(dialog);
  if (message == WM_INITDIALOG) {
    b = reinterpret_cast<Browser*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    b->dialog = dialog;
    if (!(b->info->ulFlags & BIF_STATUSTEXT)) ShowWindow(GetDlgItem(dialog, kStatus), SW_HIDE);
    if (!(b->info->ulFlags & BIF_EDITBOX)) {
      ShowWindow(GetDlgItem(dialog, kFolderLabel), SW_HIDE);
      ShowWindow(GetDlgItem(dialog, kFolderEdit), SW_HIDE);
      // Hiding alone would leave the edit box able to take the focus by its mnemonic or the tab
      // key.
      EnableWindow(GetDlgItem(dialog, kFolderEdit), FALSE);
    }
    // The list starts at the root, then the callback may choose elsewhere.
    Show(*b, b->root, false);
    // If the callback picks a folder during BFFM_INITIALIZED, Show has already reported it and the
    // count has moved. Otherwise the starting selection is reported here, so the callback isn't
    // told twice.
    int before = b->changes;
    Call(*b, BFFM_INITIALIZED, 0);
    if (b->changes == before) SelectionChanged(*b);  // else the callback's choice told it
    SetFocus(GetDlgItem(dialog, kList));
    return FALSE;
  }
  if (!b) return FALSE;
  auto answer = [&](LRESULT r) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, r);
    return TRUE;
  };
  switch (message) {
    case BFFM_SETSELECTIONW: {
      std::wstring path;
      // A nonzero wParam means lParam is a path string; zero means it is an item id list.
      if (wParam) {
        path = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      } else {
        wchar_t buffer[MAX_PATH] = {};
        if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), buffer)) path = buffer;
      }
      // A path that isn't an existing folder leaves the dialog as it was. A valid one is listed,
      // and the callback hears of it through Show, possibly while still inside its own call.
      if (!path.empty() && IsFolder(path)) Show(*b, FullPath(L"C:\\", path));
      return answer(0);
    }
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0);
      return answer(0);
    case BFFM_SETOKTEXT:
      SetDlgItemTextW(dialog, IDOK, reinterpret_cast<LPCWSTR>(lParam));
      return answer(0);
    case BFFM_SETSTATUSTEXTW:
      SetDlgItemTextW(dialog, kStatus, reinterpret_cast<LPCWSTR>(lParam));
      return answer(0);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Accept(*b);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kUp:
          Up(*b);
          return TRUE;
        case kList:
          if (HIWORD(wParam) == kListSelChange) SelectionChanged(*b);
          if (HIWORD(wParam) == kListOpen) Show(*b, Selection(*b));
          if (HIWORD(wParam) == kListBack) Up(*b);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace plat::controls

using namespace plat::controls;

extern "C" {

// Each item is a 16-bit size, which counts itself, followed by the text without a null; a zero
// size ends the list. "C:\Temp" takes 8 bytes for "C:\", 10 for "Temp" and 2 for the end, 20 in
// total. The caller owns the block and frees it with ILFree. A null path gives an empty list, and
// null is returned only when the allocation fails.
PIDLIST_ABSOLUTE WINAPI ILCreateFromPathW(LPCWSTR path) {
  std::vector<std::wstring> parts = Elements(path ? path : L"");
  size_t size = 2;
  for (const std::wstring& p : parts) size += 2 + p.size() * 2;
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (!bytes) return nullptr;
  BYTE* at = bytes;
  for (const std::wstring& p : parts) {
    auto cb = static_cast<USHORT>(2 + p.size() * 2);
    std::memcpy(at, &cb, 2);
    for (size_t i = 0; i < p.size(); ++i) {
      // Units are written as 16 bits one by one, so the layout does not depend on the width of
      // wchar_t.
      auto unit = static_cast<char16_t>(p[i]);
      std::memcpy(at + 2 + i * 2, &unit, 2);
    }
    at += cb;
  }
  std::memset(at, 0, 2);
  return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

UINT WINAPI ILGetSize(LPCITEMIDLIST pidl) {
  if (!pidl) return 0;
  const auto* at = reinterpret_cast<const BYTE*>(pidl);
  UINT size = 2;
  // Adds up item sizes until the zero one; the starting 2 accounts for that terminator. The
  // "C:\Temp" list gives 2 + 8 + 10 = 20.
  for (USHORT cb; std::memcpy(&cb, at, 2), cb; at += cb) size += cb;
  return size;
}

void WINAPI ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

// Rebuilds the path by joining the items' text. The caller's buffer must hold MAX_PATH characters.
// It is set to an empty string when the path is empty or too long, but is left untouched for null
// arguments or a malformed item.
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
  if (!pidl || !path) return FALSE;
  std::wstring out;
  const auto* at = reinterpret_cast<const BYTE*>(pidl);
  for (USHORT cb; std::memcpy(&cb, at, 2), cb; at += cb) {
    // A size of 1 would make cb - 2 negative, which as a size_t is a huge bound for the loop
    // below.
    if (cb < 2) return FALSE;
    std::wstring part;
    for (size_t i = 0; i + 1 < static_cast<size_t>(cb - 2); i += 2) {
      char16_t unit;
      std::memcpy(&unit, at + 2 + i, 2);
      part.push_back(static_cast<wchar_t>(unit));
    }
    out = out.empty() ? part : Join(out, part);
  }
  path[0] = 0;
  if (out.empty() || out.size() >= MAX_PATH) return FALSE;  // the drives are no file-system folder
  std::copy(out.begin(), out.end(), path);
  path[out.size()] = 0;
  return TRUE;
}

// Returns a list the caller must free, or null when the dialog was cancelled, failed or was
// refused.
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW info) {
  if (!info) return nullptr;
  // Computers, printers and files are not browsed here.
  if (info->ulFlags & (BIF_BROWSEFORCOMPUTER | BIF_BROWSEFORPRINTER | BIF_BROWSEINCLUDEFILES)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Browser b;
  b.info = info;
  if (info->pidlRoot) {
    wchar_t root[MAX_PATH] = {};
    // A root that has no path leaves b.root empty, so browsing starts at the drives.
    if (SHGetPathFromIDListW(info->pidlRoot, root)) b.root = NormalFolder(root);
  }
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_3DLOOK, 230, 224,
                   L"Browse For Folder");
  t.Item(L"Static", SS_LEFT | SS_NOPREFIX, 7, 7, 216, 20, kTitle, info->lpszTitle ? info->lpszTitle : L"");
  t.Item(L"Static", SS_LEFT | SS_NOPREFIX, 7, 28, 216, 8, kStatus, L"");
  t.Item(L"SetupList", WS_BORDER | WS_TABSTOP, 7, 38, 216, 130, kList);
  t.Item(L"Static", SS_LEFT, 7, 174, 30, 8, kFolderLabel, L"Fol&der:");
  t.Item(L"Edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 172, 183, 12, kFolderEdit);
  t.Item(L"Button", BS_PUSHBUTTON | WS_TABSTOP, 7, 203, 50, 14, kUp, L"&Up");
  t.Item(L"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 119, 203, 50, 14, IDOK, L"OK");
  t.Item(L"Button", BS_PUSHBUTTON | WS_TABSTOP, 173, 203, 50, 14, IDCANCEL, L"Cancel");
  INT_PTR r = RunCommonDialog("Browse For Folder", t.Get(), info->hwndOwner, &BrowserProc,
                              reinterpret_cast<LPARAM>(&b));
  if (r != IDOK || b.result.empty()) return nullptr;
  if (info->pszDisplayName) {
    std::vector<std::wstring> parts = Elements(b.result);
    // The display name is the last element: "Temp" for "C:\Temp", and "C:\" for a drive. It is cut
    // to MAX_PATH - 1 characters, as the caller's buffer is taken to hold MAX_PATH.
    std::wstring name = parts.empty() ? b.result : parts.back();
    name = name.substr(0, MAX_PATH - 1);
    std::copy(name.begin(), name.end(), info->pszDisplayName);
    info->pszDisplayName[name.size()] = 0;
  }
  return ILCreateFromPathW(b.result.c_str());
}

}  // extern "C"
