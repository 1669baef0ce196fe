#include "msi/summary_info.h"

#include <cwctype>
#include <vector>

#include "logging/errors.h"
#include "msi/msi_api.h"
#include "toolbox/system_errors.h"

namespace {

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && !b[i];
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
    if (at == std::wstring::npos) break;
    start = at + 1;
  }
  return parts;
}

std::wstring Join(const std::vector<std::wstring>& parts, const wchar_t* separator) {
  std::wstring out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : L"") + parts[i];
  return out;
}

std::wstring PlatformPart(const std::wstring& text) { return text.substr(0, text.find(L';')); }

// The entries after the first ";" (none without one; a trailing empty entry
// is not one).
std::vector<std::wstring> LanguageEntries(const std::wstring& text) {
  size_t semi = text.find(L';');
  if (semi == std::wstring::npos || semi + 1 == text.size()) return {};
  std::vector<std::wstring> entries = Split(text.substr(semi + 1), L',');
  if (!entries.empty() && entries.back().empty()) entries.pop_back();
  return entries;
}

unsigned short LanguageValue(const std::wstring& entry) {
  return static_cast<unsigned short>(wcstoul(entry.c_str(), nullptr, 10));
}

// The text up to and including the first ";", which is added when missing.
std::wstring ThroughSemicolon(const std::wstring& text) {
  size_t semi = text.find(L';');
  return semi == std::wstring::npos ? text + L";" : text.substr(0, semi + 1);
}

unsigned short TransformLanguage(const std::wstring& text) {
  size_t semi = text.find(L';');
  if (semi == std::wstring::npos) return 65535;
  return LanguageValue(text.substr(semi + 1));
}

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {0};
  StringFromGUID2(guid, text, 40);
  std::wstring s = text;
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// A GUID from "{8-4-4-4-12}": the braces are dropped, the rest converted.
bool ParseGuid(const std::wstring& text, GUID& guid) {
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  std::wstring s = text.substr(1, 36);
  if (s[8] != L'-' || s[13] != L'-' || s[18] != L'-' || s[23] != L'-') return false;
  std::wstring hex;
  for (wchar_t c : s)
    if (c != L'-') hex += c;
  if (hex.size() != 32) return false;
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  guid.Data1 = (static_cast<DWORD>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return true;
}

GUID NewGuid() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) throw std::bad_alloc();
  return guid;
}

// The "{...}" entries of a list, skipping text outside braces and an
// unclosed brace.
std::vector<std::wstring> BracedEntries(const std::wstring& text) {
  std::vector<std::wstring> entries;
  size_t pos = 0;
  for (;;) {
    size_t open = text.find(L'{', pos);
    if (open == std::wstring::npos) break;
    size_t close = text.find(L'}', open);
    if (close == std::wstring::npos) break;
    entries.push_back(text.substr(open, close - open + 1));
    pos = close + 1;
  }
  return entries;
}

// The five fields of a transform's revision number: target code, target
// version, upgrade code, upgrade version, upgrade code. Codes keep at most
// 40 characters and versions 30; longer text is cut, never spilled.
struct Revision {
  std::wstring field[5];
};

Revision ParseRevision(const std::wstring& text) {
  Revision r;
  std::vector<std::wstring> parts = Split(text, L';');
  for (int p = 0; p < 3 && p < static_cast<int>(parts.size()); ++p) {
    std::wstring part = parts[p];
    std::wstring code, version;
    size_t open = part.find(L'{');
    size_t close = open == std::wstring::npos ? std::wstring::npos : part.find(L'}', open);
    if (close != std::wstring::npos) {
      code = part.substr(open + 1, close - open - 1);
      version = part.substr(close + 1);
    } else {
      version = part;
    }
    size_t lead = version.find_first_not_of(L' ');
    version = lead == std::wstring::npos ? L"" : version.substr(lead);
    if (code.size() > 40) code.resize(40);
    if (version.size() > 30) version.resize(30);
    r.field[2 * p] = L"{" + code + L"}";
    if (p < 2) r.field[2 * p + 1] = version;
  }
  return r;
}

}  // namespace

namespace MsiTemplate {

unsigned PlatformMask(const std::wstring& text) {
  unsigned mask = 0;
  for (const std::wstring& name : Split(PlatformPart(text), L',')) {
    if (EqualsNoCase(name, L"intel"))
      mask |= kPlatformIntel;
    else if (EqualsNoCase(name, L"alpha"))
      mask |= kPlatformAlpha;
    else if (EqualsNoCase(name, L"x64") || EqualsNoCase(name, L"AMD64"))
      mask |= kPlatformX64;
    else if (EqualsNoCase(name, L"Intel64"))
      mask |= kPlatformIntel64;
  }
  return mask;
}

std::wstring PlatformNames(unsigned mask) {
  std::vector<std::wstring> names;
  if (mask & kPlatformIntel) names.push_back(L"Intel");
  if (mask & kPlatformAlpha) names.push_back(L"Alpha");
  if (mask & kPlatformX64) names.push_back(L"x64");
  if (mask & kPlatformIntel64) names.push_back(L"Intel64");
  return Join(names, L",");
}

}  // namespace MsiTemplate

// ---- MsiSummaryInfo ----

MsiSummaryInfo::~MsiSummaryInfo() {
  if (m_handle) MsiApi::CloseHandle(m_handle);
}

IZarithStringW& MsiSummaryInfo::Describe(IZarithStringW& out) const {
  out.assign(OstraToolbox::FormatString(L"MSI Summary Information Handle %d", static_cast<int>(m_handle)).c_str());
  return out;
}

int MsiSummaryInfo::GetIntegerProperty(UINT pid) const {
  UINT type = 0;
  INT value = 0;
  CheckMsiResult(MsiApi::SummaryInfoGetProperty(m_handle, pid, &type, &value, nullptr, nullptr, nullptr), this);
  return value;
}

FILETIME MsiSummaryInfo::GetFileTimeProperty(UINT pid) const {
  UINT type = 0;
  FILETIME value{0, 0};
  CheckMsiResult(MsiApi::SummaryInfoGetProperty(m_handle, pid, &type, nullptr, &value, nullptr, nullptr), this);
  return value;
}

IZarithStringW& MsiSummaryInfo::GetStringProperty(UINT pid, IZarithStringW& value) const {
  UINT type = 0;
  wchar_t empty[1] = {0};
  DWORD length = 0;
  UINT r = MsiApi::SummaryInfoGetProperty(m_handle, pid, &type, nullptr, nullptr, empty, &length);
  if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) ThrowMsiError(r, this);
  DWORD room = length + 1;
  wchar_t* p = value.GetBuffer(static_cast<int>(room));
  p[0] = 0;
  r = MsiApi::SummaryInfoGetProperty(m_handle, pid, &type, nullptr, nullptr, p, &room);
  if (r != ERROR_SUCCESS) {
    value.ReleaseBuffer(0);
    ThrowMsiError(r, this);
  }
  value.ReleaseBuffer(static_cast<int>(room));
  return value;
}

std::wstring MsiSummaryInfo::GetString(UINT pid) const {
  CharPtrZarithString value;
  GetStringProperty(pid, value);
  return value.c_str();
}

void MsiSummaryInfo::SetStringProperty(UINT pid, const wchar_t* value) {
  CheckMsiResult(MsiApi::SummaryInfoSetProperty(m_handle, pid, VT_LPSTR, 0, nullptr, value ? value : L""), this);
}

void MsiSummaryInfo::SetShortProperty(UINT pid, int value) {
  CheckMsiResult(MsiApi::SummaryInfoSetProperty(m_handle, pid, VT_I2, value, nullptr, nullptr), this);
}

void MsiSummaryInfo::SetIntegerProperty(UINT pid, int value) {
  CheckMsiResult(MsiApi::SummaryInfoSetProperty(m_handle, pid, VT_I4, value, nullptr, nullptr), this);
}

void MsiSummaryInfo::SetFileTimeProperty(UINT pid, const FILETIME& value) {
  FILETIME copy = value;
  CheckMsiResult(MsiApi::SummaryInfoSetProperty(m_handle, pid, VT_FILETIME, 0, &copy, nullptr), this);
}

void MsiSummaryInfo::Persist() { CheckMsiResult(MsiApi::SummaryInfoPersist(m_handle), this); }

void MsiSummaryInfo::CopyFromFile(const wchar_t* path) {
  MSIHANDLE handle = 0;
  CheckMsiResult(MsiApi::GetSummaryInformation(0, path, 0, &handle), this);
  MsiSmartPtr<MsiSummaryInfo> other(new MsiSummaryInfo(handle, 0));
  for (UINT pid = PID_CODEPAGE; pid <= PID_SECURITY; ++pid) {
    if (pid == PID_THUMBNAIL) continue;
    // A property the other file lacks is left as it is.
    UINT type = VT_EMPTY;
    DWORD none = 0;
    wchar_t empty[1] = {0};
    UINT r = MsiApi::SummaryInfoGetProperty(handle, pid, &type, nullptr, nullptr, empty, &none);
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) ThrowMsiError(r, other.get());
    if (type == VT_EMPTY) continue;
    if (pid == PID_CODEPAGE)
      SetShortProperty(pid, other->GetIntegerProperty(pid));
    else if (pid == PID_PAGECOUNT || pid == PID_WORDCOUNT || pid == PID_CHARCOUNT || pid == PID_SECURITY)
      SetIntegerProperty(pid, other->GetIntegerProperty(pid));
    else if (pid >= PID_EDITTIME && pid <= PID_LASTSAVE_DTM)
      SetFileTimeProperty(pid, other->GetFileTimeProperty(pid));
    else
      SetStringProperty(pid, other->GetString(pid).c_str());
  }
}

FILETIME MsiSummaryInfo::GetLastSaveTime() const {
  FILETIME t = GetFileTimeProperty(PID_LASTSAVE_DTM);
  if (t.dwLowDateTime == 0 && t.dwHighDateTime == 0) t = GetFileTimeProperty(PID_CREATE_DTM);
  return t;
}

void MsiSummaryInfo::AddValidationFlags(unsigned mask) {
  SetIntegerProperty(PID_CHARCOUNT,
                     static_cast<int>(static_cast<unsigned>(GetIntegerProperty(PID_CHARCOUNT)) | (mask << 16)));
}
void MsiSummaryInfo::RemoveValidationFlags(unsigned mask) {
  SetIntegerProperty(PID_CHARCOUNT,
                     static_cast<int>(static_cast<unsigned>(GetIntegerProperty(PID_CHARCOUNT)) & ~(mask << 16)));
}
void MsiSummaryInfo::AddErrorConditionFlags(unsigned mask) {
  SetIntegerProperty(PID_CHARCOUNT, static_cast<int>(static_cast<unsigned>(GetIntegerProperty(PID_CHARCOUNT)) | mask));
}
void MsiSummaryInfo::RemoveErrorConditionFlags(unsigned mask) {
  SetIntegerProperty(PID_CHARCOUNT, static_cast<int>(static_cast<unsigned>(GetIntegerProperty(PID_CHARCOUNT)) & ~mask));
}

// ---- MsiDatabaseSummaryInfo ----

MsiDatabaseSummaryInfo::MsiDatabaseSummaryInfo(MSIHANDLE handle, UINT updateCount,
                                               const MsiSmartPtr<MsiDatabase>& database, const wchar_t* path)
    : MsiSummaryInfo(handle, updateCount), m_database(database), m_path(path ? path : L"") {}

MsiSmartPtr<MsiDatabaseSummaryInfo> MsiDatabaseSummaryInfo::Open(const wchar_t* path, UINT updateCount) {
  MSIHANDLE handle = 0;
  UINT r = MsiApi::GetSummaryInformation(0, path, updateCount, &handle);
  MsiSmartPtr<MsiDatabaseSummaryInfo> info(
      new MsiDatabaseSummaryInfo(handle, updateCount, MsiSmartPtr<MsiDatabase>(), path));
  CheckMsiResult(r, info.get());
  return info;
}

IZarithStringW& MsiDatabaseSummaryInfo::Describe(IZarithStringW& out) const {
  CStringW text(
      OstraToolbox::FormatString(L"MSI Database Summary Information Handle %d opened from ", static_cast<int>(m_handle))
          .c_str());
  if (m_database) {
    CharPtrZarithString db;
    m_database->Describe(db);
    text += db.c_str();
  } else {
    text += m_path.c_str();
  }
  out.assign(text.GetString());
  return out;
}

unsigned MsiDatabaseSummaryInfo::GetPlatforms() const { return MsiTemplate::PlatformMask(GetString(PID_TEMPLATE)); }

void MsiDatabaseSummaryInfo::SetPlatforms(unsigned mask) {
  std::vector<std::wstring> languages;
  for (const std::wstring& e : LanguageEntries(GetString(PID_TEMPLATE)))
    languages.push_back(std::to_wstring(LanguageValue(e)));
  SetStringProperty(PID_TEMPLATE, (MsiTemplate::PlatformNames(mask) + L";" + Join(languages, L",")).c_str());
}

unsigned MsiDatabaseSummaryInfo::GetLanguageCount() const {
  return static_cast<unsigned>(LanguageEntries(GetString(PID_TEMPLATE)).size());
}

unsigned short MsiDatabaseSummaryInfo::GetLanguage(unsigned index) const {
  std::wstring text = GetString(PID_TEMPLATE);
  if (text.find(L';') == std::wstring::npos) return 65535;
  std::vector<std::wstring> entries = LanguageEntries(text);
  if (index >= entries.size()) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  return LanguageValue(entries[index]);
}

bool MsiDatabaseSummaryInfo::HasLanguage(unsigned short language) const {
  for (const std::wstring& e : LanguageEntries(GetString(PID_TEMPLATE)))
    if (LanguageValue(e) == language) return true;
  return false;
}

unsigned MsiDatabaseSummaryInfo::AddLanguage(unsigned short language) {
  std::wstring text = GetString(PID_TEMPLATE);
  if (LanguageEntries(text).empty()) {
    if (text.empty() || text.back() != L';') text += L";";
  } else {
    text += L",";
  }
  text += std::to_wstring(language);
  SetStringProperty(PID_TEMPLATE, text.c_str());
  return GetLanguageCount();
}

bool MsiDatabaseSummaryInfo::RemoveLanguage(unsigned short language) {
  std::wstring text = GetString(PID_TEMPLATE);
  std::vector<std::wstring> kept;
  bool listed = false;
  for (const std::wstring& e : LanguageEntries(text)) {
    if (LanguageValue(e) == language)
      listed = true;
    else
      kept.push_back(e);
  }
  SetStringProperty(PID_TEMPLATE, (ThroughSemicolon(text) + Join(kept, L",")).c_str());
  return listed;
}

void MsiDatabaseSummaryInfo::ClearLanguages() {
  SetStringProperty(PID_TEMPLATE, ThroughSemicolon(GetString(PID_TEMPLATE)).c_str());
}

IZarithStringW& MsiDatabaseSummaryInfo::GetPackageCode(IZarithStringW& code) const {
  return GetStringProperty(PID_REVNUMBER, code);
}

bool MsiDatabaseSummaryInfo::GetPackageCode(GUID& code) const { return ParseGuid(GetString(PID_REVNUMBER), code); }

void MsiDatabaseSummaryInfo::SetPackageCode(const GUID& code) {
  SetStringProperty(PID_REVNUMBER, GuidText(code).c_str());
}

bool MsiDatabaseSummaryInfo::SetPackageCode(const wchar_t* code) {
  GUID guid;
  if (!code || !ParseGuid(code, guid)) return false;
  SetStringProperty(PID_REVNUMBER, code);
  return true;
}

void MsiDatabaseSummaryInfo::NewPackageCode() { SetPackageCode(NewGuid()); }

// ---- MsiTransformSummaryInfo ----

MsiTransformSummaryInfo::MsiTransformSummaryInfo(MSIHANDLE handle, UINT updateCount, const wchar_t* path)
    : MsiSummaryInfo(handle, updateCount), m_path(path ? path : L"") {}

MsiSmartPtr<MsiTransformSummaryInfo> MsiTransformSummaryInfo::Open(const wchar_t* path, UINT updateCount) {
  MSIHANDLE handle = 0;
  UINT r = MsiApi::GetSummaryInformation(0, path, updateCount, &handle);
  MsiSmartPtr<MsiTransformSummaryInfo> info(new MsiTransformSummaryInfo(handle, updateCount, path));
  CheckMsiResult(r, info.get());
  return info;
}

IZarithStringW& MsiTransformSummaryInfo::Describe(IZarithStringW& out) const {
  out.assign(OstraToolbox::FormatString(L"MSI Transform Summary Information Handle %d opened from %s",
                                        static_cast<int>(m_handle), m_path.c_str())
                 .c_str());
  return out;
}

unsigned MsiTransformSummaryInfo::GetTargetPlatforms() const {
  return MsiTemplate::PlatformMask(GetString(PID_TEMPLATE));
}
unsigned MsiTransformSummaryInfo::GetUpgradePlatforms() const {
  return MsiTemplate::PlatformMask(GetString(PID_LASTAUTHOR));
}

void MsiTransformSummaryInfo::SetTargetPlatforms(unsigned mask) {
  SetStringProperty(
      PID_TEMPLATE,
      OstraToolbox::FormatString(L"%s;%d", MsiTemplate::PlatformNames(mask).c_str(), GetTargetLanguage()).c_str());
}
void MsiTransformSummaryInfo::SetUpgradePlatforms(unsigned mask) {
  SetStringProperty(
      PID_LASTAUTHOR,
      OstraToolbox::FormatString(L"%s;%d", MsiTemplate::PlatformNames(mask).c_str(), GetUpgradeLanguage()).c_str());
}

unsigned short MsiTransformSummaryInfo::GetTargetLanguage() const { return TransformLanguage(GetString(PID_TEMPLATE)); }
unsigned short MsiTransformSummaryInfo::GetUpgradeLanguage() const {
  return TransformLanguage(GetString(PID_LASTAUTHOR));
}

void MsiTransformSummaryInfo::SetTargetLanguage(unsigned short language) {
  SetStringProperty(PID_TEMPLATE, (ThroughSemicolon(GetString(PID_TEMPLATE)) + std::to_wstring(language)).c_str());
}
void MsiTransformSummaryInfo::SetUpgradeLanguage(unsigned short language) {
  SetStringProperty(PID_LASTAUTHOR, (ThroughSemicolon(GetString(PID_LASTAUTHOR)) + std::to_wstring(language)).c_str());
}

IZarithStringW& MsiTransformSummaryInfo::GetRevisionField(int index, IZarithStringW& v) const {
  v.assign(ParseRevision(GetString(PID_REVNUMBER)).field[index].c_str());
  return v;
}

void MsiTransformSummaryInfo::SetRevisionField(int index, const wchar_t* v) {
  Revision r = ParseRevision(GetString(PID_REVNUMBER));
  r.field[index] = v ? v : L"";
  SetStringProperty(PID_REVNUMBER,
                    OstraToolbox::FormatString(L"%s %s;%s %s;%s", r.field[0].c_str(), r.field[1].c_str(),
                                               r.field[2].c_str(), r.field[3].c_str(), r.field[4].c_str())
                        .c_str());
}

IZarithStringW& MsiTransformSummaryInfo::GetTargetProductCode(IZarithStringW& v) const {
  return GetRevisionField(0, v);
}
IZarithStringW& MsiTransformSummaryInfo::GetTargetVersion(IZarithStringW& v) const { return GetRevisionField(1, v); }
IZarithStringW& MsiTransformSummaryInfo::GetUpgradeProductCode(IZarithStringW& v) const {
  return GetRevisionField(2, v);
}
IZarithStringW& MsiTransformSummaryInfo::GetUpgradeVersion(IZarithStringW& v) const { return GetRevisionField(3, v); }
IZarithStringW& MsiTransformSummaryInfo::GetUpgradeCode(IZarithStringW& v) const { return GetRevisionField(4, v); }
void MsiTransformSummaryInfo::SetTargetProductCode(const wchar_t* v) { SetRevisionField(0, v); }
void MsiTransformSummaryInfo::SetTargetVersion(const wchar_t* v) { SetRevisionField(1, v); }
void MsiTransformSummaryInfo::SetUpgradeProductCode(const wchar_t* v) { SetRevisionField(2, v); }
void MsiTransformSummaryInfo::SetUpgradeVersion(const wchar_t* v) { SetRevisionField(3, v); }
void MsiTransformSummaryInfo::SetUpgradeCode(const wchar_t* v) { SetRevisionField(4, v); }

// ---- MsiPatchSummaryInfo ----

MsiPatchSummaryInfo::MsiPatchSummaryInfo(MSIHANDLE handle, UINT updateCount, const wchar_t* path)
    : MsiSummaryInfo(handle, updateCount), m_path(path ? path : L"") {}

MsiSmartPtr<MsiPatchSummaryInfo> MsiPatchSummaryInfo::Open(const wchar_t* path, UINT updateCount) {
  MSIHANDLE handle = 0;
  UINT r = MsiApi::GetSummaryInformation(0, path, updateCount, &handle);
  MsiSmartPtr<MsiPatchSummaryInfo> info(new MsiPatchSummaryInfo(handle, updateCount, path));
  CheckMsiResult(r, info.get());
  return info;
}

IZarithStringW& MsiPatchSummaryInfo::Describe(IZarithStringW& out) const {
  CStringW text(
      OstraToolbox::FormatString(L"MSI Patch Summary Information Handle %d opened from ", static_cast<int>(m_handle))
          .c_str());
  text += m_path.c_str();
  out.assign(text.GetString());
  return out;
}

namespace {
std::vector<std::wstring> TargetEntries(const std::wstring& text) {
  if (text.empty()) return {};
  std::vector<std::wstring> entries = Split(text, L';');
  if (entries.back().empty()) entries.pop_back();
  return entries;
}
}  // namespace

unsigned MsiPatchSummaryInfo::GetTargetProductCount() const {
  return static_cast<unsigned>(TargetEntries(GetString(PID_TEMPLATE)).size());
}

bool MsiPatchSummaryInfo::GetTargetProductCode(unsigned index, IZarithStringW& code) const {
  std::vector<std::wstring> entries = TargetEntries(GetString(PID_TEMPLATE));
  code.assign(index < entries.size() ? entries[index].c_str() : L"");
  return index < entries.size();
}

bool MsiPatchSummaryInfo::GetTargetProductCode(unsigned index, GUID& code) const {
  CharPtrZarithString text;
  return GetTargetProductCode(index, text) && ParseGuid(text.c_str(), code);
}

unsigned MsiPatchSummaryInfo::AddTargetProductCode(const wchar_t* code) {
  std::wstring text = GetString(PID_TEMPLATE);
  if (!text.empty() && text.back() != L';') text += L";";
  text += code ? code : L"";
  SetStringProperty(PID_TEMPLATE, text.c_str());
  return GetTargetProductCount();
}

unsigned MsiPatchSummaryInfo::AddTargetProductCode(const GUID& code) {
  return AddTargetProductCode(GuidText(code).c_str());
}

IZarithStringW& MsiPatchSummaryInfo::GetPatchCode(IZarithStringW& code) const {
  std::wstring text = GetString(PID_REVNUMBER);
  size_t close = text.find(L'}');
  code.assign(close == std::wstring::npos ? text.c_str() : text.substr(0, close + 1).c_str());
  return code;
}

bool MsiPatchSummaryInfo::GetPatchCode(GUID& code) const {
  CharPtrZarithString text;
  GetPatchCode(text);
  return ParseGuid(text.c_str(), code);
}

void MsiPatchSummaryInfo::SetPatchCode(const GUID& code) { SetPatchCode(GuidText(code).c_str()); }

bool MsiPatchSummaryInfo::SetPatchCode(const wchar_t* code) {
  GUID guid;
  if (!code || !ParseGuid(code, guid)) return false;
  std::wstring text = GetString(PID_REVNUMBER);
  size_t close = text.find(L'}');
  std::wstring rest = close == std::wstring::npos ? L"" : text.substr(close + 1);
  SetStringProperty(PID_REVNUMBER, (std::wstring(code) + rest).c_str());
  return true;
}

void MsiPatchSummaryInfo::NewPatchCode() { SetPatchCode(NewGuid()); }

namespace {
std::vector<std::wstring> ObsoletedEntries(const std::wstring& text) {
  size_t close = text.find(L'}');
  if (close == std::wstring::npos) return {};
  return BracedEntries(text.substr(close + 1));
}
}  // namespace

unsigned MsiPatchSummaryInfo::GetObsoletedPatchCount() const {
  return static_cast<unsigned>(ObsoletedEntries(GetString(PID_REVNUMBER)).size());
}

bool MsiPatchSummaryInfo::GetObsoletedPatchCode(unsigned index, IZarithStringW& code) const {
  std::vector<std::wstring> entries = ObsoletedEntries(GetString(PID_REVNUMBER));
  code.assign(index < entries.size() ? entries[index].c_str() : L"");
  return index < entries.size();
}

bool MsiPatchSummaryInfo::GetObsoletedPatchCode(unsigned index, GUID& code) const {
  CharPtrZarithString text;
  return GetObsoletedPatchCode(index, text) && ParseGuid(text.c_str(), code);
}

unsigned MsiPatchSummaryInfo::AddObsoletedPatch(const wchar_t* code) {
  SetStringProperty(PID_REVNUMBER, (GetString(PID_REVNUMBER) + (code ? code : L"")).c_str());
  return GetObsoletedPatchCount();
}

unsigned MsiPatchSummaryInfo::AddObsoletedPatch(const GUID& code) { return AddObsoletedPatch(GuidText(code).c_str()); }

void MsiPatchSummaryInfo::RemoveObsoletedPatches() {
  std::wstring text = GetString(PID_REVNUMBER);
  size_t close = text.find(L'}');
  if (close != std::wstring::npos) text.resize(close + 1);
  SetStringProperty(PID_REVNUMBER, text.c_str());
}
