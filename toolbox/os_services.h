// Small operating-system services: the Windows version and WOW64 tests, the
// administrator and elevation tests, token privileges and shutdown, the
// compatibility-assistant value, log timestamps and the install-order
// categories.
#pragma once

#include "windows.h"

namespace OstraToolbox {

// major × 100 + minor on the NT platform (Vista 600, Windows 7 601), else 0;
// computed once.
int GetWindowsVersion();
// Whether the process runs under WOW64; computed once, false when unknown.
bool IsWow64();

// Whether the caller's token holds the Administrators group enabled for
// access. A group that User Account Control left for deny only does not
// count: a non-elevated administrator can't use the right.
bool IsUserAdmin();
bool IsProcessElevated();
// False also when the token does not hold the privilege (error 1300).
bool SetPrivilege(HANDLE token, const wchar_t* privilege, bool enable);
// Enables the shutdown privilege and asks Windows to act on the
// ExitWindowsEx flags. A failure raises -12; it is caught and answered false
// unless `rethrow` asks for the exception.
bool ShutdownSystem(UINT flags, bool rethrow);

// Mode 0 (Windows 7 and later) or 1 (Vista and later) keeps the Program
// Compatibility Assistant quiet about this program; silent on failure.
void SetCompatibilityAssistantFlag(int mode);

// Dispatches the calling thread's messages until the handle is signalled
// (or the wait fails).
void PumpMessagesUntilSignaled(HANDLE handle);

// The local time as 24 characters, "Www Mmm dd hh:mm:ss yyyy", in a
// per-thread buffer that the next call on the thread overwrites.
const wchar_t* GetCurrentTimeString();

// The rank of an install-order category (case-insensitive); 7, the default
// category, for any other name.
int GetProductOrderCategory(const wchar_t* category);
// The number of a product category (case-insensitive), 0 when it is none.
int GetProductCategoryRank(const wchar_t* category);
bool IsProductCategory(const wchar_t* category);

}  // namespace OstraToolbox
