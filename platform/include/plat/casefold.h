// Windows case folding: the simple per-character upper-casing the file system
// and the registry use to compare names, the same on every machine whatever
// its locale. Characters outside the Basic Multilingual Plane are unchanged.
#pragma once

#include <string>
#include <string_view>

namespace plat {

wchar_t UpcaseChar(wchar_t c);
wchar_t DowncaseChar(wchar_t c);
std::wstring Upcase(std::wstring_view text);

}  // namespace plat
