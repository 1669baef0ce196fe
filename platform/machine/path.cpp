// Full, long and short path names and the process's current directory.
#include "win/path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "win/core.h"

namespace mi = plat::machine_internal;

namespace {

std::mutex g_cwdLock;
std::wstring* g_cwd = nullptr;

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& s, Char* buffer, DWORD size) {
  if (!buffer || size < s.size() + 1) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(s.size());
}

size_t SkipElement(std::wstring_view s, size_t i) {
  while (i < s.size() && !IsSep(s[i])) ++i;
  return i;
}

// Length of the root part of a path as written: "C:\", "C:", "\",
// "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\" or nothing.
size_t RootLength(std::wstring_view s) {
  if (s.size() >= 8 && s.substr(0, 4) == L"\\\\?\\" && mi::EqualNoCase(s.substr(4, 4), L"UNC\\")) {
    size_t i = SkipElement(s, 8);
    if (i < s.size()) i = SkipElement(s, i + 1);
    return i < s.size() ? i + 1 : i;
  }
  if (s.size() >= 4 && s.substr(0, 4) == L"\\\\?\\") {
    if (s.size() >= 6 && IsLetter(s[4]) && s[5] == L':') return s.size() > 6 && s[6] == L'\\' ? 7 : 6;
    return s.size();
  }
  if (s.size() >= 2 && IsSep(s[0]) && IsSep(s[1])) {
    size_t i = SkipElement(s, 2);
    if (i < s.size()) i = SkipElement(s, i + 1);
    return i < s.size() ? i + 1 : i;
  }
  if (s.size() >= 2 && IsLetter(s[0]) && s[1] == L':') return s.size() > 2 && IsSep(s[2]) ? 3 : 2;
  if (!s.empty() && IsSep(s[0])) return 1;
  return 0;
}

// The path with every existing element in its case on disk; fails with
// ERROR_FILE_NOT_FOUND when an element does not exist.
bool RealCasePath(std::wstring_view s, std::wstring& out) {
  const size_t root = RootLength(s);
  const bool longForm = s.size() >= 4 && s.substr(0, 4) == L"\\\\?\\";
  std::string folder;
  if (!plat::MapPath(root ? s.substr(0, root) : std::wstring_view(L"."), folder)) return false;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return plat::Fail(ERROR_PATH_NOT_FOUND, false);
  out.assign(s.substr(0, root));
  std::vector<std::string> folders{folder};
  size_t i = root;
  while (i < s.size()) {
    if (IsSep(s[i])) {
      out += s[i++];
      continue;
    }
    size_t end = SkipElement(s, i);
    std::wstring_view e = s.substr(i, end - i);
    i = end;
    if (e == L"." || e == L"..") {
      if (e == L".." && folders.size() > 1) folders.pop_back();
      out += e;
      continue;
    }
    std::wstring_view look = longForm ? e : mi::StripTrailingDotsAndSpaces(e);
    if (look.empty()) {
      out += e;
      continue;
    }
    if (plat::IsInvalidElement(look)) return plat::Fail(ERROR_INVALID_NAME, false);
    std::string path;
    std::wstring real;
    if (!mi::FindElement(folders.back(), look, path, real)) return plat::Fail(ERROR_FILE_NOT_FOUND, false);
    out += real;
    folders.push_back(path);
  }
  return true;
}

DWORD LongOrShortName(LPCWSTR in, LPWSTR out, DWORD size) {
  if (!in || !*in) return plat::Fail(ERROR_INVALID_PARAMETER, DWORD(0));
  std::wstring result;
  if (!RealCasePath(in, result)) return 0;
  return CopyOut(result, out, size);
}

}  // namespace

namespace plat::machine_internal {

std::wstring CurrentDirectory() {
  {
    std::lock_guard<std::mutex> guard(g_cwdLock);
    if (g_cwd) return *g_cwd;
  }
  char buf[PATH_MAX];
  std::wstring cwd = getcwd(buf, sizeof buf) ? WindowsPathFromLinux(buf) : std::wstring(L"C:\\");
  // A parent on the platform passes the Windows form it gave the child; it
  // holds only while it still names the folder we are in. (Compared as text:
  // mapping it would need the current directory, which is being made.)
  if (const char* given = std::getenv("SETUP_CWD"); given && *given) {
    std::wstring windows = FromUtf8(given);
    while (windows.size() > 3 && windows.back() == L'\\') windows.pop_back();
    if (EqualNoCase(windows, cwd)) cwd = windows;
  }
  std::lock_guard<std::mutex> guard(g_cwdLock);
  if (!g_cwd) g_cwd = new std::wstring(cwd);
  return *g_cwd;
}

void ForgetCurrentDirectory() {
  std::lock_guard<std::mutex> guard(g_cwdLock);
  delete g_cwd;
  g_cwd = nullptr;
}

}  // namespace plat::machine_internal

extern "C" {

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (!lpFileName) return plat::Fail(ERROR_INVALID_PARAMETER, DWORD(0));
  std::wstring full;
  if (!plat::FullWindowsPath(lpFileName, full)) return 0;
  if (plat::Utf16Length(full) >= 32767) return plat::Fail(ERROR_FILENAME_EXCED_RANGE, DWORD(0));
  DWORD n = CopyOut(full, lpBuffer, nBufferLength);
  if (n == full.size() && lpFilePart) {
    size_t sep = full.rfind(L'\\');
    *lpFilePart = full.back() == L'\\' || sep == std::wstring::npos ? nullptr : lpBuffer + sep + 1;
  }
  return n;
}

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  return LongOrShortName(lpszShortPath, lpszLongPath, cchBuffer);
}

DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  return LongOrShortName(lpszLongPath, lpszShortPath, cchBuffer);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return CopyOut(mi::CurrentDirectory(), lpBuffer, nBufferLength);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyOut(mi::AnsiFromWide(mi::CurrentDirectory()), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName || !*lpPathName) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::wstring full;
  if (!plat::FullWindowsPath(lpPathName, full)) return FALSE;
  const bool longForm = full.compare(0, 4, L"\\\\?\\") == 0;
  // Windows keeps the directory with a final backslash within MAX_PATH.
  size_t withSeparator = plat::Utf16Length(full) + (full.back() == L'\\' ? 0 : 1);
  if (!longForm && withSeparator > MAX_PATH - 1) return plat::Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  std::string linux;
  if (!plat::MapPath(full, linux)) return FALSE;
  struct stat st;
  if (stat(linux.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      std::string parent = linux.substr(0, linux.rfind('/'));
      struct stat pst;
      bool parentThere = parent.empty() || (stat(parent.c_str(), &pst) == 0 && S_ISDIR(pst.st_mode));
      return plat::Fail(parentThere ? DWORD(ERROR_FILE_NOT_FOUND) : DWORD(ERROR_PATH_NOT_FOUND), FALSE);
    }
    plat::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) return plat::Fail(ERROR_DIRECTORY, FALSE);
  if (access(linux.c_str(), X_OK) != 0) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  // Kept as given, without a final backslash except at a drive's root.
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  std::lock_guard<std::mutex> guard(g_cwdLock);
  if (g_cwd)
    *g_cwd = full;
  else
    g_cwd = new std::wstring(full);
  return TRUE;
}

}  // extern "C"
