// Path and text helpers on CStringW: the check of a destination folder
// typed by the user, volume roots, %NAME% expansion, backslash trimming and
// a few text tests.
#pragma once

#include "afx/cstring.h"
#include "windows.h"

// Returns when the folder is acceptable as a destination; else throws a
// WindowsError whose code says what failed and whose context is the
// message for the user. A null or empty path is accepted.
void ValidateInstallPath(const wchar_t* path);
// The volume root of the path, with a final backslash.
bool GetVolumePath(const wchar_t* path, CStringW& volume);
// Replaces %NAME% references by environment values; unknown ones stay.
void ExpandEnvironmentReferences(CStringW& text);
void AddTrailingBackslash(CStringW& text);
void RemoveTrailingBackslash(CStringW& text);
void RemoveLeadingBackslash(CStringW& text);
bool ContainsNoLowercase(const wchar_t* text);
// Every letter upper case; other characters don't count.
bool IsAllUppercase(const wchar_t* text);
// Position of the text after the last '.' (0 without one) when it holds a
// GUID as "%08X_%04X_%04X_%04X_%04X%08X" (either case); else -1.
int FindGuidSuffix(const wchar_t* name);
