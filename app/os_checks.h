// The machine's checks that run outside the application object: before the
// class library starts, and the version comparison of the configured limits.
#pragma once

#include "windows.h"

// The system offers the functions the program binds late; otherwise the
// minimum-requirements message is shown and the answer is false.
bool CheckMinimumOS();
// A limit "major,minor,build,spMajor,spMinor" against the running version:
// as a minimum, true when the running one is at least the limit; as a
// maximum, when it is at most the limit.
bool CompareOSVersion(const wchar_t* limit, const OSVERSIONINFOEXW& running, bool asMinimum);
// False, after a message box listing them, when a product key of the
// maker's holds a version-named subkey whose name length is a multiple of 8
// (a length a known fault of the installer engine mishandles); true when
// there is none or the machine-wide setting turns the check off.
bool CheckVersionKeyLengths();
