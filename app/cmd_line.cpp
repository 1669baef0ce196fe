/*
 * Parses setup's command line, one argument at a time, into public fields. ParseParam hands an
 * option to TakeOption, which sets fields at once or notes in m_pending what the next plain
 * argument means; TakeValue reads that note, resets it and stores or parses the value. With no
 * value awaited, a plain argument is the spec file. Rules that span several options wait for
 * CheckAtEnd, after the last argument, because options may come in different orders. The property
 * and EULA lists are split by parsers of their own.
 */
#include "app/cmd_line.h"

#include <cwchar>
#include <cwctype>

namespace {

bool StartsWith(const CStringW& text, const wchar_t* prefix, bool ignoreCase) {
  const size_t n = std::wcslen(prefix);
  if (static_cast<size_t>(text.GetLength()) < n) return false;
  return ignoreCase ? _wcsnicmp(text.GetString(), prefix, n) == 0 : std::wcsncmp(text.GetString(), prefix, n) == 0;
}

bool Is(const CStringW& text, const wchar_t* name) { return text.CompareNoCase(name) == 0; }

struct Language {
  const wchar_t* code;
  const wchar_t* name;
  LANGID id;
};

// Either text matches, whatever its case: "deu" and "German" both give 7. A language not listed
// can still be given by number, see ParseLanguage.
const Language kLanguages[] = {
    {L"jpn", L"Japanese", 17},  {L"kor", L"Korean", 18},          {L"chs", L"ChineseSimplified", 2052},
    {L"fra", L"French", 12},    {L"deu", L"German", 7},           {L"eng", L"English", 9},
    {L"ara", L"Arabic", 1025},  {L"nld", L"Dutch", 19},           {L"dan", L"Danish", 1030},
    {L"sve", L"Swedish", 1053}, {L"nor", L"Norwegian", 1044},     {L"esn", L"Spanish", 3082},
    {L"rus", L"Russian", 1049}, {L"brazil", L"Portuguese", 1046}, {L"italy", L"Italian", 1040},
};

// The characters a Windows Installer log mode may hold after its "l".
constexpr const wchar_t* kLogModeCharacters = L"iIwWeEaArRuUcCmMoOpPvV*+!";

}  // namespace

CVornCmdLine::~CVornCmdLine() = default;

void CVornCmdLine::ParseParam(const wchar_t* argument, BOOL isOption, BOOL isLast) {
  CStringW text(argument ? argument : L"");
  // Rebuilt with a slash whatever sign the option had, and with a space after each argument: "-q
  // -log a.txt" becomes "/q /log a.txt ".
  if (isOption) m_commandLineText += L"/";
  m_commandLineText += text;
  m_commandLineText += L" ";
  ++m_argumentCount;
  if (isOption)
    TakeOption(text);
  else
    TakeValue(text);
  if (isLast) CheckAtEnd();
}

void CVornCmdLine::TakeValue(const CStringW& value) {
  const int pending = m_pending;
  // Reset before the switch, so that an option's value is used up by one argument; the next plain
  // one names the spec file unless another option asks for it.
  m_pending = kPendingSpecFile;
  switch (pending) {
    case kPendingSpecFile:
      m_specFile = value;
      break;
    case kPendingLogFile:
      m_logFile = value;
      break;
    case kPendingLanguage:
      ParseLanguage(value, m_language);
      break;
    case kPendingEulaLanguage:
      ParseLanguage(value, m_eulaLanguage);
      break;
    case kPendingLevel:
      // _wtoi gives 0 for a text without a number, so a level of 0 counts as an error too.
      m_installLevel = _wtoi(value.GetString());
      if (m_installLevel == 0) m_error = true;
      break;
    case kPendingMasterWindow: {
      const wchar_t* start = value.GetString();
      wchar_t* end = nullptr;
      // Read as hexadecimal, with or without 0x: 1A2B gives 6699. When there is no digit to read,
      // end stays at start.
      unsigned long handle = std::wcstoul(start, &end, 16);
      if (end == start) m_error = true;
      m_masterWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
      break;
    }
    case kPendingIniFile:
      m_iniFile = value;
      break;
    case kPendingRoot:
      m_root = value;
      break;
    case kPendingVolumePath:
      // emplace keeps the first path given for a number; a later one for the same number is
      // dropped.
      m_volumePaths.emplace(m_pendingVolume, value);
      break;
    case kPendingCacheFile:
      m_cacheFile = value;
      break;
    case kPendingProperties:
      ParseProperties(value);
      break;
    case kPendingAcceptLicenses:
      if (Is(value, L"yes"))
        m_acceptLicenses = 1;
      else if (Is(value, L"no"))
        m_acceptLicenses = 0;
      else
        m_error = true;
      break;
    case kPendingGeneratedSpecFile:
      m_generatedSpecFile = value;
      break;
    case kPendingDisabledEulas:
      ParseDisabledEulas(value);
      break;
    case kPendingDiskPromptDir:
      m_diskPromptDir = value;
      break;
    case kPendingRegDist:
      // TakeOption has already stored 1 for the option itself; "d" makes it 3 and "y" leaves it at
      // 1.
      if (Is(value, L"d"))
        m_registerDistribution |= 2;
      else if (!Is(value, L"y"))
        m_error = true;
      break;
    case kPendingCacheProductInstallers:
      if (Is(value, L"yes"))
        m_cacheProductInstallers = 1;
      else if (Is(value, L"no"))
        m_cacheProductInstallers = 0;
      else
        m_error = true;
      break;
    default:
      break;
  }
}

// The order of the tests matters, since some take whatever starts with their letter: lang, linked,
// linkedcustom and level must come before the test for l. That letter is compared with case, so
// /LOG ends as an error while /LANG is accepted. Options without a value differ in what they do to
// an awaited one: in "/log /noMutex a.txt" the log file is still a.txt, but in "/log /tree a.txt"
// the tree option resets m_pending, a.txt becomes the spec file and CheckAtEnd finds no log file.
void CVornCmdLine::TakeOption(const CStringW& option) {
  const wchar_t* s = option.GetString();
  const int length = option.GetLength();
  const wchar_t first = length > 0 ? s[0] : L'\0';

  if (Is(option, L"reinstall")) {
    m_reinstall = true;
  } else if (first == L'q') {
    // /q and /qn give 0, /qb 1, /qb- 2 and /qf 32. IsQuietMode doesn't count level 2, so /qb-
    // doesn't demand /acceptlicenses.
    if (length == 1 || option == L"qn")
      m_uiLevel = 0;
    else if (s[1] == L'b')
      m_uiLevel = length > 2 && s[2] == L'-' ? 2 : 1;
    else if (s[1] == L'f')
      m_uiLevel = 32;
    else
      m_error = true;
  } else if (first == L'r' && (length == 1 || s[1] == L':')) {
    // Just "r" or "r:" with a suffix gets here, which leaves regdist and root to their own tests.
    if (length == 1 || option == L"r:n")
      m_restartOption = 1;
    else if (option == L"r:f")
      m_restartOption = 2;
    else
      m_error = true;
  } else if ((first == L'k' || first == L'K') && (length == 1 || s[1] == L':')) {
    // "k:" with another letter is accepted and changes nothing.
    if (length == 1 || (length > 2 && std::towlower(s[2]) == L'n')) m_noLinking = true;
  } else if (StartsWith(option, L"cache", true) && (length == 5 || s[5] == L':')) {
    // The condition above lets cacheProductInstallers through to its own test. A file name is
    // awaited even when the suffix turns out wrong, so that the next argument isn't taken for the
    // spec file.
    m_pending = kPendingCacheFile;
    if (length == 5 || Is(option.Mid(5), L":fx")) {
      m_cacheSkipsCustomExecutes = true;
      m_cacheSkipsExtraFeatureInfo = true;
    } else if (length > 6 && std::towlower(s[6]) == L'f') {
      m_cacheSkipsExtraFeatureInfo = true;
    } else if (length > 6 && std::towlower(s[6]) == L'x') {
      m_cacheSkipsCustomExecutes = true;
    } else {
      m_error = true;
    }
  } else if (Is(option, L"lang")) {
    m_pending = kPendingLanguage;
  } else if (Is(option, L"eulaLang")) {
    m_pending = kPendingEulaLanguage;
  } else if (Is(option, L"linked")) {
    m_uiLevel = 8;
    m_pending = kPendingSpecFile;
  } else if (Is(option, L"linkedcustom")) {
    m_uiLevel = 16;
    m_pending = kPendingSpecFile;
  } else if (Is(option, L"masterhWnd")) {
    m_pending = kPendingMasterWindow;
  } else if (Is(option, L"level")) {
    m_pending = kPendingLevel;
  } else if (first == L'l') {
    // /log stands for the mode l*v plus the cost log. Otherwise, as in /l*v, the option itself is
    // the mode and is checked from its second character on.
    m_logRequested = true;
    m_pending = kPendingLogFile;
    if (option == L"log") {
      m_logFlags = L"l*v";
      m_costLog = true;
    } else {
      // A bad mode character is an error, but the flags are kept as given.
      m_logFlags = option;
      for (int i = 1; i < length; ++i)
        if (!std::wcschr(kLogModeCharacters, s[i])) m_error = true;
    }
  } else if (Is(option, L"zqpathsValidateDirTable")) {
    m_validatePathDirTable = true;
  } else if (first == L'?' || first == L'h' || first == L'H') {
    m_help = true;
    m_pending = kPendingSpecFile;
  } else if (Is(option, L"costlog")) {
    m_costLog = true;
    m_pending = kPendingSpecFile;
  } else if (Is(option, L"tree")) {
    m_startAtTree = true;
    m_pending = kPendingSpecFile;
  } else if (Is(option, L"delexe")) {
    m_deleteExeAtRestart = true;
  } else if (Is(option, L"ini")) {
    m_pending = kPendingIniFile;
  } else if (Is(option, L"root")) {
    m_pending = kPendingRoot;
  } else if (Is(option, L"gdb")) {
    m_graphicsDebug = true;
  } else if (StartsWith(option, L"VolumePath", true)) {
    // The number follows the ten letters of the prefix: VolumePath3 gives 3. Without a number the
    // result is 0, which is an error, and m_pending stays as it was.
    m_pendingVolume = _wtoi(s + 10);
    if (m_pendingVolume == 0)
      m_error = true;
    else
      m_pending = kPendingVolumePath;
  } else if (Is(option, L"prop")) {
    m_pending = kPendingProperties;
  } else if (Is(option, L"acceptlicenses")) {
    m_pending = kPendingAcceptLicenses;
  } else if (Is(option, L"generatespecfile")) {
    m_generateSpecFile = true;
    m_pending = kPendingGeneratedSpecFile;
  } else if (Is(option, L"confirmCriticalWarnings")) {
    m_confirmCriticalWarnings = true;
  } else if (Is(option, L"disableNotificationCheck")) {
    m_noNotificationCheck = true;
  } else if (Is(option, L"noMutex")) {
    m_noMutex = true;
  } else if (StartsWith(option, L"cost:", true)) {
    CStringW kind = option.Mid(5);
    if (Is(kind, L"msi"))
      m_costMsi = true;
    else if (Is(kind, L"ostra"))
      m_costOstra = true;
    else
      m_error = true;
  } else if (Is(option, L"disableEULAs")) {
    m_pending = kPendingDisabledEulas;
  } else if (Is(option, L"diskPromptDir")) {
    m_pending = kPendingDiskPromptDir;
  } else if (Is(option, L"regdist")) {
    m_registerDistribution |= 1;
    m_pending = kPendingRegDist;
  } else if (StartsWith(option, L"installCache", true) && length > 12 && s[12] == L':') {
    // The mode starts after the colon at index 12. The field keeps its initial 0 when the option
    // is absent.
    CStringW mode = option.Mid(13);
    if (Is(mode, L"enable"))
      m_installerCacheMode = 1;
    else if (Is(mode, L"disable"))
      m_installerCacheMode = 2;
    else if (Is(mode, L"once"))
      m_installerCacheMode = 3;
    else
      m_error = true;
  } else if (Is(option, L"cacheProductInstallers")) {
    m_pending = kPendingCacheProductInstallers;
  } else {
    m_error = true;
  }
}

// An m_acceptLicenses of -1 means the question was not answered. The quiet test runs before the
// level is replaced by 4, so /q together with /generatespecfile still needs /acceptlicenses.
void CVornCmdLine::CheckAtEnd() {
  if (m_logRequested && m_logFile.IsEmpty())
    m_error = true;
  else if (IsQuietMode() && m_acceptLicenses == -1)
    m_error = true;
  if ((m_cacheSkipsCustomExecutes || m_cacheSkipsExtraFeatureInfo) && m_cacheFile.IsEmpty()) m_error = true;
  if (m_generateSpecFile) {
    // Needs a name for the generated file and refuses an input spec file, wherever on the line the
    // two stood.
    if (m_generatedSpecFile.IsEmpty() || !m_specFile.IsEmpty()) m_error = true;
    m_uiLevel = 4;
  }
}

// The table is searched first; then a text that starts with a digit is taken as the id itself, so
// 1036 gives 1036. A text that is neither sets the error flag and leaves the language as it was.
void CVornCmdLine::ParseLanguage(const CStringW& text, LANGID& language) {
  for (const Language& l : kLanguages) {
    if (Is(text, l.code) || Is(text, l.name)) {
      language = l.id;
      return;
    }
  }
  if (!text.IsEmpty() && std::iswdigit(text[0])) {
    language = static_cast<LANGID>(_wtoi(text.GetString()));
    return;
  }
  m_error = true;
}

namespace {

// The backslashes just before `at`.
size_t BackslashesBefore(const std::wstring& text, size_t at) {
  // The count can't exceed `at`, which keeps the index from wrapping below zero at the start of
  // the text.
  size_t n = 0;
  while (n < at && text[at - n - 1] == L'\\') ++n;
  return n;
}

// A run of backslashes before a comma or at the end of a value stands for
// half its number (an odd run before a comma escapes it), so that a master
// installer can pass a value that ends in a backslash; other runs stay.
std::wstring UnescapeValue(const std::wstring& value) {
  std::wstring out;
  for (size_t at = 0; at < value.size();) {
    if (value[at] != L'\\') {
      out += value[at++];
      continue;
    }
    size_t run = 0;
    while (at + run < value.size() && value[at + run] == L'\\') ++run;
    // Before a comma a run is halved, rounding down: one backslash vanishes and three leave one.
    // At the end of the value only an even run is halved, so two leave one while a single one
    // stays. Elsewhere, as in C:\a\b, nothing changes.
    const bool beforeComma = at + run < value.size() && value[at + run] == L',';
    const bool atEnd = at + run == value.size();
    out.append(beforeComma || (atEnd && run % 2 == 0) ? run / 2 : run, L'\\');
    at += run;
  }
  return out;
}

}  // namespace

void CVornCmdLine::ParseProperties(const CStringW& text) {
  const std::wstring all(text.GetString());
  size_t pos = 0;
  while (true) {
    while (pos < all.size() && std::iswspace(all[pos])) ++pos;
    if (pos >= all.size()) return;
    // An empty item ends the parsing: "A=1,,B=2" keeps A and never reaches B. A comma at the very
    // end is accepted, since the return above comes first.
    if (all[pos] == L',') {
      m_error = true;
      return;
    }
    size_t comma = pos;
    while (comma < all.size() && !(all[comma] == L',' && BackslashesBefore(all, comma) % 2 == 0)) ++comma;
    std::wstring item = all.substr(pos, comma - pos);
    std::wstring name;
    std::wstring value;
    // The first equals sign splits the item, so a value may hold more of them. Without one the
    // whole item goes under the empty name, and the error flag is set.
    const size_t equals = item.find(L'=');
    if (equals == std::wstring::npos) {
      value = item;
      m_error = true;
    } else {
      name = item.substr(0, equals);
      value = item.substr(equals + 1);
      if (name.empty()) m_error = true;
    }
    // Escapes are resolved only after the split; done earlier, an escaped comma would look like a
    // separator. The name is kept as written.
    value = UnescapeValue(value);
    m_properties.emplace(CStringW(name.c_str()), CStringW(value.c_str()));
    if (comma >= all.size()) return;
    pos = comma + 1;
  }
}

// Items are separated by semicolons and split at their first colon: "abc;Lic:12:3" stores abc
// under the empty name and 12:3 under Lic. Names compare without case and the first entry for a
// name stays, so "Lic:1;LIC:2" keeps 1.
void CVornCmdLine::ParseDisabledEulas(const CStringW& text) {
  const std::wstring all(text.GetString());
  size_t pos = 0;
  while (pos < all.size()) {
    size_t semicolon = all.find(L';', pos);
    if (semicolon == std::wstring::npos) semicolon = all.size();
    const std::wstring item = all.substr(pos, semicolon - pos);
    const size_t colon = item.find(L':');
    if (colon == std::wstring::npos)
      m_disabledEulas.emplace(CStringW(), CStringW(item.c_str()));
    else
      m_disabledEulas.emplace(CStringW(item.substr(0, colon).c_str()), CStringW(item.substr(colon + 1).c_str()));
    pos = semicolon + 1;
  }
}

bool CVornCmdLine::IsQuietMode() const { return m_uiLevel == 0 || m_uiLevel == 1 || m_uiLevel == 32; }

// A miss leaves `path` untouched, so a caller can preset it.
bool CVornCmdLine::GetVolumePath(int number, CStringW& path) const {
  auto it = m_volumePaths.find(number);
  if (it == m_volumePaths.end()) return false;
  path = it->second;
  return true;
}

// Unlike GetVolumePath, this clears the output on a miss. A null name finds the value that was
// given without a name.
bool CVornCmdLine::GetDisabledEulaChecksum(const wchar_t* name, CStringW& value) const {
  value.Empty();
  auto it = m_disabledEulas.find(CStringW(name ? name : L""));
  if (it == m_disabledEulas.end()) return false;
  value = it->second;
  return true;
}

bool CVornCmdLine::IsSuiteLinkedDistribution() {
  // -1 means not worked out yet. The answer is then kept, so a property that changes after the
  // first call goes unnoticed.
  if (m_suiteLinkedDistribution == -1) {
    CStringW value;
    m_suiteLinkedDistribution = GetCommandLineProperty(L"ZQOSTRASUITELINKEDDIST", value) && !value.IsEmpty() ? 1 : 0;
  }
  return m_suiteLinkedDistribution == 1;
}

CStringW CVornCmdLine::UsageBody() {
  static const wchar_t* const kLines[] = {
      L" [Specfile] [/q[b|f]] [/acceptlicenses yes/no] [/r[:n|:f]] [/k:n] [/cache[:[f][x]] <cacheFile>] "
      L"[/cacheProductInstallers yes/no] [/log <logfile>] [/generatespecfile <specfile>] [/h] [/?]",
      L"",
      L"/?, /h - Display this help",
      L"/q - Run silently.  For a basic installation mode, use /qb. For a basic full mode, which shows full UIs "
      L"after the installation is complete, use /qf. When /q option is used, /AcceptLicenses must also be "
      L"supplied. ",
      L"/AcceptLicenses - \"yes\" if you agree with the license agreements, \"no\" if you reject them. License "
      L"files can be found on the installation media. This command line argument is valid only when /q option "
      L"is used, otherwise it is ignored. ",
      L"/log - Generate log file.  Equivalent to using MSI /l*v and /costlog",
      L"/r, /r:n - Suppress final reboot when running in silent mode (/q)",
      L"/r:f - Force final reboot to occur",
      L"/k:n    Disable distribution linking",
      L"/cache:fx    Skip extra feature info (:f) and/or custom executes (:x) and cache to a file instead.",
      L"/cacheProductInstallers - Change the default installer caching behavior:",
      L"    yes - Cache all products installed during this install session",
      L"    no - Do not cache any products installed during this install session",
      L"/disableNotificationCheck  - Disable check for updated product notifications.",
      L"/confirmCriticalWarnings  - Allow the installer to continue even if Critical Warnings are found in the "
      L"check for updated notifications. This option does not allow installation to continue if fatal "
      L"conditions are found. This command line argument is valid when used with the /q option.",
      L"/generatespecfile - Generates an output spec file based on the user input to the installer dialogs. "
      L"When the installer runs in this mode, no actual installation will be performed. Even if the /q flag is "
      L"present, the installer runs in full UI mode. An input spec file cannot be used in this mode.",
      L"",
      L"For more about automated installation, see the Tervain support web site and search for information "
      L"code 20417.",
  };
  CStringW body;
  // The break goes before each line but the first, so the text doesn't end in one, and an empty
  // entry shows as a blank line.
  for (size_t i = 0; i < sizeof kLines / sizeof kLines[0]; ++i) {
    if (i) body += L"\n";
    body += kLines[i];
  }
  return body;
}
