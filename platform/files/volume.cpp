// Temporary files, volumes, drives and the system folders.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/pathmap.h"
#include "win/core.h"
#include "win/env.h"

using namespace plat;
using namespace plat::files;

namespace {

// Copies a result for the functions that answer the length without the
// terminator, or the size needed with it when the buffer is too small.
template <typename N>
N CopyOut(const std::wstring& text, LPWSTR buffer, N size) {
  if (!buffer || size <= text.size()) return static_cast<N>(text.size() + 1);
  wmemcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return static_cast<N>(text.size());
}

std::wstring SystemDirectory() { return WindowsDirectory() + L"\\System32"; }

// The volume of a full Windows path.
struct Volume {
  std::wstring root;  // "C:\" or "\\server\share\"
  const DriveInfo* drive = nullptr;
  const ShareInfo* share = nullptr;
};

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

const DriveInfo* FindDrive(wchar_t letter) {
  letter = UpperChar(letter);
  for (const auto& d : Machine().drives)
    if (UpperChar(d.letter) == letter) return &d;
  return nullptr;
}

const ShareInfo* FindShare(std::wstring_view server, std::wstring_view share) {
  for (const auto& s : Machine().shares)
    if (EqualNoCase(s.server, server) && EqualNoCase(s.share, share)) return &s;
  return nullptr;
}

// Splits a full path into its volume root and the rest ("" at the root).
bool SplitVolume(std::wstring path, Volume& v, std::wstring& rest) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
    path = path.substr(4);
  if (path.size() >= 2 && path[1] == L':') {
    wchar_t letter = UpperChar(path[0]);
    if (letter < L'A' || letter > L'Z') return false;
    v.root = std::wstring(1, letter) + L":\\";
    v.drive = FindDrive(letter);
    rest = path.size() > 3 ? path.substr(3) : L"";
    return true;
  }
  if (path.rfind(L"\\\\", 0) == 0) {
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return false;
    size_t share = path.find(L'\\', server + 1);
    std::wstring shareName = path.substr(server + 1, share == std::wstring::npos ? std::wstring::npos : share - server - 1);
    if (shareName.empty()) return false;
    v.root = path.substr(0, server + 1) + shareName + L"\\";
    v.share = FindShare(path.substr(2, server - 2), shareName);
    rest = share == std::wstring::npos ? L"" : path.substr(share + 1);
    return true;
  }
  return false;
}

bool CurrentFolder(std::wstring& full) { return FullWindowsPath(L".", full); }

// Free and total bytes of a folder: the machine's values where set, else
// the Linux file system's.
bool SpaceOf(LPCWSTR folder, uint64_t& freeToCaller, uint64_t& total, uint64_t& totalFree) {
  std::wstring full;
  if (folder ? !FullWindowsPath(folder, full) : !CurrentFolder(full)) return false;
  Volume v;
  std::wstring rest;
  if (!SplitVolume(full, v, rest)) return Fail(ERROR_INVALID_NAME, false);
  if (!v.drive && !v.share) return Fail(ERROR_PATH_NOT_FOUND, false);
  std::string linux;
  if (!MapPath(full, linux)) return false;
  struct statvfs sv;
  if (statvfs(linux.c_str(), &sv) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND, false);
    SetLastErrorFromErrno(errno);
    return false;
  }
  freeToCaller = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  totalFree = static_cast<uint64_t>(sv.f_bfree) * sv.f_frsize;
  total = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
  if (v.drive) {
    if (v.drive->freeBytes >= 0) freeToCaller = totalFree = static_cast<uint64_t>(v.drive->freeBytes);
    if (v.drive->totalBytes >= 0) total = static_cast<uint64_t>(v.drive->totalBytes);
  }
  return true;
}

DWORD FileSystemFlags(const std::wstring& fs) {
  std::wstring u;
  for (wchar_t c : fs) u += UpperChar(c);
  if (u == L"NTFS")
    return FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS |
           FILE_FILE_COMPRESSION | FILE_VOLUME_QUOTAS | FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS |
           FILE_SUPPORTS_OBJECT_IDS | FILE_SUPPORTS_ENCRYPTION | FILE_NAMED_STREAMS;
  if (u == L"CDFS" || u == L"UDF") return FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_READ_ONLY_VOLUME;
  return FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
}

bool CopyField(const std::wstring& text, LPWSTR buffer, DWORD size) {
  if (!buffer) return true;
  if (size <= text.size()) return Fail(ERROR_BAD_LENGTH, false);
  wmemcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

std::wstring Hex(UINT v) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v);
  return out;
}

}  // namespace

extern "C" DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::wstring value;
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1) continue;
    std::wstring v(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, v.data(), n);
    if (got == 0 || got >= n) continue;
    v.resize(got);
    value = v;
    break;
  }
  if (value.empty()) value = WindowsDirectory();
  std::wstring full;
  if (FullWindowsPath(value, full)) value = full;
  if (value.back() != L'\\') value += L'\\';
  ::SetLastError(ERROR_SUCCESS);
  return CopyOut<DWORD>(value, lpBuffer, nBufferLength);
}

extern "C" UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                        LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  size_t length = wcsnlen(lpPathName, MAX_PATH);
  if (length > MAX_PATH - 14) return Fail(ERROR_BUFFER_OVERFLOW, 0u);
  std::wstring base(lpPathName, length);
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  if (lpPrefixString) base.append(lpPrefixString, wcsnlen(lpPrefixString, 3));
  auto nameFor = [&](UINT u) { return base + Hex(u) + L".tmp"; };
  uUnique &= 0xFFFF;
  if (uUnique != 0) {
    std::wstring name = nameFor(uUnique);
    wmemcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return uUnique;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  UINT start = static_cast<UINT>((now.tv_nsec / 1000) ^ now.tv_sec ^ (getpid() << 4)) & 0xFFFF;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    UINT u = (start + i) % 0xFFFF + 1;
    std::wstring name = nameFor(u);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      wmemcpy(lpTempFileName, name.c_str(), name.size() + 1);
      ::SetLastError(ERROR_SUCCESS);
      return u;
    }
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) continue;
    if (err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND) err = ERROR_DIRECTORY;
    return Fail(err, 0u);
  }
  return Fail(ERROR_FILE_EXISTS, 0u);
}

extern "C" BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                           PULARGE_INTEGER lpTotalNumberOfBytes,
                                           PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (!SpaceOf(lpDirectoryName, freeToCaller, total, totalFree)) return FALSE;
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = freeToCaller;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = total;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = totalFree;
  return TRUE;
}

// Clusters of 4096 bytes (8 sectors of 512), counts capped at 32 bits.
extern "C" BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster,
                                         LPDWORD lpBytesPerSector, LPDWORD lpNumberOfFreeClusters,
                                         LPDWORD lpTotalNumberOfClusters) {
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (!SpaceOf(lpRootPathName, freeToCaller, total, totalFree)) return FALSE;
  constexpr uint64_t kCluster = 4096;
  auto clusters = [](uint64_t bytes) { return static_cast<DWORD>(std::min<uint64_t>(bytes / kCluster, 0xFFFFFFFFu)); };
  if (lpSectorsPerCluster) *lpSectorsPerCluster = 8;
  if (lpBytesPerSector) *lpBytesPerSector = 512;
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = clusters(freeToCaller);
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = clusters(total);
  return TRUE;
}

extern "C" UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName) {
  std::wstring full;
  if (lpRootPathName) {
    size_t n = wcsnlen(lpRootPathName, 32768);
    if (n == 0 || n > 32767) return DRIVE_NO_ROOT_DIR;
    full.assign(lpRootPathName, n);
    // "C:" names the root, not the drive's current folder.
    if (full.size() == 2 && full[1] == L':') full += L'\\';
    std::wstring made;
    if (!FullWindowsPath(full, made)) return DRIVE_NO_ROOT_DIR;
    full = made;
  } else if (!CurrentFolder(full)) {
    return DRIVE_NO_ROOT_DIR;
  }
  Volume v;
  std::wstring rest;
  if (!SplitVolume(full, v, rest)) return DRIVE_NO_ROOT_DIR;
  while (!rest.empty() && rest.back() == L'\\') rest.pop_back();
  if (!rest.empty() && lpRootPathName) return DRIVE_NO_ROOT_DIR;
  if (v.drive) return v.drive->type;
  if (v.share) return DRIVE_REMOTE;
  return DRIVE_NO_ROOT_DIR;
}

extern "C" BOOL WINAPI GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer,
                                             DWORD nVolumeNameSize, LPDWORD lpVolumeSerialNumber,
                                             LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                                             LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  std::wstring given;
  if (lpRootPathName) {
    size_t n = wcsnlen(lpRootPathName, 32768);
    if (n == 0 || n > 32767) return Fail(ERROR_INVALID_NAME, FALSE);
    given.assign(lpRootPathName, n);
    // The root must be written with its final backslash.
    if (given.back() != L'\\' && given.back() != L'/') return Fail(ERROR_INVALID_NAME, FALSE);
  } else {
    std::wstring current;
    if (!CurrentFolder(current)) return FALSE;
    Volume cv;
    std::wstring ignored;
    if (!SplitVolume(current, cv, ignored)) return Fail(ERROR_INVALID_NAME, FALSE);
    given = cv.root;
  }
  std::wstring full;
  if (!FullWindowsPath(given, full)) return FALSE;
  Volume v;
  std::wstring rest;
  if (!SplitVolume(full, v, rest)) return Fail(ERROR_INVALID_NAME, FALSE);
  while (!rest.empty() && rest.back() == L'\\') rest.pop_back();
  if (!rest.empty()) return Fail(ERROR_DIR_NOT_ROOT, FALSE);
  std::wstring label, fileSystem = L"NTFS";
  DWORD serial = 0;
  std::string folder;
  if (v.drive) {
    label = v.drive->label;
    serial = v.drive->serial;
    fileSystem = v.drive->fileSystem;
    folder = v.drive->folder;
  } else if (v.share) {
    folder = v.share->folder;
    for (wchar_t c : v.root) serial = serial * 31 + static_cast<DWORD>(UpperChar(c));
  } else {
    return Fail(v.root.size() == 3 ? ERROR_PATH_NOT_FOUND : ERROR_BAD_NETPATH, FALSE);
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_NOT_READY, FALSE);
  if (!CopyField(label, lpVolumeNameBuffer, nVolumeNameSize)) return FALSE;
  if (!CopyField(fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize)) return FALSE;
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = serial;
  if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
  if (lpFileSystemFlags) *lpFileSystemFlags = FileSystemFlags(fileSystem);
  return TRUE;
}

extern "C" BOOL WINAPI GetVolumePathNameW(LPCWSTR lpszFileName, LPWSTR lpszVolumePathName, DWORD cchBufferLength) {
  if (!lpszFileName || !lpszVolumePathName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  size_t n = wcsnlen(lpszFileName, 32768);
  if (n == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (n > 32767) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  std::wstring full;
  if (!FullWindowsPath(std::wstring_view(lpszFileName, n), full)) return FALSE;
  Volume v;
  std::wstring rest;
  if (!SplitVolume(full, v, rest)) return Fail(ERROR_INVALID_NAME, FALSE);
  if (cchBufferLength <= v.root.size()) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  wmemcpy(lpszVolumePathName, v.root.c_str(), v.root.size() + 1);
  return TRUE;
}

extern "C" DWORD WINAPI GetLogicalDrives() {
  DWORD mask = 0;
  for (const auto& d : Machine().drives) {
    wchar_t letter = UpperChar(d.letter);
    if (letter >= L'A' && letter <= L'Z') mask |= 1u << (letter - L'A');
  }
  ::SetLastError(ERROR_SUCCESS);
  return mask;
}

extern "C" DWORD WINAPI GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
  DWORD mask = GetLogicalDrives();
  std::wstring text;
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) {
      text += static_cast<wchar_t>(L'A' + i);
      text += L":\\";
      text += L'\0';
    }
  if (!lpBuffer || nBufferLength < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  wmemcpy(lpBuffer, text.data(), text.size());
  lpBuffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

extern "C" UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOut<UINT>(WindowsDirectory(), lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOut<UINT>(WindowsDirectory(), lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOut<UINT>(SystemDirectory(), lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize) {
  if (!Machine().is64Bit) return Fail(ERROR_CALL_NOT_IMPLEMENTED, 0u);
  return CopyOut<UINT>(WindowsDirectory() + L"\\SysWOW64", lpBuffer, uSize);
}
