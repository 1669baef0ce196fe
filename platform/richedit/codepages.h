// Code pages of the RTF reader and writer: a font's character set names
// the code page of its bytes; the platform's converters do the rest.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace plat::richedit {

// The code page of a font character set; DEFAULT_CHARSET and unknown sets
// take the document's. The symbol set's bytes are their own characters.
UINT CodePageOfCharset(BYTE charset, UINT documentCodePage);
// Appends bytes of a code page as UTF-16; bytes a page can't read (or a
// page that doesn't exist) come through as their Latin-1 characters.
void AppendDecoded(std::u16string& out, UINT codePage, std::string_view bytes);
// The bytes of one character in a code page that read back as it, or
// empty.
std::string EncodeExact(UINT codePage, char32_t c);
// Text in a code page, as WideCharToMultiByte gives it (characters the page
// lacks become its default character).
std::string Encode(UINT codePage, std::wstring_view text);
// The lead-byte table of a double-byte code page (all false otherwise).
const bool* LeadBytes(UINT codePage);

}  // namespace plat::richedit
