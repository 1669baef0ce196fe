// What the resource functions share inside the area.
#pragma once

#include <span>
#include <string>

#include "plat/res.h"

namespace plat::resources {

// The resource data of a module (null: the program), or empty.
std::span<const uint8_t> ModuleData(HMODULE module);
// The resource data of a module file given by its Windows path: a .res file,
// the program's own file, or a module loaded as a data file. Sets the last
// error and returns false when there is none.
bool FileResourceData(LPCWSTR fileName, std::vector<uint8_t>& data);
// The string of a string table in a module, by the neutral language request
// or the language given.
bool LoadTableString(HMODULE module, UINT id, WORD language, std::wstring& text);

}  // namespace plat::resources
