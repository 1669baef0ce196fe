// The shell's file operation: delete, copy, move and rename of files and
// folder trees given as double-NUL lists. Nothing asks a person: the
// confirmations it would show are answered yes. Symbolic links are removed
// or copied as links' targets never are walked into.
#include <string>
#include <vector>

#include "windows.h"

namespace {

std::vector<std::wstring> SplitList(PCWSTR list) {
  std::vector<std::wstring> out;
  if (!list) return out;
  for (const wchar_t* p = list; *p; p += wcslen(p) + 1) out.emplace_back(p);
  return out;
}

bool HasWildcard(const std::wstring& s) { return s.find_first_of(L"*?") != std::wstring::npos; }

std::wstring Parent(const std::wstring& path) {
  size_t s = path.find_last_of(L'\\');
  return s == std::wstring::npos ? std::wstring() : path.substr(0, s);
}

std::wstring Leaf(const std::wstring& path) {
  size_t s = path.find_last_of(L'\\');
  return s == std::wstring::npos ? path : path.substr(s + 1);
}

std::wstring Join(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  return dir.back() == L'\\' ? dir + name : dir + L'\\' + name;
}

std::wstring Full(const std::wstring& path) {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buf, nullptr);
  if (n == 0 || n >= MAX_PATH * 2) return path;
  std::wstring f(buf);
  while (f.size() > 3 && f.back() == L'\\') f.pop_back();
  return f;
}

struct Entry {
  std::wstring path;
  DWORD attributes;
};

// The sources an element of the list names: itself, or what its wildcard matches.
DWORD Expand(const std::wstring& item, bool filesOnly, std::vector<Entry>& out) {
  std::wstring full = Full(item);
  if (!HasWildcard(Leaf(full))) {
    DWORD a = GetFileAttributesW(full.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    out.push_back({full, a});
    return ERROR_SUCCESS;
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(full.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return ERROR_FILE_NOT_FOUND;
  std::wstring dir = Parent(full);
  do {
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    if (filesOnly && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    out.push_back({Join(dir, fd.cFileName), fd.dwFileAttributes});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return ERROR_SUCCESS;
}

bool IsRealDirectory(DWORD a) { return (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT); }

DWORD DeleteTree(const Entry& e) {
  if (e.attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(e.path.c_str(), e.attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!IsRealDirectory(e.attributes)) {
    // A file, or a link (to a file or a folder): the link itself goes.
    if (DeleteFileW(e.path.c_str())) return ERROR_SUCCESS;
    if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && RemoveDirectoryW(e.path.c_str())) return ERROR_SUCCESS;
    return GetLastError();
  }
  std::vector<Entry> children;
  Expand(Join(e.path, L"*"), false, children);
  for (const auto& c : children)
    if (DWORD r = DeleteTree(c)) return r;
  return RemoveDirectoryW(e.path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

DWORD CopyTree(const Entry& e, const std::wstring& target, bool noRecursion) {
  if (!IsRealDirectory(e.attributes)) {
    DWORD ta = GetFileAttributesW(target.c_str());
    if (ta != INVALID_FILE_ATTRIBUTES && (ta & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(target.c_str(), ta & ~FILE_ATTRIBUTE_READONLY);
    return CopyFileW(e.path.c_str(), target.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError();
  }
  if (Full(target).rfind(e.path + L"\\", 0) == 0) return DE_DESTSUBTREE;
  if (!CreateDirectoryW(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  std::vector<Entry> children;
  Expand(Join(e.path, L"*"), false, children);
  for (const auto& c : children) {
    if (noRecursion && IsRealDirectory(c.attributes)) continue;
    if (DWORD r = CopyTree(c, Join(target, Leaf(c.path)), noRecursion)) return r;
  }
  return ERROR_SUCCESS;
}

DWORD MoveOne(const Entry& e, const std::wstring& target) {
  DWORD ta = GetFileAttributesW(target.c_str());
  if (ta != INVALID_FILE_ATTRIBUTES && !IsRealDirectory(ta) && !IsRealDirectory(e.attributes)) {
    if (ta & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(target.c_str(), ta & ~FILE_ATTRIBUTE_READONLY);
  }
  if (MoveFileExW(e.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  // Across volumes, or onto an existing folder: copy, then delete.
  if (DWORD r = CopyTree(e, target, false)) return r;
  return DeleteTree(e);
}

}  // namespace

extern "C" int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW op) {
  if (!op) return ERROR_INVALID_PARAMETER;
  op->fAnyOperationsAborted = FALSE;
  std::vector<std::wstring> from = SplitList(op->pFrom);
  std::vector<std::wstring> to = SplitList(op->pTo);
  if (from.empty()) return ERROR_SUCCESS;
  bool filesOnly = (op->fFlags & FOF_FILESONLY) != 0;
  bool noRecursion = (op->fFlags & FOF_NORECURSION) != 0;

  std::vector<Entry> sources;
  for (const auto& item : from) {
    if (DWORD r = Expand(item, filesOnly, sources)) return static_cast<int>(r);
  }
  for (const auto& s : sources)
    if (s.path.size() <= 3) return DE_ROOTDIR;  // a drive root is never deleted or moved

  switch (op->wFunc) {
    case FO_DELETE:
      for (const auto& s : sources)
        if (DWORD r = DeleteTree(s)) return static_cast<int>(r);
      return ERROR_SUCCESS;

    case FO_RENAME: {
      if (sources.size() != 1 || to.size() != 1) return DE_MANYSRC1DEST;
      std::wstring target = Full(to[0]);
      if (Parent(target) != Parent(sources[0].path)) return DE_DIFFDIR;
      return MoveFileW(sources[0].path.c_str(), target.c_str()) ? ERROR_SUCCESS : static_cast<int>(GetLastError());
    }

    case FO_COPY:
    case FO_MOVE: {
      if (to.empty()) return ERROR_INVALID_PARAMETER;
      bool multi = (op->fFlags & FOF_MULTIDESTFILES) && to.size() == sources.size();
      if (!multi && to.size() != 1) return DE_MANYDEST;
      for (size_t i = 0; i < sources.size(); ++i) {
        const Entry& s = sources[i];
        std::wstring dest = Full(multi ? to[i] : to[0]);
        std::wstring target;
        if (multi) {
          target = dest;
        } else {
          DWORD da = GetFileAttributesW(dest.c_str());
          bool destIsDir = da != INVALID_FILE_ATTRIBUTES && (da & FILE_ATTRIBUTE_DIRECTORY);
          if (destIsDir || sources.size() > 1 || HasWildcard(from[0])) {
            // Into the folder, which is made when missing.
            if (!destIsDir && SHCreateDirectoryExW(nullptr, dest.c_str(), nullptr) != ERROR_SUCCESS)
              return ERROR_PATH_NOT_FOUND;
            target = Join(dest, Leaf(s.path));
          } else {
            target = dest;
          }
        }
        if (Full(target) == s.path) return DE_SAMEFILE;
        std::wstring parent = Parent(target);
        if (!parent.empty() && GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES) {
          int r = SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
          if (r != ERROR_SUCCESS && r != ERROR_ALREADY_EXISTS) return r;
        }
        DWORD r = op->wFunc == FO_COPY ? CopyTree(s, target, noRecursion) : MoveOne(s, target);
        if (r) return static_cast<int>(r);
      }
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
}
