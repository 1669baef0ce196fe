// Version numbers: packed 64-bit versions (16 bits per field, major
// highest), their text forms, the version record, ranges, operating-system
// versions and the display names of Windows versions.
//
// A field above 65535 is clamped to 65535 when a text is parsed or an
// operating-system version is packed, so it never spills into the next
// higher field. Parsing stops at the first field that does not start with a
// decimal digit ("-1" is no number); the fields from there on are 0.
#pragma once

#include <cstddef>
#include <string>

#include "windows.h"

// The dotted text "%u.%u.%u.%u" packed; missing fields are 0, a null or
// empty text gives 0.
ULONGLONG ParseVersionString(const wchar_t* text);

// A packed version and how many of its fields its text shows.
struct PackedVersionRecord {
  ULONGLONG packed = 0;
  int fieldCount = 4;
};

// The first `fieldCount` fields (above 4 taken as 4, below 1 as 1) as
// "%u[.%u[.%u[.%u]]]" into the buffer, cut to fit; returns the buffer.
wchar_t* FormatVersionString(ULONGLONG packed, int fieldCount, wchar_t* buffer, size_t bufferSize);
wchar_t* FormatVersionString(const PackedVersionRecord& record, wchar_t* buffer, size_t bufferSize);

namespace OstraToolbox {

ULONGLONG ParseVersionString(const wchar_t* text);

// "%u.%u.%u" when asked to drop a zero fourth field, else all four fields.
std::wstring FormatVersionNumber(ULONGLONG packed, bool dropZeroRevision);

// major × 100 + minor × 10 + fix, minor and fix capped at 9.
int MakeVersionCode(int major, int minor, int fix);

// Flags of VersionNumber::IsInRange.
enum : DWORD { kVersionRangeMinInclusive = 0x100, kVersionRangeMaxInclusive = 0x200 };

class VersionNumber {
 public:
  static constexpr size_t kMaxTextLength = 49;

  VersionNumber() { Clear(); }
  explicit VersionNumber(const wchar_t* text) { Set(text); }

  void Clear();
  // Keeps at most 49 characters of the text and parses them.
  void Set(const wchar_t* text);
  VersionNumber& operator=(const wchar_t* text) {
    Set(text);
    return *this;
  }
  // The fixed file version of the file's version resource; the text stays.
  // False (packed 0, last error set) when the file has none.
  bool SetFromFile(const wchar_t* file);

  // 0 when either value is 0 ("no version") or both are equal; -1 when this
  // one is lower, 1 when higher.
  int Compare(const VersionNumber& other) const { return Compare(other.m_packed); }
  int Compare(const wchar_t* text) const { return Compare(::ParseVersionString(text)); }
  int Compare(ULONGLONG other) const;
  bool IsAtLeast(const VersionNumber& other) const { return Compare(other) >= 0; }
  bool IsAtLeast(const wchar_t* text) const { return Compare(text) >= 0; }
  // Both bounds 0 admit everything; a maximum of 0 means no upper bound.
  bool IsInRange(const wchar_t* minimum, const wchar_t* maximum, DWORD flags) const;

  const wchar_t* GetText() const { return m_text; }
  ULONGLONG GetPacked() const { return m_packed; }
  void SetPacked(ULONGLONG packed) { m_packed = packed; }

 private:
  wchar_t m_text[kMaxTextLength + 1];
  ULONGLONG m_packed;
};

// first = major × 2^32 + minor; second = build × 2^32 + spMajor × 65536 +
// spMinor (service-pack fields clamped to 65535).
void PackOsVersion(DWORD major, DWORD minor, DWORD build, DWORD spMajor, DWORD spMinor, ULONGLONG* first,
                   ULONGLONG* second);
// "major,minor,build,spmajor,spminor" (blank-trimmed fields, missing ones 0).
void ParseOsVersionString(const wchar_t* text, ULONGLONG* first, ULONGLONG* second);
// The display name of "major,minor,build,spmajor,spminor" in the language
// (English when that language has none); empty when the version has none.
std::wstring GetWindowsDisplayName(const wchar_t* text, WORD language);

}  // namespace OstraToolbox
