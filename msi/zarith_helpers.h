// Text helpers on Zarith strings used by the MSI access layer. Positions and
// counts are in characters; -1 means not found, or to the end.
#pragma once

#include "toolbox/zarith_string.h"

namespace ZarithText {

inline bool IsEmpty(const IZarithStringW& s) { return s.length() == 0; }
// Appends another whole string.
inline int Append(IZarithStringW& s, const IZarithStringW& other) { return s.append(other); }
bool Equals(const IZarithStringW& s, const wchar_t* text);
// Keeps count characters from start (count -1: to the end), in place.
void Keep(IZarithStringW& s, int start, int count);
// The first occurrence of text at or after start, or -1.
int Find(const IZarithStringW& s, const wchar_t* text, int start = 0);
// The last occurrence of text, searching backwards from the end less skip
// characters, or -1.
int ReverseFind(const IZarithStringW& s, const wchar_t* text, int skip = 0);
int ReverseFind(const IZarithStringW& s, wchar_t ch, int skip = 0);
// Replaces count characters at pos by text; returns the new length.
int ReplaceAt(IZarithStringW& s, int pos, int count, const wchar_t* text);
// Replaces every occurrence, left to right, going on after each inserted
// text; returns the number of replacements.
int ReplaceAll(IZarithStringW& s, const wchar_t* from, const wchar_t* to);
// Appends printf-style text, growing by the string's capacity step.
int AppendFormat(IZarithStringW& s, const wchar_t* format, ...);

}  // namespace ZarithText
