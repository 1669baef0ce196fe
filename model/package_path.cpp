// Where a part's package is, and the disc labels Windows Installer prompts
// for when it later needs the product's source.
#include <cwctype>

#include "model/internal.h"
#include "model/part.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/strict_path.h"

using namespace ZQInstallerError;

namespace {

// Works out where a part's package lies and records its disc labels in Windows Installer's source
// lists. UpdateVolumeCache packs the product code with PackGuid, fills it into each registry
// location's key format, and writes labels, prompt and media folder there. It takes the folder
// from GetPackagePath, which throws when the distribution's current volume is not the part's. Both
// methods read fields that population has set.
constexpr UINT kDiskPromptString = 254;

// The handle opens the key, rootName only spells it out in log lines, and %s in the format takes
// the packed product code.
struct MediaLocation {
  HKEY root;
  const wchar_t* rootName;
  const wchar_t* format;
};

// Windows Installer keeps per-machine products under the first root and per-user products under
// the second, so one of the two is normally absent.
const MediaLocation kMediaLocations[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"Installer\\Products\\%s\\SourceList\\Media"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"Software\\Microsoft\\Installer\\Products\\%s\\SourceList\\Media"},
};

LONG SetString(HKEY key, const std::wstring& name, const std::wstring& value) {
  // REG_SZ data is sized in bytes with its terminating null: the one-character text "1" is passed
  // as 4 bytes.
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

bool PackGuid(const wchar_t* productCode, std::wstring& packed) {
  packed.clear();
  const std::wstring code = productCode ? productCode : L"";
  // "{8-4-4-4-12}": anything else would put other text into a registry path.
  if (code.size() != 38 || code[0] != L'{' || code[37] != L'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // With the brace at index 0, the dashes of the 8-4-4-4-12 form fall at 9, 14, 19 and 24; the
    // other places must hold hex digits.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? code[i] != L'-' : !std::iswxdigit(code[i])) return false;
  }
  // Appends a group back to front: reversed(1, 8) turns "12345678" into "87654321".
  auto reversed = [&](size_t first, size_t count) {
    for (size_t i = count; i > 0; --i) packed += code[first + i - 1];
  };
  reversed(1, 8);
  reversed(10, 4);
  reversed(15, 4);
  // The last 16 digits are swapped within each pair, so "80C1" becomes "081C". The start indices
  // step over the dash at 24, and the result totals 8 + 4 + 4 + 16 = 32 characters.
  for (size_t i : {20u, 22u, 25u, 27u, 29u, 31u, 33u, 35u}) {
    packed += code[i + 1];
    packed += code[i];
  }
  return true;
}

std::wstring CPart::GetPackagePath() const {
  CStringW path = m_partInfo->GetPath().c_str();
  const int volume = m_partInfo->GetVolume();
  const int current = m_distribution->GetCurrentVolume();
  // The volume is compared before the path is looked at, so even a full drive or share path throws
  // when another volume is current.
  if (current != volume) {
    const CStringW root = m_distribution->GetCurrentRootPath();
    throw IncorrectVolume(__FILE__, __LINE__, path, root, static_cast<unsigned long>(current),
                          static_cast<unsigned long>(volume),
                          L"While looking for %1, expected volume %4 to be at %2.  Found volume %3");
  }
  // A drive or share path is whole; only a relative one loses a leading
  // backslash (dropping it first would make a share "\\server\\...").
  if (path.GetLength() > 1 && (path[1] == L':' || path[1] == L'\\')) return path.GetString();
  RemoveLeadingBackslash(path);
  OstraToolbox::StrictPath full(m_distribution->GetCurrentRootPath(), OstraToolbox::StrictPath::kFolder);
  full.Append(path, 0);
  return full.GetPath();
}

void CPart::UpdateVolumeCache(const wchar_t* diskPrompt) const {
  const std::wstring prompt = diskPrompt ? diskPrompt : L"";
  model::LogLine(model::kLogInfo, L"Attempting to update volume location cache for " + m_productName);
  std::wstring packed;
  const bool isGuid = PackGuid(m_productCode.c_str(), packed);
  for (const MediaLocation& location : kMediaLocations) {
    CStringW subkey;
    subkey.Format(location.format, packed.c_str());
    const std::wstring name = std::wstring(location.rootName) + L"\\" + subkey.GetString();
    // Keys are never created: only a product Windows Installer knows has them.
    HKEY key = nullptr;
    // Stays in place when the product code is no braced GUID: no key is opened, and both locations
    // are logged as errors with this code.
    LONG result = ERROR_INVALID_PARAMETER;
    if (isGuid)
      result =
          RegOpenKeyExW(location.root, subkey, 0, KEY_WRITE | (OstraToolbox::IsWow64() ? KEY_WOW64_64KEY : 0), &key);
    if (result == ERROR_SUCCESS) {
      // Every write counts: the first failure is the one reported.
      auto write = [&](const std::wstring& value, const std::wstring& data) {
        const LONG r = SetString(key, value, data);
        if (r != ERROR_SUCCESS && result == ERROR_SUCCESS) result = r;
      };
      // Value names count from 1 in label order: a first label "Disc1" with the prompt "Setup" is
      // stored under "1" as "Disc1;Setup".
      for (size_t i = 0; i < m_volumeLabels.size(); ++i)
        write(std::to_wstring(i + 1), m_volumeLabels[i] + L";" + prompt);
      // The resource text serves as the format, with the prompt as its argument.
      std::wstring templateText;
      CConfigInfo::LoadResourceString(CurrentResourceModule(), kDiskPromptString, templateText);
      CStringW text;
      text.Format(templateText.c_str(), prompt.c_str());
      write(L"DiskPrompt", text.GetString());
      // The drive and folder of the package path; a share has no drive.
      const std::wstring package = GetPackagePath();
      if (package.size() > 1 && package[1] == L':') {
        const size_t slash = package.rfind(L'\\');
        // Keeps the folder with both its backslashes and without the drive: "D:\pkg\a.msi" gives
        // "\pkg\", and "D:\a.msi" gives "\". A path with no backslash after the drive gives an
        // empty folder.
        const std::wstring folder = slash == std::wstring::npos || slash < 2 ? L"" : package.substr(2, slash - 1);
        // GetDriveTypeW expects a root with its trailing backslash, such as "D:\".
        const UINT type = GetDriveTypeW((package.substr(0, 2) + L"\\").c_str());
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) write(L"MediaPackage", folder);
      }
      RegCloseKey(key);
      if (result == ERROR_SUCCESS) {
        model::LogLine(model::kLogInfo, L"VolumeCache: Modified keys in " + name);
        continue;
      }
    }
    // An absent key is an ordinary outcome and is logged as information; a failed open or write
    // for another reason is an error.
    if (result == ERROR_FILE_NOT_FOUND)
      model::LogLine(model::kLogInfo, L"VolumeCache: Did not find keys in " + name);
    else
      model::LogLine(model::kLogError, L"VolumeCache: Failed to modify key values in " + name + L" - Windows Error " +
                                           std::to_wstring(result));
  }
}
