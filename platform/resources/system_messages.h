// The system message table: Win32 and Windows Installer texts by code and
// primary language.
#pragma once

#include "win/types.h"

namespace plat::resources {

bool HasSystemMessageLanguage(WORD primaryLanguage);
// The message template of a code in a language, or null.
const wchar_t* SystemMessage(DWORD code, WORD primaryLanguage);

}  // namespace plat::resources
