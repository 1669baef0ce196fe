// Conversions between the wide text of the installer (UTF-32 wchar_t on
// Linux), UTF-16 (what Windows stores) and UTF-8 (Linux's edges).
// Invalid input is replaced with U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string ToUtf8(std::wstring_view text);
// Appends one character in UTF-8; a surrogate or a value beyond U+10FFFF
// becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
std::wstring FromUtf8(std::string_view text);
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
// UTF-16LE bytes (no byte-order mark) and back; an odd trailing byte is dropped.
std::string ToUtf16LeBytes(std::wstring_view text);
std::wstring FromUtf16LeBytes(std::string_view bytes);
// Number of UTF-16 code units the text takes.
size_t Utf16Length(std::wstring_view text);

}  // namespace plat
