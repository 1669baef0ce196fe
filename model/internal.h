// Helpers the package model's sources share.
#pragma once

#include <initializer_list>
#include <string>

#include "msi/msi_object.h"

namespace model {

// A record of string parameters, one field each.
MsiSmartPtr<MsiRecord> Parameters(std::initializer_list<std::wstring> values);
inline MsiSmartPtr<MsiRecord> Parameter(const std::wstring& value) { return Parameters({value}); }
// Application log levels.
constexpr unsigned kLogInfo = 16;
constexpr unsigned kLogError = 2;
// One line of the application log (the line end is added).
void LogLine(unsigned level, const std::wstring& text);
// "***Progress Info*** <what> <method> for <name>. <time>"
void ProgressLine(const wchar_t* what, const wchar_t* method, const std::wstring& name);

}  // namespace model

#include <set>

#include "windows.h"

namespace model {

// v within [minimum, maximum], each bound inclusive or strict.
inline bool InVersionRange(ULONGLONG v, ULONGLONG minimum, ULONGLONG maximum, bool minimumInclusive,
                           bool maximumInclusive) {
  return (minimumInclusive ? v >= minimum : v > minimum) && (maximumInclusive ? v <= maximum : v < maximum);
}

// The decimal language ids of a list cut at any of the separators.
std::set<LANGID> ParseLanguageList(const std::wstring& text, const wchar_t* separators);

}  // namespace model
