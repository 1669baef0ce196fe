// Text conversions between UTF-16 strings and code-page strings, message
// templates, lines of a code-page file, and two small system queries.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

#include "toolbox/file_primitives.h"
#include "windows.h"

namespace OstraToolbox {

// Formats a FormatMessageW template (%1, %2 ... with optional !format!
// parts) from `argumentCount` variable arguments. A template that names an
// insert beyond the arguments given is refused. Returns the length, or the
// negated Windows error with an empty `out`.
int FormatMessageString(std::wstring& out, const wchar_t* tmpl, int argumentCount, va_list args);

namespace detail {

// One argument of a message template and what it is.
enum class InsertKind { Number, WideText, NarrowText };
struct InsertArgument {
  DWORD_PTR value;
  InsertKind kind;
};

template <typename T>
InsertArgument MakeInsertArgument(T value) {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, wchar_t*> || std::is_same_v<U, const wchar_t*>) {
    return {reinterpret_cast<DWORD_PTR>(value), InsertKind::WideText};
  } else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
    return {reinterpret_cast<DWORD_PTR>(value), InsertKind::NarrowText};
  } else {
    static_assert(std::is_integral_v<U> || std::is_enum_v<U>, "message inserts are numbers or C strings");
    return {static_cast<DWORD_PTR>(value), InsertKind::Number};
  }
}

// Formats with the arguments as an array, after checking that every insert
// the template names exists and has the kind its format reads.
int FormatMessageArray(std::wstring& out, const wchar_t* tmpl, const InsertArgument* args, int count);

}  // namespace detail

// The same with the arguments given directly: each insert of the template
// is checked against the argument it reads (count and kind), so a template
// from a resource module can't read what was never passed.
template <typename... Args>
int FormatMessageString(std::wstring& out, const wchar_t* tmpl, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::FormatMessageArray(out, tmpl, nullptr, 0);
  } else {
    const detail::InsertArgument array[] = {detail::MakeInsertArgument(args)...};
    return detail::FormatMessageArray(out, tmpl, array, static_cast<int>(sizeof...(Args)));
  }
}

// Conversions of the whole text; a null text gives the empty string. A
// refused conversion raises -12.
void WideToMultiByteString(const wchar_t* text, std::string& out, UINT codePage);
void MultiByteToWideString(const char* text, std::wstring& out, UINT codePage);

// The next line of the stream (opened untranslated) in the ANSI code page,
// without its "\r\n" or "\n". Returns false at the end of the stream, so an
// empty line is told apart. The line's bytes are converted as a whole, so a
// double-byte character is never split. A read error raises -13 with the C
// run-time's error; the part read so far stays in `line`.
bool ReadLine(ScopedFilePtr& file, std::wstring& line);

// The major version of Internet Explorer, 0 when unknown.
int GetIEVersion();
// The Windows Installer 4.5 update package that fits this Windows; `out`
// stays unchanged on a Windows that has none.
void GetWindowsInstaller45PackageName(std::wstring& out);

}  // namespace OstraToolbox
