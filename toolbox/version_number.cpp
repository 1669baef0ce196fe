#include "toolbox/version_number.h"

#include <cwchar>
#include <exception>
#include <memory>
#include <new>

#include "logging/output.h"
#include "logging/string_block.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/module_handle.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Reads a decimal number at p (after blanks), clamped to `limit`; false when
// no digit starts there.
bool ReadNumber(const wchar_t*& p, ULONGLONG limit, ULONGLONG* value) {
  while (IsBlank(*p) || *p == L'\v' || *p == L'\f') ++p;
  if (*p < L'0' || *p > L'9') return false;
  ULONGLONG v = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    v = v * 10 + static_cast<ULONGLONG>(*p - L'0');
    if (v > limit) v = limit + 1;  // keeps the loop from overflowing
  }
  *value = v > limit ? limit : v;
  return true;
}

ULONGLONG PackText(const wchar_t* text) {
  if (!text || !*text) return 0;
  ULONGLONG packed = 0;
  const wchar_t* p = text;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (*p != L'.') break;
      ++p;
    }
    ULONGLONG value = 0;
    if (!ReadNumber(p, 0xFFFF, &value)) break;
    packed |= value << (48 - 16 * field);
  }
  return packed;
}

// One field of an operating-system version text: the part between commas,
// blank-trimmed, read as a decimal number (0 when it is none).
DWORD OsField(const wchar_t* begin, const wchar_t* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  ULONGLONG v = 0;
  for (; begin < end && *begin >= L'0' && *begin <= L'9'; ++begin) {
    v = v * 10 + static_cast<ULONGLONG>(*begin - L'0');
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
  }
  return static_cast<DWORD>(v);
}

void SplitOsVersion(const wchar_t* text, DWORD fields[5]) {
  for (int i = 0; i < 5; ++i) fields[i] = 0;
  if (!text) return;
  const wchar_t* p = text;
  for (int i = 0; i < 5; ++i) {
    const wchar_t* end = p;
    while (*end && *end != L',') ++end;
    fields[i] = OsField(p, end);
    if (!*end) break;
    p = end + 1;
  }
}

// The toolbox text of an id in a language; empty when it has none there.
std::wstring LoadDisplayText(UINT id, WORD language) {
  std::wstring text;
  try {
    bool found = false;
    OstraToolbox::LoadResourceString(OstraToolbox::GetCurrentModuleHandle(), id, text, language, true, &found);
    if (!found) text.clear();
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    text.clear();
  }
  return text;
}

}  // namespace

ULONGLONG ParseVersionString(const wchar_t* text) { return PackText(text); }

wchar_t* FormatVersionString(ULONGLONG packed, int fieldCount, wchar_t* buffer, size_t bufferSize) {
  if (!buffer || bufferSize == 0) return buffer;
  if (fieldCount > 4) fieldCount = 4;
  if (fieldCount < 1) fieldCount = 1;
  unsigned f[4];
  for (int i = 0; i < 4; ++i) f[i] = static_cast<unsigned>((packed >> (48 - 16 * i)) & 0xFFFF);
  wchar_t text[32];
  switch (fieldCount) {
    case 1:
      std::swprintf(text, 32, L"%u", f[0]);
      break;
    case 2:
      std::swprintf(text, 32, L"%u.%u", f[0], f[1]);
      break;
    case 3:
      std::swprintf(text, 32, L"%u.%u.%u", f[0], f[1], f[2]);
      break;
    default:
      std::swprintf(text, 32, L"%u.%u.%u.%u", f[0], f[1], f[2], f[3]);
      break;
  }
  size_t n = std::wcslen(text);
  if (n >= bufferSize) n = bufferSize - 1;
  std::wmemcpy(buffer, text, n);
  buffer[n] = L'\0';
  return buffer;
}

wchar_t* FormatVersionString(const PackedVersionRecord& record, wchar_t* buffer, size_t bufferSize) {
  return FormatVersionString(record.packed, record.fieldCount, buffer, bufferSize);
}

namespace OstraToolbox {

ULONGLONG ParseVersionString(const wchar_t* text) { return PackText(text); }

std::wstring FormatVersionNumber(ULONGLONG packed, bool dropZeroRevision) {
  wchar_t text[32];
  FormatVersionString(packed, dropZeroRevision && (packed & 0xFFFF) == 0 ? 3 : 4, text, 32);
  return text;
}

int MakeVersionCode(int major, int minor, int fix) {
  if (minor > 9) minor = 9;
  if (fix > 9) fix = 9;
  return major * 100 + minor * 10 + fix;
}

void VersionNumber::Clear() {
  m_text[0] = L'\0';
  m_packed = 0;
}

void VersionNumber::Set(const wchar_t* text) {
  Clear();
  if (!text || !*text) return;
  size_t n = 0;
  while (n < kMaxTextLength && text[n]) ++n;
  std::wmemcpy(m_text, text, n);
  m_text[n] = L'\0';
  m_packed = PackText(m_text);
}

bool VersionNumber::SetFromFile(const wchar_t* file) {
  m_packed = 0;
  if (!Bindings::GetFileVersionInfoSize.IsAvailable() || !Bindings::GetFileVersionInfo.IsAvailable() ||
      !Bindings::VerQueryValue.IsAvailable()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  DWORD handle = 0;
  DWORD size = Bindings::GetFileVersionInfoSize.As<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>()(file, &handle);
  if (size == 0) return false;
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!Bindings::GetFileVersionInfo.As<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>()(file, 0, size, data.get()))
    return false;
  void* block = nullptr;
  UINT length = 0;
  if (!Bindings::VerQueryValue.As<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>()(data.get(), L"\\", &block,
                                                                                     &length))
    return false;
  if (!block || length < sizeof(VS_FIXEDFILEINFO)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
  m_packed = (static_cast<ULONGLONG>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
  return true;
}

int VersionNumber::Compare(ULONGLONG other) const {
  if (m_packed == 0 || other == 0 || m_packed == other) return 0;
  return m_packed < other ? -1 : 1;
}

bool VersionNumber::IsInRange(const wchar_t* minimum, const wchar_t* maximum, DWORD flags) const {
  ULONGLONG low = ::ParseVersionString(minimum);
  ULONGLONG high = ::ParseVersionString(maximum);
  if (low == 0 && high == 0) return true;
  bool aboveLow = (flags & kVersionRangeMinInclusive) ? m_packed >= low : m_packed > low;
  if (high == 0) return aboveLow;
  bool belowHigh = (flags & kVersionRangeMaxInclusive) ? m_packed <= high : m_packed < high;
  return aboveLow && belowHigh;
}

void PackOsVersion(DWORD major, DWORD minor, DWORD build, DWORD spMajor, DWORD spMinor, ULONGLONG* first,
                   ULONGLONG* second) {
  ULONGLONG spHigh = spMajor > 0xFFFF ? 0xFFFF : spMajor;
  ULONGLONG spLow = spMinor > 0xFFFF ? 0xFFFF : spMinor;
  if (first) *first = (static_cast<ULONGLONG>(major) << 32) + minor;
  if (second) *second = (static_cast<ULONGLONG>(build) << 32) + (spHigh << 16) + spLow;
}

void ParseOsVersionString(const wchar_t* text, ULONGLONG* first, ULONGLONG* second) {
  DWORD f[5];
  SplitOsVersion(text, f);
  PackOsVersion(f[0], f[1], f[2], f[3], f[4], first, second);
}

std::wstring GetWindowsDisplayName(const wchar_t* text, WORD language) {
  DWORD f[5];
  SplitOsVersion(text, f);
  bool servicePack = f[3] != 0;
  UINT id = 0;
  if (f[0] == 5 && f[1] == 1)
    id = servicePack ? 9404 : 0;
  else if (f[0] == 6 && f[1] == 0)
    id = servicePack ? 9406 : 9405;
  else if (f[0] == 6 && f[1] == 1)
    id = servicePack ? 9408 : 9407;
  else if (f[0] == 6 && f[1] == 2)
    id = servicePack ? 0 : 9146;
  else if (f[0] == 6 && f[1] == 3)
    id = servicePack ? 0 : 9930;
  else if (f[0] == 10 && f[1] == 0)
    id = servicePack ? 0 : 9931;
  if (id == 0) return std::wstring();
  std::wstring name = LoadDisplayText(id, language);
  if (name.empty()) name = LoadDisplayText(id, 9);
  if (name.empty()) return name;
  std::wstring number = std::to_wstring(f[3]);
  for (size_t at = name.find(L"%1"); at != std::wstring::npos; at = name.find(L"%1", at + number.size()))
    name.replace(at, 2, number);
  return name;
}

}  // namespace OstraToolbox
