// FindFirstFileW and its kin, with Windows wildcard rules.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"

using namespace plat;
using namespace plat::files;

namespace {

// Pattern codes beyond any character. They follow the file system's DOS
// wildcards: kDosStar matches up to (not including) the name's last dot,
// kDosQm one character or nothing before a dot or the end, kDosDot a dot or
// nothing at the end of the name.
constexpr wchar_t kStar = static_cast<wchar_t>(0x110001);
constexpr wchar_t kDosStar = static_cast<wchar_t>(0x110002);
constexpr wchar_t kDosQm = static_cast<wchar_t>(0x110003);
constexpr wchar_t kDosDot = static_cast<wchar_t>(0x110004);

// The Win32 layer's translation of a pattern: '?' is always kDosQm, '*'
// before a '.' is kDosStar, and a '.' before '?' or '*' or at the end is
// kDosDot. So "*.*" matches names without a dot and "*." only those.
std::wstring CompilePattern(std::wstring_view pattern, bool& matchAll) {
  matchAll = pattern == L"*" || pattern == L"*.*";
  std::wstring out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    wchar_t c = pattern[i];
    wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == L'?' || c == L'>')
      out += kDosQm;
    else if (c == L'<' || (c == L'*' && next == L'.'))
      out += kDosStar;
    else if (c == L'*')
      out += kStar;
    else if (c == L'"' || (c == L'.' && (next == L'?' || next == L'*' || next == 0)))
      out += kDosDot;
    else
      out += c;
  }
  return out;
}

bool HasWildcards(std::wstring_view pattern) { return pattern.find_first_of(L"*?<>\"") != std::wstring_view::npos; }

bool Matches(const std::wstring& pat, std::wstring_view name, bool caseSensitive) {
  const size_t P = pat.size(), N = name.size();
  size_t lastDot = name.rfind(L'.');
  // row[n]: pat[p..] matches name[n..]; computed from the end of the pattern.
  std::vector<char> next(N + 1, 0), row(N + 1, 0);
  next[N] = 1;  // empty pattern matches only the empty rest
  for (size_t p = P; p-- > 0;) {
    wchar_t c = pat[p];
    for (size_t n = N + 1; n-- > 0;) {
      bool m = false;
      if (c == kStar) {
        m = next[n] || (n < N && row[n + 1]);
      } else if (c == kDosStar) {
        bool mayEat = n < N && (name[n] != L'.' || (lastDot != std::wstring_view::npos && lastDot > n));
        m = next[n] || (mayEat && row[n + 1]);
      } else if (c == kDosQm) {
        if (n == N || name[n] == L'.') {
          // Matches nothing; the rest of a run of kDosQm does the same.
          m = next[n];
        } else {
          m = next[n + 1];
        }
      } else if (c == kDosDot) {
        if (n == N)
          m = next[n];
        else
          m = name[n] == L'.' && next[n + 1];
      } else if (n < N) {
        bool same = caseSensitive ? c == name[n] : UpperChar(c) == UpperChar(name[n]);
        m = same && next[n + 1];
      }
      row[n] = m;
    }
    next.swap(row);
  }
  return next[0] != 0;
}

class FindObject : public KernelObject {
 public:
  ~FindObject() override {
    if (dir) closedir(dir);
  }
  ObjectKind Kind() const override { return ObjectKind::FindFile; }

  std::mutex lock;
  DIR* dir = nullptr;
  std::string folder;  // Linux folder being listed, with a trailing '/'
  std::wstring pattern;
  bool matchAll = false;
  bool caseSensitive = false;
  int dots = 0;  // "." and ".." still to give (2, 1, 0)
  bool single = false;
  bool singleGiven = false;
  WIN32_FIND_DATAW singleData{};
};

void Fill(WIN32_FIND_DATAW& data, const FileStat& st, DWORD attrs, std::wstring_view name) {
  data.dwFileAttributes = attrs;
  data.ftCreationTime = ToFileTime(st.btime);
  data.ftLastAccessTime = ToFileTime(st.atime);
  data.ftLastWriteTime = ToFileTime(st.mtime);
  data.nFileSizeHigh = static_cast<DWORD>(st.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(st.size & 0xFFFFFFFFu);
  data.dwReserved0 = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) ? IO_REPARSE_TAG_SYMLINK : 0;
  data.dwReserved1 = 0;
  size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
  wmemcpy(data.cFileName, name.data(), n);
  data.cFileName[n] = 0;
  data.cAlternateFileName[0] = 0;
}

// The next matching entry; false at the end.
bool NextEntry(FindObject& f, WIN32_FIND_DATAW& data) {
  if (f.single) {
    if (f.singleGiven) return false;
    f.singleGiven = true;
    data = f.singleData;
    return true;
  }
  while (f.dots > 0) {
    const wchar_t* name = f.dots == 2 ? L"." : L"..";
    --f.dots;
    if (!f.matchAll && !Matches(f.pattern, name, f.caseSensitive)) continue;
    FileStat st;
    std::string path = f.folder + (f.dots == 1 ? "." : "..");
    if (!StatEntry(AT_FDCWD, path.c_str(), st)) continue;
    Fill(data, st, AttributesOf(st, path.c_str()), name);
    return true;
  }
  if (!f.dir) return false;
  int dfd = dirfd(f.dir);
  while (dirent* e = readdir(f.dir)) {
    const char* raw = e->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    std::wstring name = FromUtf8(raw);
    if (name.size() >= MAX_PATH) continue;
    if (!f.matchAll && !Matches(f.pattern, name, f.caseSensitive)) continue;
    FileStat st;
    if (!StatEntry(dfd, raw, st)) continue;  // gone meanwhile
    std::string path = f.folder + raw;
    Fill(data, st, AttributesOf(st, path.c_str()), name);
    return true;
  }
  return false;
}

bool IsRootFolder(std::wstring_view dirPart) {
  std::wstring full;
  if (!FullWindowsPath(dirPart, full)) return false;
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.size() == 3 && full[1] == L':' && full[2] == L'\\') return true;
  if (full.size() == 2 && full[1] == L':') return true;
  if (full.rfind(L"\\\\?\\", 0) == 0) full = full.substr(4);
  if (full.size() == 3 && full[1] == L':') return true;
  if (full.rfind(L"\\\\", 0) == 0) {
    // \\server\share with nothing after it.
    size_t server = full.find(L'\\', 2);
    if (server == std::wstring::npos) return true;
    size_t share = full.find(L'\\', server + 1);
    return share == std::wstring::npos || share + 1 == full.size();
  }
  return false;
}

}  // namespace

extern "C" HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                                          FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter,
                                          DWORD dwAdditionalFlags) {
  if (!lpFileName || !lpFindFileData || lpSearchFilter) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic)
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  // Limiting to folders is a hint that file systems may ignore; so do we.
  if (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories)
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  size_t length = wcsnlen(lpFileName, 32768);
  if (length == 0) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  if (length > 32767) return Fail(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
  std::wstring_view name(lpFileName, length);
  auto* out = static_cast<WIN32_FIND_DATAW*>(lpFindFileData);

  // The pattern is the last element as written: path normalisation would
  // drop the trailing dot of "*.".
  size_t split = name.find_last_of(L"\\/");
  if (split == std::wstring_view::npos && length >= 2 && name[1] == L':') split = 1;
  std::wstring dirPart = split == std::wstring_view::npos ? L"." : std::wstring(name.substr(0, split + 1));
  std::wstring_view pattern = split == std::wstring_view::npos ? name : name.substr(split + 1);
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

  auto find = std::make_shared<FindObject>();
  find->caseSensitive = (dwAdditionalFlags & FIND_FIRST_EX_CASE_SENSITIVE) != 0;
  if (!HasWildcards(pattern)) {
    std::string path;
    if (!MapFilePath(lpFileName, path)) return INVALID_HANDLE_VALUE;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    FileStat st;
    if (!StatEntry(AT_FDCWD, path.c_str(), st)) {
      SetPathError(errno, path);
      return INVALID_HANDLE_VALUE;
    }
    size_t slash = path.rfind('/');
    std::wstring onDisk = FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    find->single = true;
    Fill(find->singleData, st, AttributesOf(st, path.c_str()), onDisk);
  } else {
    std::string folder;
    if (!MapFilePath(dirPart.c_str(), folder)) return INVALID_HANDLE_VALUE;
    if (folder.empty() || folder.back() != '/') folder += '/';
    find->dir = opendir(folder.c_str());
    if (!find->dir) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
      SetLastErrorFromErrno(err);
      return INVALID_HANDLE_VALUE;
    }
    find->folder = folder;
    find->pattern = CompilePattern(pattern, find->matchAll);
    find->dots = IsRootFolder(dirPart) ? 0 : 2;
  }
  if (!NextEntry(*find, *out)) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  HANDLE h = InsertHandle(find);
  ::SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr, 0);
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = LookupHandleAs<FindObject>(hFindFile);
  if (!find) return FALSE;
  if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(find->lock);
  if (!NextEntry(*find, *lpFindFileData)) return Fail(ERROR_NO_MORE_FILES, FALSE);
  return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!LookupHandleAs<FindObject>(hFindFile)) return FALSE;
  return CloseHandle(hFindFile);
}
