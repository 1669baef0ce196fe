// What the edit, the lists and the common dialogs share: dialog
// templates in memory, folder listings and the modal run.
#include "dialogs.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "../user/internal.h"
#include "plat/casefold.h"
#include "plat/commdlg.h"
#include "plat/window.h"

namespace plat::controls {

// Lays out a DLGTEMPLATE as 16-bit words: style in 0 and 1, extended style in 2 and 3, item count
// in 4, position in 5 and 6, size in 7 and 8, then empty menu and class. DS_SETFONT is forced
// because a point size and face name follow the title, and they are only read as such with that
// style.
DialogTemplate::DialogTemplate(DWORD style, short cx, short cy, const std::wstring& title) {
  style |= DS_SETFONT;
  words_ = {LOWORD(style), HIWORD(style), 0, 0, 0, 0, 0, static_cast<WORD>(cx), static_cast<WORD>(cy), 0, 0};
  Text(title);
  words_.push_back(8);
  Text(L"MS Shell Dlg");
}

// An empty string becomes the single terminating zero.
void DialogTemplate::Text(const std::wstring& s) {
  for (wchar_t c : s) words_.push_back(static_cast<WORD>(c));
  words_.push_back(0);
}

void DialogTemplate::Item(const wchar_t* className, DWORD style, short x, short y, short cx, short cy, int id,
                          const std::wstring& text, DWORD exStyle, bool visible) {
  // Each item must begin on a DWORD boundary: after 23 words, one zero makes 24.
  if (words_.size() % 2) words_.push_back(0);
  style |= WS_CHILD | (visible ? WS_VISIBLE : 0);
  for (DWORD d : {style, exStyle}) {
    words_.push_back(LOWORD(d));
    words_.push_back(HIWORD(d));
  }
  for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  words_.push_back(static_cast<WORD>(id));
  Text(className);
  Text(text);
  words_.push_back(0);  // no creation data
  ++words_[4];          // the item count
}

// Stopping at three characters keeps the root's separator: "C:\" stays, "C:\a\" becomes "C:\a",
// and a bare "C:" gains its backslash.
std::wstring NormalFolder(const std::wstring& path) {
  std::wstring p = path;
  while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  if (p.size() == 2 && p[1] == L':') p += L'\\';
  return p;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// "C:\a\b" gives "C:\a", and "C:\a" gives "C:\". A root is its own parent, so a walk upwards must
// stop when the result no longer changes.
std::wstring ParentOf(const std::wstring& folder) {
  std::wstring f = NormalFolder(folder);
  size_t slash = f.find_last_of(L'\\');
  if (slash == std::wstring::npos || f.size() <= 3) return f;
  return NormalFolder(f.substr(0, slash + 1));
}

bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring FullPath(const std::wstring& folder, const std::wstring& path) {
  std::wstring p = path;
  bool absolute = (p.size() >= 2 && p[1] == L':') || (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\');
  // With the folder "C:\a", "\b" takes only the drive and becomes "C:\b", while "b" becomes
  // "C:\a\b".
  if (!absolute) p = p.size() && p[0] == L'\\' ? folder.substr(0, 2) + p : Join(folder, p);
  wchar_t out[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(p.c_str(), MAX_PATH * 2, out, nullptr);
  // A return of 0 is a failure and one of the buffer size or more means it did not fit; both fall
  // back to the unresolved path.
  return n && n < MAX_PATH * 2 ? std::wstring(out, n) : p;
}

std::vector<ListItem> ListFolder(const std::wstring& folder, const std::wstring& patterns, bool files, bool hidden) {
  std::vector<ListItem> folders, found;
  auto scan = [&](const std::wstring& pattern, bool wantFolders) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Join(folder, pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !hidden) continue;
      bool isFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (isFolder != wantFolders) continue;
      auto& into = isFolder ? folders : found;
      // Patterns can overlap: "*.txt;a*" finds "a.txt" twice, but it is listed once.
      bool seen = std::any_of(into.begin(), into.end(), [&](const ListItem& i) { return i.name == name; });
      if (!seen) into.push_back({name, isFolder});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  };
  // Folders are scanned with their own pattern, so the file patterns never hide them.
  scan(L"*", true);
  if (files) {
    size_t at = 0;
    while (at <= patterns.size()) {
      size_t semi = patterns.find(L';', at);
      std::wstring one = patterns.substr(at, semi == std::wstring::npos ? std::wstring::npos : semi - at);
      // In "*.txt; *.log" the second piece starts with a space, which is dropped here. A piece of
      // nothing but spaces becomes empty and is skipped.
      one.erase(0, one.find_first_not_of(L' '));
      if (!one.empty()) scan(one, false);
      if (semi == std::wstring::npos) break;
      at = semi + 1;
    }
  }
  // Names are compared in upper case, so case does not affect the order; folders and files are
  // sorted apart and joined with folders first.
  auto byName = [](const ListItem& a, const ListItem& b) { return plat::Upcase(a.name) < plat::Upcase(b.name); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(found.begin(), found.end(), byName);
  folders.insert(folders.end(), found.begin(), found.end());
  return folders;
}

namespace {

// Guards the function held by Person(), which callers must read or replace only under this lock.
std::mutex g_personLock;
std::function<void(HWND)>& Person() {
  // Never deleted, so it stays valid while static objects are destroyed at exit.
  static auto* p = new std::function<void(HWND)>;
  return *p;
}

}  // namespace

INT_PTR RunCommonDialog(const char* kind, const DLGTEMPLATE* dialog, HWND owner, DLGPROC proc, LPARAM param) {
  std::function<void(HWND)> person;
  {
    std::lock_guard<std::mutex> guard(g_personLock);
    // A copy is taken so that the lock is not held while the dialog runs; the mutex is not
    // recursive, and SetCommonDialogPerson takes it too.
    person = Person();
  }
  if (!person) {
    std::fprintf(stderr, "CommonDialog: %s: nobody to answer\n", kind);
    std::fflush(stderr);
    return 0;
  }
  return plat::user::RunDialog(nullptr, dialog, owner, proc, param, [](HWND d) {
    std::function<void(HWND)> now;
    {
      std::lock_guard<std::mutex> guard(g_personLock);
      // Looked up afresh rather than captured, so a person replaced since the check above is the
      // one called, and one removed is skipped.
      now = Person();
    }
    if (now) now(d);
  });
}

}  // namespace plat::controls

namespace plat {

// Setting an empty function makes later calls of RunCommonDialog return 0 without running a
// dialog.
void SetCommonDialogPerson(std::function<void(HWND dialog)> person) {
  std::lock_guard<std::mutex> guard(controls::g_personLock);
  controls::Person() = std::move(person);
}

}  // namespace plat
