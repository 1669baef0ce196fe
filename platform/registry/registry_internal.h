// Shared inside the registry area.
#pragma once

#include <string>
#include <string_view>

namespace plat::reg {

// %NAME% expansion from the process environment (REG_EXPAND_SZ reads).
std::wstring ExpandFromEnvironment(std::wstring_view text);

}  // namespace plat::reg
