// Windows paths onto the machine folder.
//
// Above the platform layer paths stay Windows paths; the layer maps them at
// the last moment: drive letters to their folders (C: is drive_c, Z: is the
// Linux root), UNC roots to their shares, \\?\ prefixes, . and .., trailing
// dots and spaces, and each existing element looked up case-insensitively
// (an exact match costs no directory listing; where two Linux names differ
// only in case the exact one wins). Elements that don't exist yet keep the
// case they were given.
//
// The rules in detail:
// - A path in Linux form (one '/' first) is a Linux path: it is reached
//   through the drive or share whose folder holds it, else through Z:.
//   "//server/share" is a UNC path, as on Windows.
// - \\?\X:\... and \\?\UNC\server\share\... are taken as written: no
//   '/' separators, no dropping of dots and spaces, device names allowed as
//   file names; a . or .. element there is refused (ERROR_INVALID_NAME)
//   rather than resolved. \\.\ device paths are refused (ERROR_INVALID_NAME).
// - Long paths are off, as on a default Windows 10: a full path of more than
//   MAX_PATH - 1 (259) UTF-16 units fails with ERROR_FILENAME_EXCED_RANGE;
//   under \\?\ the limit is 32767. An element of more than 255 units fails
//   the same way.
// - An unknown share fails with ERROR_BAD_NETPATH (53), or ERROR_BAD_NET_NAME
//   (67) when the server has other shares; an unknown drive with
//   ERROR_PATH_NOT_FOUND.
// - Upper-casing for the comparison is Windows' simple case mapping, the
//   same for every locale.
// - The Linux path has no trailing slash.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace plat {

// Maps a Windows path (absolute, or relative to the current directory) to a
// Linux path. On failure returns false and sets the last error
// (ERROR_INVALID_NAME, ERROR_PATH_NOT_FOUND for an unknown drive,
// ERROR_BAD_NETPATH or ERROR_BAD_NET_NAME for an unknown share,
// ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_PARAMETER for null or empty).
bool MapPath(std::wstring_view windowsPath, std::string& linuxPath);
// MapPath without looking at the disk: every element in the case given. An
// open of what exists as written needs no more (an exact match wins); a
// caller that meets "not found" maps again with MapPath.
bool MapPathAsWritten(std::wstring_view windowsPath, std::string& linuxPath);
// MapPath for a name about to be created (usually absent): the same result,
// found from the folder's index of names without a look at the name itself.
bool MapPathForCreate(std::wstring_view windowsPath, std::string& linuxPath);
// The full Windows form of a path: made absolute against the current
// directory, separators turned into backslashes, . and .. resolved, trailing
// dots and spaces of elements dropped (GetFullPathNameW's rules: names are
// not checked, a device name as the last element gives \\.\NAME, \\?\ paths
// stay as they are).
bool FullWindowsPath(std::wstring_view windowsPath, std::wstring& fullPath);
// On 64-bit Windows a 32-bit process (as setup is) reaches the native
// System32 through C:\Windows\Sysnative: rewrites a full path there to
// System32 and answers true. System32 itself is not redirected to SysWOW64:
// the machine has one system folder, which both views share.
bool RedirectSysnative(std::wstring& fullPath);
// The Windows path of a Linux path: inside a drive's folder it is that drive
// (C:\...), anything else is under Z:.
std::wstring WindowsPathFromLinux(std::string_view linuxPath);
// Whether a path element contains a character Windows refuses in names
// (control characters, < > : " / \ | ? *) or is a reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension).
bool IsInvalidElement(std::wstring_view element);
bool IsDeviceName(std::wstring_view element);

}  // namespace plat
