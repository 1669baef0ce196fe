// The shell's folder browser, a tree of the machine's drives and folders
// (each folder's folders added when it first opens), and the item id lists
// it answers with: one item per path element ("C:\", then each folder
// name), its bytes the element's UTF-16 text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs.h"
#include "plat/casefold.h"
#include "windows.h"

namespace plat::controls {
namespace {

constexpr int kTitle = 14145;
constexpr int kStatus = 14146;
constexpr int kList = 14147;
constexpr int kFolderLabel = 14149;
constexpr int kFolderEdit = 14150;

std::vector<std::wstring> Elements(const std::wstring& path) {
  std::vector<std::wstring> out;
  std::wstring p = NormalFolder(path);
  if (p.size() < 3 || p[1] != L':') return out;
  out.push_back(p.substr(0, 3));
  size_t at = 3;
  while (at < p.size()) {
    size_t slash = p.find(L'\\', at);
    std::wstring part = p.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
    if (!part.empty()) out.push_back(part);
    if (slash == std::wstring::npos) break;
    at = slash + 1;
  }
  return out;
}

struct Browser {
  BROWSEINFOW* info = nullptr;
  HWND dialog = nullptr;
  HWND tree = nullptr;
  std::wstring root;                // the top folder ("" for the drives)
  std::vector<std::wstring> paths;  // each item's folder, by its item data
  std::vector<bool> filled;         // whether an item's folders were added
  std::wstring result;
  int changes = 0;  // selection changes told so far
};

Browser* BrowserOf(HWND dialog) { return reinterpret_cast<Browser*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

int Call(const Browser& b, UINT message, LPARAM lParam) {
  return b.info->lpfn ? b.info->lpfn(b.dialog, message, lParam, b.info->lParam) : 0;
}

size_t IndexOf(const Browser& b, HTREEITEM item) {
  TVITEMW it{};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  return item && TreeView_GetItem(b.tree, &it) ? static_cast<size_t>(it.lParam) : SIZE_MAX;
}

std::wstring PathOf(const Browser& b, HTREEITEM item) {
  size_t i = IndexOf(b, item);
  return i < b.paths.size() ? b.paths[i] : L"";
}

// Each folder shows a button until it is opened and found empty.
HTREEITEM Add(Browser& b, HTREEITEM parent, const std::wstring& text, const std::wstring& path) {
  b.paths.push_back(path);
  b.filled.push_back(false);
  TVINSERTSTRUCTW is{};
  is.hParent = parent;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  is.item.pszText = const_cast<LPWSTR>(text.c_str());
  is.item.cChildren = 1;
  is.item.lParam = static_cast<LPARAM>(b.paths.size() - 1);
  return TreeView_InsertItem(b.tree, &is);
}

// Adds an item's folders the first time it opens.
void Fill(Browser& b, HTREEITEM item) {
  size_t i = IndexOf(b, item);
  if (i >= b.paths.size() || b.filled[i]) return;
  b.filled[i] = true;
  std::wstring path = b.paths[i];
  std::vector<ListItem> folders = ListFolder(path, L"", false, false);
  for (const ListItem& f : folders) Add(b, item, f.name, Join(path, f.name));
  if (folders.empty()) {
    TVITEMW it{};
    it.mask = TVIF_CHILDREN;
    it.hItem = item;
    it.cChildren = 0;
    TreeView_SetItem(b.tree, &it);
  }
}

void SelectionChanged(Browser& b) {
  ++b.changes;
  std::wstring path = PathOf(b, TreeView_GetSelection(b.tree));
  if (b.info->ulFlags & BIF_EDITBOX) SetDlgItemTextW(b.dialog, kFolderEdit, path.c_str());
  EnableWindow(GetDlgItem(b.dialog, IDOK), !path.empty() || !(b.info->ulFlags & BIF_RETURNONLYFSDIRS));
  LPITEMIDLIST pidl = ILCreateFromPathW(path.c_str());
  Call(b, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
  ILFree(pidl);
}

// Opens the tree down to a folder and selects it.
void SelectPath(Browser& b, const std::wstring& path) {
  std::wstring want = plat::Upcase(NormalFolder(path));
  HTREEITEM at = TreeView_GetRoot(b.tree), found = nullptr;
  while (at) {
    std::wstring here = plat::Upcase(NormalFolder(PathOf(b, at)));
    bool inside = want.compare(0, here.size(), here) == 0 &&
                  (want.size() == here.size() || here.back() == L'\\' || want[here.size()] == L'\\');
    if (!inside) {
      at = TreeView_GetNextSibling(b.tree, at);
      continue;
    }
    found = at;
    if (want.size() == here.size()) break;
    TreeView_Expand(b.tree, at, TVE_EXPAND);
    at = TreeView_GetChild(b.tree, at);
  }
  if (found) TreeView_SelectItem(b.tree, found);
}

// OK: the typed folder when there is one, else the selection.
void Accept(Browser& b) {
  std::wstring path = PathOf(b, TreeView_GetSelection(b.tree));
  if (b.info->ulFlags & BIF_EDITBOX) {
    std::wstring typed = TextOf(GetDlgItem(b.dialog, kFolderEdit));
    typed.erase(0, typed.find_first_not_of(L' '));
    if (!typed.empty() && typed != path) {
      std::wstring full = FullPath(path.empty() ? L"C:\\" : path, typed);
      if (!IsFolder(full)) {
        if (b.info->ulFlags & BIF_VALIDATE) {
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
    b->tree = GetDlgItem(dialog, kList);
    if (!(b->info->ulFlags & BIF_STATUSTEXT)) ShowWindow(GetDlgItem(dialog, kStatus), SW_HIDE);
    if (!(b->info->ulFlags & BIF_EDITBOX)) {
      ShowWindow(GetDlgItem(dialog, kFolderLabel), SW_HIDE);
      ShowWindow(GetDlgItem(dialog, kFolderEdit), SW_HIDE);
      EnableWindow(GetDlgItem(dialog, kFolderEdit), FALSE);
    }
    // The top: the root folder asked for, or the drives.
    if (!b->root.empty()) {
      std::vector<std::wstring> parts = Elements(b->root);
      Add(*b, TVI_ROOT, parts.empty() ? b->root : parts.back(), b->root);
    } else {
      wchar_t drives[512] = {};
      DWORD n = GetLogicalDriveStringsW(511, drives);
      for (const wchar_t* d = drives; d < drives + n && *d; d += wcslen(d) + 1) Add(*b, TVI_ROOT, d, d);
    }
    int before = b->changes;
    Call(*b, BFFM_INITIALIZED, 0);
    if (b->changes == before) SelectionChanged(*b);  // else the callback's choice told it
    SetFocus(b->tree);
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
      if (wParam) {
        path = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      } else {
        wchar_t buffer[MAX_PATH] = {};
        if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), buffer)) path = buffer;
      }
      if (!path.empty() && IsFolder(path)) SelectPath(*b, FullPath(L"C:\\", path));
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
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr || hdr->hwndFrom != b->tree) return FALSE;
      const auto* n = reinterpret_cast<const NMTREEVIEWW*>(lParam);
      if (hdr->code == TVN_ITEMEXPANDINGW && (n->action & TVE_EXPAND)) Fill(*b, n->itemNew.hItem);
      if (hdr->code == TVN_SELCHANGEDW) SelectionChanged(*b);
      return answer(0);
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Accept(*b);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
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
  for (USHORT cb; std::memcpy(&cb, at, 2), cb; at += cb) size += cb;
  return size;
}

void WINAPI ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
  if (!pidl || !path) return FALSE;
  std::wstring out;
  const auto* at = reinterpret_cast<const BYTE*>(pidl);
  for (USHORT cb; std::memcpy(&cb, at, 2), cb; at += cb) {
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
    if (SHGetPathFromIDListW(info->pidlRoot, root)) b.root = NormalFolder(root);
  }
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_3DLOOK, 230, 224,
                   L"Browse For Folder");
  t.Item(L"Static", SS_LEFT | SS_NOPREFIX, 7, 7, 216, 20, kTitle, info->lpszTitle ? info->lpszTitle : L"");
  t.Item(L"Static", SS_LEFT | SS_NOPREFIX, 7, 28, 216, 8, kStatus, L"");
  t.Item(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7,
         38, 216, 130, kList);
  t.Item(L"Static", SS_LEFT, 7, 174, 30, 8, kFolderLabel, L"Fol&der:");
  t.Item(L"Edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 172, 183, 12, kFolderEdit);
  t.Item(L"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 119, 203, 50, 14, IDOK, L"OK");
  t.Item(L"Button", BS_PUSHBUTTON | WS_TABSTOP, 173, 203, 50, 14, IDCANCEL, L"Cancel");
  INT_PTR r =
      RunCommonDialog("Browse For Folder", t.Get(), info->hwndOwner, &BrowserProc, reinterpret_cast<LPARAM>(&b));
  if (r != IDOK || b.result.empty()) return nullptr;
  if (info->pszDisplayName) {
    std::vector<std::wstring> parts = Elements(b.result);
    std::wstring name = parts.empty() ? b.result : parts.back();
    name = name.substr(0, MAX_PATH - 1);
    std::copy(name.begin(), name.end(), info->pszDisplayName);
    info->pszDisplayName[name.size()] = 0;
  }
  return ILCreateFromPathW(b.result.c_str());
}

}  // extern "C"
