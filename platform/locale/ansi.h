// Conversions between wide text and a named ANSI code page, for the narrow
// forms of the locale, resource and message functions.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace plat::ansi {

// The machine's ANSI code page for CP_ACP (0), its OEM code page for
// CP_OEMCP (1), else the code page given.
UINT Resolve(UINT codePage);
// Unconvertible characters become '?' (or U+FFFD when widening).
std::string FromWide(std::wstring_view text, UINT codePage);
std::wstring ToWide(std::string_view text, UINT codePage);

}  // namespace plat::ansi
