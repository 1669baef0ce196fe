/*
 * Reads a spec file that presets the answers of an installation, applies it, and starts and fills
 * such a file in the other direction. LoadSpecFileInfo comes first: it keeps the path, stores
 * feature states and disabled pages in members and writes some settings straight into the page
 * configurations. ApplySpecFile then reads the remaining sections from the same path and hands
 * folders to the host. For generation, CreateOutputSpecFile sets the output path that the writing
 * methods use. Problems in both directions collect in m_errors and are thrown together, by
 * ApplySpecFile or ThrowIfErrors.
 */
#include "app/spec_file.h"

#include <cwchar>
#include <memory>
#include <new>

#include "config/page_config.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/file_ops.h"
#include "toolbox/ini_file.h"
#include "toolbox/os_services.h"
#include "toolbox/strict_path.h"

namespace {

constexpr unsigned kLogInfo = 16;
constexpr unsigned kLogError = 2;

enum : int { kBadKey = 1, kFileNotFound = 4, kBadValue = 6, kDuplicateKey = 7, kWriteError = 8 };

// Page numbers of the pages the file changes.
enum : int { kWelcome = 1, kSingleDirectory = 5, kInstallType = 6, kLicense2 = 11, kLicense3 = 12, kEnd = 18 };

constexpr wchar_t kRootDirectory[] = L"<RootDirectory";
constexpr size_t kRootDirectoryLength = 14;

void Log(unsigned level, const std::wstring& text) { WriteApplicationLog(level, 0, text.c_str()); }

void ProgressLine(const wchar_t* what) {
  Log(kLogInfo, std::wstring(L"***Progress Info*** ") + what + L" CSpecFileProcessor::LoadSpecFileInfo. " +
                    OstraToolbox::GetCurrentTimeString());
}

// Ties a name allowed in [DisableDialogs] to the number of its page.
struct PageName {
  const wchar_t* name;
  int state;
};
const PageName kPageNames[] = {
    {L"UserInfo", 2},    {L"FeatureInfo1", 4}, {L"SingleDirectory", 5}, {L"InstallationType", 6},
    {L"FeatureTree", 7}, {L"FeatureInfo", 8},  {L"License", 10},        {L"License2", 11},
};

// The leading decimal digits, as wcstol takes them; 0 without any.
long DecimalValue(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

// Null when the page number has no configuration or its configuration is of another type, so
// callers must test the result.
template <class Info>
Info* PageConfig(CConfigInfo& configuration, int state) {
  CConfigInfo::DialogInfo* info = nullptr;
  if (!configuration.GetDialogInfo(state, info)) return nullptr;
  return dynamic_cast<Info*>(info);
}

}  // namespace

// ---- Reading ----

bool CSpecFileProcessor::ReadSection(const wchar_t* section, IniKeyValueMap& map) {
  // The profile function answers size - 2 when the section did not fit; the
  // buffer doubles each time, so a section of n characters costs O(n).
  DWORD size = 64;
  std::unique_ptr<wchar_t[]> buffer;
  DWORD count = 0;
  for (;;) {
    buffer.reset(new (std::nothrow) wchar_t[size]);
    if (!buffer) throw std::bad_alloc();
    count = GetPrivateProfileSectionW(section, buffer.get(), size - 1, m_path.c_str());
    // The call is given size - 1, so a cut section answers size - 3: 61 for the first buffer of
    // 64. A section of exactly that length looks the same and is just read once more.
    if (count != size - 3) break;
    if (size > 0x7FFFFFFF / 2) throw std::bad_alloc();
    size *= 2;
  }
  if (count == 0) return false;
  // The buffer holds lines that each end in a zero, with an empty one after the last. A line
  // without "=" becomes a key with an empty value.
  for (const wchar_t* line = buffer.get(); *line; line += std::wcslen(line) + 1) {
    if (*line == L';') continue;
    const wchar_t* equals = std::wcschr(line, L'=');
    std::wstring key = equals ? std::wstring(line, equals) : std::wstring(line);
    std::wstring value = equals ? std::wstring(equals + 1) : std::wstring();
    // emplace keeps the entry already there, so the first of two equal keys counts and the second
    // is recorded as an error.
    if (!map.emplace(key, value).second) m_errors.Add(kDuplicateKey, section, key.c_str(), nullptr);
  }
  return true;
}

// Names are compared without regard to case. -2 is the answer for an unknown word, so no name in
// the table may use it.
int CSpecFileProcessor::ParseFeatureState(const std::wstring& text) {
  static const struct {
    const wchar_t* name;
    int state;
  } kStates[] = {{L"Absent", 2},     {L"Local", 3},    {L"Source", 4},
                 {L"Advertised", 1}, {L"Default", -1}, {L"NoChange", -7}};
  for (const auto& entry : kStates)
    if (_wcsicmp(text.c_str(), entry.name) == 0) return entry.state;
  return -2;
}

// Errors found here are only recorded; ApplySpecFile throws them. Without a path m_path isn't set,
// and an object that never had one makes ApplySpecFile return at once.
void CSpecFileProcessor::LoadSpecFileInfo(const wchar_t* path, CConfigInfo& configuration) {
  if (!path || !*path) return;
  ProgressLine(L"Entering");
  m_path = path;
  LoadFeatures();
  LoadDisabledDialogs();
  LoadDisallowAbsent();
  LoadSettings(configuration);
  LoadInstallationType(configuration);
  ProgressLine(L"Exiting");
}

void CSpecFileProcessor::LoadFeatures() {
  IniKeyValueMap entries;
  ReadSection(L"Features", entries);
  for (const auto& [name, value] : entries) {
    // A feature named without a value is skipped, and GetFeatureState reports it as -1, the same
    // as "Default".
    if (value.empty()) continue;
    const int state = ParseFeatureState(value);
    if (state == -2)
      m_errors.Add(kBadValue, L"Features", name.c_str(), value.c_str());
    else
      m_featureStates[name] = state;
  }
}

void CSpecFileProcessor::LoadDisabledDialogs() {
  IniKeyValueMap entries;
  ReadSection(L"DisableDialogs", entries);
  // Only the key matters: "License=0" disables the page just as "License=1" does. The names must
  // match in case, and an unknown one is logged without becoming an error.
  for (const auto& entry : entries) {
    bool known = false;
    for (const PageName& page : kPageNames)
      if (entry.first == page.name) {
        m_disabledDialogs.push_back(page.state);
        known = true;
      }
    if (!known)
      Log(kLogInfo,
          L"Unrecognized spec file entry - Unable to disable the following unrecognized dialog name found in the "
          L"[Disable Dialogs] section of the spec file: " +
              entry.first);
  }
}

void CSpecFileProcessor::LoadDisallowAbsent() {
  IniKeyValueMap entries;
  ReadSection(L"FeatureDisallowAbsent", entries);
  for (const auto& entry : entries) m_disallowAbsent.push_back(entry.first);
}

// Values are read by their leading number, so "1x" counts as 1 and "yes" as 0. A setting whose
// page has no configuration is dropped without an error; only an unknown key is recorded.
void CSpecFileProcessor::LoadSettings(CConfigInfo& configuration) {
  IniKeyValueMap entries;
  ReadSection(L"Settings", entries);
  for (const auto& [key, value] : entries) {
    const long number = DecimalValue(value);
    if (_wcsicmp(key.c_str(), L"WelcomeAutoAdvance") == 0) {
      if (auto* welcome = PageConfig<CConfigInfo::WelcomeDialogInfo>(configuration, kWelcome))
        welcome->autoAdvance = number > 0;
    } else if (_wcsicmp(key.c_str(), L"DisableLaunchWarnings") == 0) {
      if (auto* welcome = PageConfig<CConfigInfo::WelcomeDialogInfo>(configuration, kWelcome))
        welcome->launchWarningsDisabled = number > 0;
    } else if (_wcsicmp(key.c_str(), L"EndDialogCheckboxDefaultState") == 0) {
      if (!value.empty())
        if (auto* end = PageConfig<CConfigInfo::EndDialogInfo>(configuration, kEnd))
          end->SetCheckboxDefaultState(number != 0);
    } else {
      m_errors.Add(kBadKey, L"Settings", key.c_str(), nullptr);
    }
  }
}

void CSpecFileProcessor::LoadInstallationType(CConfigInfo& configuration) {
  IniKeyValueMap entries;
  ReadSection(L"InstallationType", entries);
  auto* page = PageConfig<CConfigInfo::InstallTypeDialogInfo>(configuration, kInstallType);
  for (const auto& [key, value] : entries) {
    if (_wcsicmp(key.c_str(), L"DefaultRadioButton") == 0) {
      if (value.empty()) continue;
      // The page decides which types it knows. A value it refuses is recorded as an error, and so
      // is a value given when there is no such page.
      if (!page || !page->SetDefaultType(value)) m_errors.Add(kBadKey, L"InstallationType", key.c_str(), nullptr);
    } else if (_wcsicmp(key.c_str(), L"HideDialog") == 0) {
      // Only the exact text "1" hides the page; other values leave its flag untouched.
      if (value == L"1" && page) page->hide = true;
    } else {
      m_errors.Add(kBadKey, L"InstallationType", key.c_str(), nullptr);
    }
  }
}

// ---- Queries ----

bool CSpecFileProcessor::IsDialogDisabled(int state) const {
  // Page 12 has no name of its own in the table, so disabling License2 covers it as well.
  for (int disabled : m_disabledDialogs)
    if (disabled == state || (state == kLicense3 && disabled == kLicense2)) return true;
  return false;
}

// A feature the file doesn't mention gets -1. One listed in [FeatureDisallowAbsent] gets 3, the
// local state, whatever [Features] says about it.
void CSpecFileProcessor::GetFeatureState(const std::wstring& name, int& state, bool& disallowAbsent) const {
  disallowAbsent = false;
  auto it = m_featureStates.find(name);
  state = it == m_featureStates.end() ? -1 : it->second;
  for (const std::wstring& listed : m_disallowAbsent)
    if (listed == name) {
      disallowAbsent = true;
      state = 3;
      return;
    }
}

// ---- Applying ----

void CSpecFileProcessor::ApplySpecFile(ISpecFileHost* host) {
  if (m_path.empty() || !host) return;
  // The steps below all use m_host, so it must be set before them. The pointer is kept after the
  // call, but the host isn't owned.
  m_host = host;
  CheckFeatureNames();
  ApplyDirectories();
  ApplyUserInfo();
  ApplyPhoneHome();
  // The test waits until every step has run, so the user sees all errors at once, those from
  // loading included. Folders accepted on the way have already been handed to the host by then.
  if (!m_errors.empty())
    throw ZQInstallerError::SpecFileErrors("SpecFileProcessor", 287, m_errors, L"Errors in the spec file.");
}

// Feature names can be checked only now, because loading has no host to ask. The directory
// FindFeature fills in isn't used here.
void CSpecFileProcessor::CheckFeatureNames() {
  std::wstring directory;
  for (const auto& entry : m_featureStates)
    if (!m_host->FindFeature(entry.first, directory)) m_errors.Add(kBadKey, L"Features", entry.first.c_str(), nullptr);
  for (const std::wstring& name : m_disallowAbsent) {
    if (!m_host->FindFeature(name, directory)) {
      m_errors.Add(kBadKey, L"FeatureDisallowAbsent", name.c_str(), nullptr);
      continue;
    }
    auto it = m_featureStates.find(name);
    // State 2 is "Absent", which contradicts a listing that forbids absence.
    if (it != m_featureStates.end() && it->second == 2) m_errors.Add(kBadKey, L"Features", name.c_str(), nullptr);
  }
}

void CSpecFileProcessor::ApplyDirectories() {
  IniKeyValueMap entries;
  ReadSection(L"Directories", entries);
  auto* page = PageConfig<CConfigInfo::SingleDirectoryDialogInfo>(m_host->GetConfiguration(), kSingleDirectory);
  // Every folder goes through the distribution's check before it is used,
  // a feature's as much as a root directory.
  auto accept = [this](const std::wstring& property, const std::wstring& value) {
    std::wstring message;
    if (m_host->ValidateDirectory(property, value, message)) return true;
    Log(kLogError, L"Error in spec file [Directories] section. Ignoring the bad value. " + message);
    return false;
  };
  for (const auto& [key, value] : entries) {
    // "<RootDirectory>" stands for number 1 and "<RootDirectory2>" for number 2, which is index 1
    // on the page. Text after the ">" makes the key a bad one.
    if (key.compare(0, kRootDirectoryLength, kRootDirectory) == 0) {
      const wchar_t* end = key.c_str() + kRootDirectoryLength;
      size_t number = 0;
      bool digits = false;
      // Once the number exceeds 100000 it stops growing, so a long row of digits can't overflow
      // and still ends up out of range.
      for (; *end >= L'0' && *end <= L'9'; ++end, digits = true)
        number = number > 100000 ? number : number * 10 + static_cast<size_t>(*end - L'0');
      if (!digits) number = 1;
      if (std::wcscmp(end, L">") != 0) {
        m_errors.Add(kBadKey, L"Directories", key.c_str(), nullptr);
        continue;
      }
      // A number the page doesn't have, 0 included, is passed over without an error, as is an
      // empty value.
      if (!page || number < 1 || number > page->GetDirectoryCount() || value.empty()) continue;
      std::wstring property, label;
      page->GetDirectory(number - 1, property, label);
      if (!accept(property, value)) continue;
      m_host->SetTargetPath(property, value);
      m_host->RecordDirectory(property, value);
      continue;
    }
    if (value.empty()) continue;
    std::wstring directory;
    // Any other key is taken as a feature name. A feature without a directory of its own can't be
    // redirected and is reported like an unknown one.
    if (!m_host->FindFeature(key, directory) || directory.empty()) {
      m_errors.Add(kBadKey, L"Directories", key.c_str(), nullptr);
      continue;
    }
    if (accept(directory, value)) m_host->SetFeatureDirectory(key, value);
  }
}

void CSpecFileProcessor::ApplyUserInfo() {
  IniKeyValueMap entries;
  ReadSection(L"UserInfo", entries);
  for (const auto& [key, value] : entries) {
    if (_wcsicmp(key.c_str(), L"Name") == 0)
      m_userName = value;
    else if (_wcsicmp(key.c_str(), L"Company") == 0)
      m_company = value;
    else
      m_errors.Add(kBadKey, L"UserInfo", key.c_str(), nullptr);
  }
}

// Both answers are cleared first, so each early return leaves them empty rather than holding those
// of a previous call. Keys other than the two read here are passed over without an error.
void CSpecFileProcessor::ApplyPhoneHome() {
  m_phoneHomeVisible.clear();
  m_phoneHomeDefaultState.clear();
  CConfigInfo& configuration = m_host->GetConfiguration();
  if (!configuration.m_phoneHome || configuration.m_phoneHome->GetLibPath().empty()) return;
  OstraToolbox::IniFile file(m_path.c_str());
  OstraToolbox::IniFile::Section section;
  if (!file.FindSection(L"PhoneHome", section)) return;
  std::vector<OstraToolbox::IniFile::Item> items;
  section.GetAllItems(items);
  for (const auto& item : items) {
    if (item.GetKey() == L"DefaultState")
      item.GetValue(m_phoneHomeDefaultState);
    else if (item.GetKey() == L"Visible")
      item.GetValue(m_phoneHomeVisible);
  }
}

// ---- Generation ----

void CSpecFileProcessor::CreateOutputSpecFile(const wchar_t* path) {
  m_outputPath = path ? path : L"";
  if (m_outputPath.size() >= MAX_PATH) m_outputPath.resize(MAX_PATH - 1);
  const size_t slash = m_outputPath.find_last_of(L"\\/");
  // A separator at position 0 means the file lies in the root, where there is no folder to create.
  if (slash != std::wstring::npos && slash > 0) {
    const std::wstring folder = m_outputPath.substr(0, slash + 1);
    if (!IsDirectoryAccessible(folder.c_str())) {
      try {
        OstraToolbox::CreateDirectoryRecurse(
            OstraToolbox::StrictPath(folder.c_str(), OstraToolbox::StrictPath::kFolder));
      } catch (...) {
        // The create below fails and says so.
      }
    }
  }
  // An existing file is replaced. The handle shares nothing, so it must be closed before the
  // profile functions of WriteValue and ClearSection can open the file.
  HANDLE file =
      CreateFileW(m_outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_errors.Add(kFileNotFound, L"", m_outputPath.c_str(), nullptr);
    return;
  }
  auto write = [&](const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
  };
  // The byte order mark makes the profile functions keep the file in UTF-16. Without it they would
  // write in the ANSI code page and lose characters outside it.
  const unsigned char bom[] = {0xFF, 0xFE};
  if (!write(bom, sizeof bom)) m_errors.Add(kWriteError, L"", m_outputPath.c_str(), nullptr);
  std::wstring header;
  OstraToolbox::BuildIniHeaderComment(header);
  std::u16string utf16(header.begin(), header.end());
  if (!utf16.empty() && !write(utf16.data(), static_cast<DWORD>(utf16.size() * sizeof(char16_t))))
    m_errors.Add(kWriteError, L"", m_outputPath.c_str(), nullptr);
  CloseHandle(file);
}

void CSpecFileProcessor::CheckWrite(BOOL written, const wchar_t* section) {
  // A lost answer would make the generated file say less than the user
  // chose; it is reported when generation ends.
  if (!written) m_errors.Add(kWriteError, section, m_outputPath.c_str(), nullptr);
}

void CSpecFileProcessor::WriteValue(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  // A null value is written as empty text, because the profile function would take null as an
  // order to delete the key.
  CheckWrite(WritePrivateProfileStringW(section, key, value ? value : L"", m_outputPath.c_str()), section);
}

void CSpecFileProcessor::ClearSection(const wchar_t* section) {
  // Two zeros form an empty list of lines, so the section loses its keys.
  const wchar_t empty[2] = {L'\0', L'\0'};
  CheckWrite(WritePrivateProfileSectionW(section, empty, m_outputPath.c_str()), section);
}

// Call this after the last write. m_errors is shared with loading, so errors recorded there are
// thrown here too.
void CSpecFileProcessor::ThrowIfErrors() {
  if (!m_errors.empty())
    throw ZQInstallerError::SpecFileErrors("SpecFileProcessor", 708, m_errors, L"Errors in the spec file.");
}
