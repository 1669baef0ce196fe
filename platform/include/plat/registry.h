// The registry's own interface for tools and tests: .reg import and export,
// and hooks that make keys unreachable or writes fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/registry.h"

namespace plat {

// Imports a .reg file ("Windows Registry Editor Version 5.00" in UTF-16LE or
// UTF-8, or "REGEDIT4"). The path is a Windows path or a Linux one. Key paths
// in the file are real paths: no 32-bit redirection applies. The whole file
// is applied in one transaction: a malformed or truncated file applies
// nothing. On failure returns false, sets the last error (ERROR_BADDB for a
// file that is not a registry file, ERROR_INVALID_DATA for a malformed line,
// or the store's error) and describes it in *error when given.
bool ImportRegFile(const std::wstring& windowsOrLinuxPath, std::wstring* error = nullptr);
bool ImportRegText(const std::wstring& text, std::wstring* error = nullptr);
// The key root\subkey and everything below it in the .reg text form (version
// 5.00, without the byte-order mark; ExportRegFile writes UTF-16LE with one).
// Empty when the key does not exist (last error ERROR_FILE_NOT_FOUND).
std::wstring ExportRegText(HKEY root, const std::wstring& subkey);
bool ExportRegFile(HKEY root, const std::wstring& subkey, const std::string& linuxPath);

// A number that changes whenever what the registry holds may have changed
// since it was last taken, on any thread: a commit by this process or
// another, a key denied or the hooks cleared, the store opened for another
// machine folder. A reader may keep what it read while the number stays.
// Costs one read transaction.
uint64_t RegistryChangeCount();

// One value as RegEnumValueW hands it over (text in WCHARs).
struct RegValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
};
// Every value of root\subkey in enumeration order, read in one transaction
// (in place of an enumeration by index, a transaction per value). `view` is
// 0, KEY_WOW64_64KEY or KEY_WOW64_32KEY. Fails as RegOpenKeyExW would.
LSTATUS ReadRegValues(HKEY root, const std::wstring& subkey, REGSAM view, std::vector<RegValue>* values);

// Name of the current user's key under HKEY_USERS (what HKEY_CURRENT_USER is).
const std::wstring& CurrentUserSid();

// Test hooks (this process only). A denied key, and every key below it,
// cannot be opened or created: ERROR_ACCESS_DENIED. The path is a real path
// under the root (no 32-bit redirection).
void DenyRegistryKey(HKEY root, const std::wstring& subkey);
// The next `count` writes (set or delete of a value, creation or deletion of
// a key) fail with `code`.
void FailRegistryWrites(DWORD count, DWORD code = ERROR_WRITE_FAULT);
// Every write to root\subkey or below fails with `code`.
void FailRegistryWritesUnder(HKEY root, const std::wstring& subkey, DWORD code = ERROR_WRITE_FAULT);
void ClearRegistryHooks();

}  // namespace plat
