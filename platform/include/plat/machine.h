// The machine folder: everything a Windows machine would hold.
//
// SETUP_MACHINE names the folder (default $XDG_DATA_HOME/setup-machine, or
// ~/.local/share/setup-machine). It is created with its standard layout on
// first use. machine.ini in it holds what Linux can't answer; a missing file
// or key means the default machine (Windows 10 x64, elevated administrator,
// en-US, code page 1252).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "win/types.h"

namespace plat {

struct DriveInfo {
  wchar_t letter = L'C';
  std::string folder;         // Linux folder the drive maps to
  UINT type = 3;              // DRIVE_FIXED; 2 removable, 4 remote, 5 cd-rom, 6 ram disk
  std::wstring label;         // volume label
  DWORD serial = 0;           // volume serial number
  std::wstring fileSystem = L"NTFS";
  int64_t freeBytes = -1;     // -1: the real free space of the folder's file system
  int64_t totalBytes = -1;    // -1: the real size
};

struct ShareInfo {
  std::wstring server;        // \\server\share, case-insensitive
  std::wstring share;
  std::string folder;         // Linux folder it maps to
};

struct MachineConfig {
  // [Windows]
  DWORD majorVersion = 10;
  DWORD minorVersion = 0;
  DWORD buildNumber = 19045;
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
  std::wstring csdVersion;    // "Service Pack 1" or empty
  BYTE productType = 1;       // 1 workstation, 2 domain controller, 3 server
  WORD suiteMask = 0x100;     // VER_SUITE_SINGLEUSERTS
  bool is64Bit = true;        // 64-bit Windows (setup is a 32-bit process on it)
  // [User]
  bool isAdmin = true;
  bool isElevated = true;
  std::wstring userName = L"User";
  std::wstring organization;
  std::wstring computerName = L"SETUP-PC";
  std::wstring domain = L"WORKGROUP";
  // [Locale]
  LCID userLocale = 1033;
  LCID systemLocale = 1033;
  LANGID userUiLanguage = 1033;
  LANGID systemUiLanguage = 1033;
  UINT ansiCodePage = 1252;
  UINT oemCodePage = 437;
  // [Session]
  bool remoteSession = false;   // terminal-services session
  bool connected = true;        // network connection state
  // [Drives] and [Shares]
  std::vector<DriveInfo> drives;  // C: (drive_c) and Z: (/) are always there
  std::vector<ShareInfo> shares;
  // Every key of machine.ini as read, by "section\key" in upper case, for
  // values the struct does not name.
  std::map<std::wstring, std::wstring> raw;
};

// Linux path of the machine folder, created on first use (no trailing slash).
const std::string& MachineRoot();
// The machine's configuration, read from machine.ini once.
const MachineConfig& Machine();
// A machine.ini value not named by MachineConfig ("" when absent).
std::wstring MachineValue(const std::wstring& section, const std::wstring& key,
                          const std::wstring& fallback = L"");
// Forgets the cached machine (its folder and machine.ini), so the next call
// reads SETUP_MACHINE and machine.ini again. For tests.
void ResetMachineState();
// Subscribers that cache machine-derived state register here to be told.
void OnMachineReset(void (*callback)());

}  // namespace plat
