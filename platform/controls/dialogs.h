// What the edit, the dialogs' lists and the common dialogs share beyond
// what every control of the library shares (internal.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common_internal.h"
#include "internal.h"
#include "windows.h"

namespace plat::controls {

// The lists of the file dialog: "SHELLDLL_DefView", the folder view, holds a
// SysListView32 of folders and files; "SetupList" is a plain list of rows
// drawn by itself (the file types). Both answer the messages below.
struct ListItem {
  std::wstring name;
  bool folder = false;
};
// Messages: replace the rows (lParam: const std::vector<ListItem>*), read the
// selection (-1 for none), select a row (wParam; -1 for none; no
// notification), read a row (wParam, lParam: ListItem*; FALSE out of range).
constexpr UINT kListSetItems = WM_USER + 200;
constexpr UINT kListGetSel = WM_USER + 201;
constexpr UINT kListSetSel = WM_USER + 202;
constexpr UINT kListGetItem = WM_USER + 203;
// Notifications (WM_COMMAND): the person chose another row; opened a row of
// the folder view (a double click); asked for the folder above (Backspace).
constexpr WORD kListSelChange = 1;
constexpr WORD kListOpen = 2;
constexpr WORD kListBack = 3;

// A dialog template in memory, built item by item.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const std::wstring& title);
  void Item(const wchar_t* className, DWORD style, short x, short y, short cx, short cy, int id,
            const std::wstring& text = L"", DWORD exStyle = 0, bool visible = true);
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Text(const std::wstring& s);
  std::vector<WORD> words_;
};

// The folders and files of a folder, folders first, each group sorted by
// name without case; files only when they match one of the patterns
// (separated by ';'), hidden ones only when asked.
std::vector<ListItem> ListFolder(const std::wstring& folder, const std::wstring& patterns, bool files, bool hidden);
// A folder path with one trailing backslash only at a root ("C:\").
std::wstring NormalFolder(const std::wstring& path);
std::wstring Join(const std::wstring& folder, const std::wstring& name);
std::wstring ParentOf(const std::wstring& folder);
bool IsFolder(const std::wstring& path);
// A path made whole against a folder (for a relative one) and tidied.
std::wstring FullPath(const std::wstring& folder, const std::wstring& path);

// Runs a common dialog from a template, modally, as the window system runs
// dialogs: the person set for common dialogs acts on it whenever its loop
// runs dry. With nobody to answer, it is logged and not shown (returns 0).
INT_PTR RunCommonDialog(const char* kind, const DLGTEMPLATE* dialog, HWND owner, DLGPROC proc, LPARAM param);

}  // namespace plat::controls
