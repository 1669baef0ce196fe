#include "toolbox/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <type_traits>

#include "logging/errors.h"
#include "logging/output.h"
#include "logging/string_block.h"
#include "toolbox/file_primitives.h"

namespace OstraToolbox {

namespace {

constexpr DWORD kFirstListSize = 2048;
constexpr DWORD kFirstValueSize = 256;

// The number a "%lu", "%I64u" or "%d" scan reads: blanks, an optional sign,
// decimal digits; the text after them is not looked at. A sign negates in
// the unsigned type, as the scan does. A number too large for the type is
// refused instead of being taken modulo (the scan's result would be
// undefined); false when no digit stands there.
template <typename T>
bool ScanNumber(const std::wstring& text, T& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == text.size() || text[i] < L'0' || text[i] > L'9') return false;
  using U = std::make_unsigned_t<T>;
  const U limit = std::is_signed_v<T> ? static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0)
                                      : std::numeric_limits<U>::max();
  U n = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    U digit = static_cast<U>(text[i] - L'0');
    if (n > (limit - digit) / 10) RaiseCRuntimeErrorCode(L"_stscanf", ERANGE);
    n = static_cast<U>(n * 10 + digit);
  }
  value = static_cast<T>(negative ? static_cast<U>(U{0} - n) : n);
  return true;
}

void ScanOrRaise(const std::wstring& text, auto& value) {
  errno = EINVAL;
  if (!ScanNumber(text, value)) RaiseCRuntimeError(L"_stscanf");
}

}  // namespace

// ---- IniFile ----

IniFile::IniFile(const wchar_t* path) : m_path(path, 0) {}
IniFile::IniFile(const StrictPath& path) : m_path(path, 0) {}

void IniFile::SetPath(const StrictPath& path) {
  m_path = path;
  m_existsCached = false;
}

void IniFile::SetPath(const std::wstring& path) {
  m_path.Assign(path.c_str(), 0);
  m_existsCached = false;
}

bool IniFile::Exists() const {
  if (!m_existsCached) m_existsCached = FileExists(m_path.GetPath());
  return m_existsCached;
}

void IniFile::ForEach(ForEach_Functor& functor, const wchar_t* section) const {
  wchar_t stackBuffer[kFirstListSize];
  DWORD size = kFirstListSize;
  DWORD result = GetPrivateProfileStringW(section, nullptr, L"", stackBuffer, size, m_path.GetPath());
  if (result == 0) return;
  struct FreeOnExit {
    wchar_t* p = nullptr;
    ~FreeOnExit() { std::free(p); }
  } heap;
  wchar_t* list = stackBuffer;
  while (result >= size - 2) {
    size *= 2;
    std::free(heap.p);
    heap.p = static_cast<wchar_t*>(std::malloc(size * sizeof(wchar_t)));
    if (!heap.p) ReportError(kErrorMemory, L"malloc returned NULL - out of memory!");
    list = heap.p;
    result = GetPrivateProfileStringW(section, nullptr, L"", list, size, m_path.GetPath());
    if (result == 0) ReportLastWindowsError(L"GetPrivateProfileString");
  }
  for (const wchar_t* name = list; *name; name += wcslen(name) + 1) {
    if (!functor(name)) break;
  }
}

void IniFile::GetAllSections(std::vector<Section>& sections) const {
  ForEach_GetAllSections functor(*this, sections);
  ForEach(functor, nullptr);
}

bool IniFile::FindSection(const std::wstring& name, Section& out) const {
  ForEach_HasSection functor(name);
  ForEach(functor, nullptr);
  if (functor.found) out = Section(this, name);
  return functor.found;
}

void IniFile::RaiseIfMissing() const {
  if (Exists()) return;
  RaiseErrorWithDetails(kErrorBadInput, FormatResourceString(9023), FormatResourceString(9020, m_path.GetPath()),
                        L"The ini file does not exist.");
}

void IniFile::GetSection(const std::wstring& name, Section& out) const {
  RaiseIfMissing();
  if (!FindSection(name, out)) ReportError(kErrorBadInput, L"Ini section not defined: [%s]", name.c_str());
}

// ---- Functors ----

bool ForEach_GetAllSections::operator()(const wchar_t* name) {
  m_out.emplace_back(&m_file, name);
  return true;
}

bool ForEach_GetAllItems::operator()(const wchar_t* name) {
  m_out.emplace_back(&m_section, name);
  return true;
}

bool ForEach_HasSection::operator()(const wchar_t* name) {
  if (_wcsicmp(name, m_name.c_str()) != 0) return true;
  found = true;
  return false;
}

bool ForEach_HasItem::operator()(const wchar_t* name) {
  if (_wcsicmp(name, m_key.c_str()) != 0) return true;
  found = true;
  return false;
}

// ---- Section ----

void IniFile::Section::GetAllItems(std::vector<Item>& items) const {
  ForEach_GetAllItems functor(*this, items);
  m_file->ForEach(functor, m_name.c_str());
}

bool IniFile::Section::FindItem(const std::wstring& key, Item& out) const {
  ForEach_HasItem functor(key);
  m_file->ForEach(functor, m_name.c_str());
  if (functor.found) out = Item(this, key);
  return functor.found;
}

void IniFile::Section::GetItem(const std::wstring& key, Item& out) const {
  m_file->RaiseIfMissing();
  if (!FindItem(key, out)) ReportError(kErrorBadInput, L"Ini item not defined: [%s] %s", m_name.c_str(), key.c_str());
}

namespace {

// The item of a key read by `read`: a missing key raises, or (IfPresent)
// answers false.
template <typename Read>
void ReadItem(const IniFile::Section& section, const std::wstring& key, Read read) {
  IniFile::Item item;
  section.GetItem(key, item);
  read(item);
}

template <typename Read>
bool ReadItemIfPresent(const IniFile::Section& section, const std::wstring& key, Read read) {
  IniFile::Item item;
  if (!section.FindItem(key, item)) return false;
  read(item);
  return true;
}

}  // namespace

void IniFile::Section::GetValue(const std::wstring& key, std::wstring& value) const {
  ReadItem(*this, key, [&](Item& i) { i.GetValue(value); });
}
bool IniFile::Section::GetValueIfPresent(const std::wstring& key, std::wstring& value) const {
  return ReadItemIfPresent(*this, key, [&](Item& i) { i.GetValue(value); });
}
void IniFile::Section::GetPath(const std::wstring& key, StrictPath& path, DWORD bits) const {
  ReadItem(*this, key, [&](Item& i) { i.GetPath(path, bits); });
}
bool IniFile::Section::GetPathIfPresent(const std::wstring& key, StrictPath& path, DWORD bits) const {
  return ReadItemIfPresent(*this, key, [&](Item& i) { i.GetPath(path, bits); });
}
void IniFile::Section::GetBool(const std::wstring& key, bool& value) const {
  ReadItem(*this, key, [&](Item& i) { i.GetBool(value); });
}
bool IniFile::Section::GetBoolIfPresent(const std::wstring& key, bool& value) const {
  return ReadItemIfPresent(*this, key, [&](Item& i) { i.GetBool(value); });
}
void IniFile::Section::GetDword(const std::wstring& key, DWORD& value) const {
  ReadItem(*this, key, [&](Item& i) { i.GetDword(value); });
}
bool IniFile::Section::GetDwordIfPresent(const std::wstring& key, DWORD& value) const {
  return ReadItemIfPresent(*this, key, [&](Item& i) { i.GetDword(value); });
}
void IniFile::Section::GetUInt64(const std::wstring& key, uint64_t& value) const {
  ReadItem(*this, key, [&](Item& i) { i.GetUInt64(value); });
}
bool IniFile::Section::GetUInt64IfPresent(const std::wstring& key, uint64_t& value) const {
  return ReadItemIfPresent(*this, key, [&](Item& i) { i.GetUInt64(value); });
}

void IniFile::Section::Remove() const {
  WritePrivateProfileStructW(m_name.c_str(), nullptr, nullptr, 0, m_file->GetPath().GetPath());
}

// ---- Item ----

void IniFile::Item::GetValue(std::wstring& value) const {
  const wchar_t* file = m_section->GetFile()->GetPath().GetPath();
  DWORD size = kFirstValueSize;
  for (;;) {
    value.assign(size, L'\0');
    DWORD result = GetPrivateProfileStringW(m_section->GetName().c_str(), m_key.c_str(), L"", value.data(), size, file);
    value.resize(wcslen(value.c_str()));
    if (result < size - 1) return;
    size *= 2;
  }
}

// The whole value is read first: a value longer than a path may be is
// refused by the path itself instead of being cut to another folder's name.
void IniFile::Item::GetPath(StrictPath& path, DWORD bits) const {
  std::wstring value;
  GetValue(value);
  if (value.size() >= StrictPath::kCapacity) {
    path.Assign(value.c_str(), bits);
    return;
  }
  StrictPathBuffer buffer(path, bits);
  wcscpy(buffer.Get(), value.c_str());
}

void IniFile::Item::GetBool(bool& value) const {
  std::wstring text;
  GetValue(text);
  if (text.empty() || _wcsicmp(text.c_str(), L"false") == 0) {
    value = false;
  } else if (_wcsicmp(text.c_str(), L"true") == 0) {
    value = true;
  } else {
    int number = 0;
    ScanOrRaise(text, number);
    value = number != 0;
  }
}

void IniFile::Item::GetDword(DWORD& value) const {
  std::wstring text;
  GetValue(text);
  if (text.empty()) {
    value = 0;
    return;
  }
  ScanOrRaise(text, value);
}

void IniFile::Item::GetUInt64(uint64_t& value) const {
  std::wstring text;
  GetValue(text);
  if (text.empty()) {
    value = 0;
    return;
  }
  ScanOrRaise(text, value);
}

void IniFile::Item::SetValue(const wchar_t* value) const {
  WritePrivateProfileStringW(m_section->GetName().c_str(), m_key.c_str(), value,
                             m_section->GetFile()->GetPath().GetPath());
}

void IniFile::Item::SetDword(DWORD value) const {
  wchar_t text[32];
  if (_snwprintf(text, 32, L"%lu", static_cast<unsigned long>(value)) < 0) RaiseCRuntimeError(L"_stprintf");
  SetValue(text);
}

// ---- Spec-file header ----

void BuildIniHeaderComment(std::wstring& out) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const WORD language = GetLanguageId();
  auto text = [&](UINT id) {
    std::wstring s;
    LoadResourceString(module, id, s, language, false, nullptr);
    return s;
  };
  out.clear();
  auto line = [&](const std::wstring& s) { out += s + L"\r\n"; };
  auto frame = [&](UINT id) {
    line(L"; --------------------------  " + text(id) + L"  ---------------------------------");
  };
  auto empty = [&](int n) {
    for (int i = 0; i < n; ++i) line(L"");
  };

  frame(9102);
  line(L";");
  line(L"; " + text(9103));
  line(L"; " + text(9313));
  line(L"; " + text(9314));
  line(L";    " + text(9315));
  line(L";    " + text(9316));
  line(L"; " + text(9317));
  line(L";    " + text(9318));
  line(L";");
  line(L"; " + text(9319));
  empty(3);

  frame(9320);
  empty(1);
  line(L"[UserInfo]");
  line(L"Name=");
  line(L"Company=");
  empty(2);

  frame(9322);
  empty(1);
  line(L";    " + text(9323) + L"Local, Absent, NoChange, Default");
  empty(1);
  line(L";    Local  - " + text(9324));
  line(L";    Absent - " + text(9325));
  line(L";    NoChange - " + text(9326));
  empty(1);
  line(L";    " + text(9327));
  empty(1);
  line(L"[Features]");
  empty(2);

  frame(9328);
  empty(1);
  line(L"; *** " + text(9329) + L"***");
  empty(1);
  line(L"[Directories]");
  line(L";<RootDirectory>=");
  empty(2);

  frame(9330);
  line(L"[Settings]");
  line(L";WelcomeAutoAdvance=1");
  empty(2);

  frame(9331);
  line(L"[DisableDialogs]");
  for (const wchar_t* page : {L"UserInfo", L"FeatureInfo1", L"SingleDirectory", L"InstallationType", L"FeatureTree",
                              L"License", L"License2", L"ZQCertificate", L"WinFastStartup", L"ConfirmStart", L"End"})
    line(std::wstring(L";") + page);
  empty(2);
}

}  // namespace OstraToolbox
