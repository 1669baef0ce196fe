#include "toolbox/locale.h"

#include <cwchar>
#include <new>

#include "logging/errors.h"
#include "logging/output.h"
#include "logging/string_block.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/module_handle.h"

namespace OstraToolbox {

namespace {

struct DisplayNameRow {
  LANGID primary;  // 0 where only the full id is accepted
  LANGID full;
  UINT stringId;
};

constexpr DisplayNameRow kDisplayNames[] = {
    {7, 1031, 9907}, {9, 1033, 9909},  {12, 1036, 9912}, {17, 1041, 9917}, {18, 1042, 9918},
    {19, 1043, 9919}, {0, 1025, 9135}, {0, 1030, 9925},  {0, 1040, 9923},  {0, 1044, 9920},
    {0, 1046, 9922}, {0, 1049, 9921},  {0, 1053, 9605},  {0, 2052, 9952},  {0, 3082, 9924},
};

// Interface languages shown in US English instead.
constexpr LANGID kReplacedByEnglish[] = {0x0C04, 0x1404, 0x1004, 0x0404};

struct FullStopRow {
  LANGID language;
  const wchar_t* text;
};
constexpr FullStopRow kFullStops[] = {{2052, L"\u3002"}};

UINT ParseCodePage(const wchar_t* text) {
  UINT value = 0;
  for (const wchar_t* p = text; *p >= L'0' && *p <= L'9'; ++p) value = value * 10 + static_cast<UINT>(*p - L'0');
  return value;
}

LANGID LanguageOfLocaleName(const wchar_t* name) {
  std::wstring head(name);
  size_t hyphen = head.find(L'-');
  if (hyphen != std::wstring::npos) head.resize(hyphen);
  if (head == L"fr") return 1036;
  if (head == L"ja") return 1041;
  if (head == L"ko") return 1042;
  if (head == L"de") return 1031;
  if (head == L"zh") return 0x1004;
  return 1033;
}

constexpr LANGID kCustomLocale = 0x0C00;

}  // namespace

UINT GetCodePageForLocale(LCID locale) {
  wchar_t text[10] = {};
  if (GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE, text, 10) == 0) return 0;
  return ParseCodePage(text);
}

UINT GetCodePageForLangId(LANGID language) { return GetCodePageForLocale(MAKELCID(language, SORT_DEFAULT)); }

UINT GetCodePageForLangIdOrSystem(LANGID language) {
  UINT codePage = GetCodePageForLangId(language);
  if (codePage != 0) return codePage;
  HMODULE kernel = LoadLibraryW(L"Kernel32.dll");
  if (!kernel) return 0;
  using Fn = int(WINAPI*)(LPCWSTR, DWORD, LPWSTR, int);
  if (auto fn = reinterpret_cast<Fn>(GetProcAddress(kernel, "GetLocaleInfoEx"))) {
    wchar_t text[10] = {};
    if (fn(LOCALE_NAME_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, text, 10) != 0) codePage = ParseCodePage(text);
  }
  FreeLibrary(kernel);
  return codePage;
}

UINT GetCodePageForLanguage(LANGID language) {
  wchar_t text[6] = {};
  GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, text, 6);
  unsigned value = 0;
  // Only a text that holds a number is a code page.
  if (swscanf(text, L"%u", &value) != 1)
    ReportError(kErrorCRuntime, L"OstraToolbox: %s could not convert locale string '%s' to code page value.",
                L"OstraToolbox::GetCodePageForLanguage", text);
  return value;
}

LANGID AddDefaultSublanguage(LANGID language) {
  if ((language & 0xFC00) == 0) return static_cast<LANGID>(language | (SUBLANG_DEFAULT << 10));
  return language;
}

void GetLanguageFullStop(LANGID language, wchar_t* buffer) {
  if (!buffer) return;
  const wchar_t* text = L"";
  for (const auto& row : kFullStops)
    if (row.language == language) text = row.text;
  std::wcscpy(buffer, text);
}

void GetLanguageDisplayName(LANGID language, std::wstring& name) {
  name.clear();
  for (const auto& row : kDisplayNames) {
    if (language != row.full && (row.primary == 0 || language != row.primary)) continue;
    LoadResourceString(GetCurrentModuleHandle(), row.stringId, name, GetLanguageId(), false, nullptr);
    return;
  }
}

LANGID GetUserLanguageId() {
  LANGID language = GetUserDefaultLangID();
  if (language != kCustomLocale) return language;
  try {
    DynamicLib kernel(L"kernel32.dll");
    DynamicFunc<unsigned int> getName(&kernel, "GetUserDefaultLocaleName");
    if (!getName.IsAvailable()) return language;
    wchar_t name[85] = {};
    if (getName.As<int(WINAPI*)(LPWSTR, int)>()(name, 85) == 0) return language;
    return LanguageOfLocaleName(name);
  } catch (...) {
    HandleCurrentException();
    return language;
  }
}

LANGID GetSupportedUILanguage() {
  LANGID language = GetUserLanguageId();
  for (LANGID replaced : kReplacedByEnglish)
    if (language == replaced) return 1033;
  return language;
}

void WideToMultiByteAlloc(const wchar_t* text, char** result, UINT codePage) {
  if (!result) return;
  *result = nullptr;
  if (!text) return;
  int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size == 0) ReportLastWindowsError(L"WideCharToMultiByte");
  char* buffer = new char[size];
  if (WideCharToMultiByte(codePage, 0, text, -1, buffer, size, nullptr, nullptr) == 0) {
    delete[] buffer;
    ReportLastWindowsError(L"WideCharToMultiByte");
  }
  *result = buffer;
}

void MultiByteToWideAlloc(const char* text, wchar_t** result, UINT codePage) {
  if (!result) return;
  *result = nullptr;
  if (!text) return;
  int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (size == 0) ReportLastWindowsError(L"MultiByteToWideChar");
  wchar_t* buffer = new wchar_t[size];
  if (MultiByteToWideChar(codePage, 0, text, -1, buffer, size) == 0) {
    delete[] buffer;
    ReportLastWindowsError(L"MultiByteToWideChar");
  }
  *result = buffer;
}

bool HasUnmappableCharacters(const wchar_t* text, UINT codePage) {
  if (!text) return false;
  // Sized for the whole text: a double-byte page may need two bytes a character.
  int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return true;
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(codePage, 0, text, -1, converted.data(), size, nullptr, nullptr) == 0) return true;
  return converted.find('?') != std::string::npos;
}

// ---- ResourceLanguageChooser ----

ResourceLanguageChooser& ResourceLanguageChooser::GetInstance() {
  static ResourceLanguageChooser instance;
  return instance;
}

namespace {

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR context) {
  reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
  return TRUE;
}

}  // namespace

bool ResourceLanguageChooser::Init(WORD blockId, HMODULE module, WORD defaultLanguage, UINT defaultCodePage,
                                   const std::vector<WORD>* languages) {
  m_chosenLanguage = defaultLanguage;
  m_defaultLanguage = defaultLanguage;
  m_codePage = defaultCodePage;
  m_module = module;
  m_languages.clear();
  if (languages) {
    m_languages = *languages;
  } else if (!EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(blockId), CollectLanguage,
                                     reinterpret_cast<LONG_PTR>(&m_languages))) {
    return false;
  }
  return ChooseBest();
}

bool ResourceLanguageChooser::ChooseBest() {
  if (m_languages.empty()) return false;
  LANGID wanted = GetSupportedUILanguage();
  int best = 0;
  for (WORD candidate : m_languages) {
    int score = Score(candidate, wanted);
    if (score > best) {
      best = score;
      m_chosenLanguage = candidate;
    }
  }
  m_codePage = GetCodePageForLangId(m_chosenLanguage);
  return true;
}

int ResourceLanguageChooser::Score(WORD candidate, WORD wanted) const {
  if (candidate == wanted) return 5;
  bool samePrimary = PRIMARYLANGID(candidate) == PRIMARYLANGID(wanted);
  bool sameCodePage = samePrimary && GetCodePageForLangIdOrSystem(wanted) == GetCodePageForLangId(candidate);
  if (samePrimary && candidate < 0x400 && sameCodePage) return 4;
  if (samePrimary && sameCodePage) return 3;
  return candidate == m_defaultLanguage ? 2 : 1;
}

}  // namespace OstraToolbox
