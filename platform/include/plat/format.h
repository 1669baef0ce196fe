// The formatting engine behind the Windows run-time's printf family, for the
// class library's string formatting as well. Directives have their Windows
// meaning (see win/crt.h).
#pragma once

#include <cstdarg>
#include <string>

namespace plat {

// Formats into out (replacing its contents) and returns the number of
// characters, or -1 for a bad format (out is then empty and errno EINVAL) or
// a wide character a narrow text can't hold (errno EILSEQ). args is consumed:
// va_copy it first to use it again.
int FormatW(std::wstring& out, const wchar_t* format, va_list args);
int FormatA(std::string& out, const char* format, va_list args);

}  // namespace plat
