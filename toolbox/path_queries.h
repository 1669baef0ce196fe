// Free path helpers over plain buffers and strings, beside the strict path's
// own queries (declared with StrictPath).
#pragma once

#include <string>

#include "toolbox/strict_path.h"

namespace OstraToolbox {

// Cuts the text in place to what follows its last backslash (or colon).
void StripToFileName(wchar_t* buffer);
// Replaces the text in place by its last element's extension (empty without).
void StripToExtension(wchar_t* buffer);
// Escapes a path in place for use in a URL; `buffer` holds 260 characters and
// a result that would not fit raises instead.
void UrlEscapeFunc(wchar_t* buffer);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
bool IsGuidString(const wchar_t* text);
// The file system of a volume ("NTFS"); empty when it cannot be read.
std::wstring GetFileSystemName(const wchar_t* rootPath);
// The product folder of a development tree, from the running program's
// file; empty when there is none. Nothing that ships relies on it.
void GetZeqifDirectory(StrictPath& out);
// Removes from the end every character of `characters` (null: " \t\r\n").
void TrimRight(std::wstring& text, const wchar_t* characters = nullptr);
void AppendBackslash(std::wstring& text);

}  // namespace OstraToolbox
