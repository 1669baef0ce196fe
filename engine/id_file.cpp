/*
 * Copies the volume id section into the object's members, driven by a table that pairs each key
 * with its target and a required flag. When the section itself is missing, that is the one fault
 * reported, as no key is looked up.
 */
#include "engine/id_file.h"

#include "toolbox/app_errors.h"
#include "toolbox/ini_error_list.h"
#include "toolbox/ini_text_file.h"

void CIdFile::Read(const CStringW& path) {
  IniErrorList errors;
  const wchar_t* section = L"Volume Id";
  OstraToolbox::IniTextFile file(path.GetString());
  if (!file.HasSection(section)) {
    errors.Add(3, section, nullptr, nullptr);
  } else {
    const OstraToolbox::IniTextSection& values = file.GetSection(section);
    struct Key {
      const wchar_t* name;
      CStringW* member;
      bool required;
    } keys[] = {
        {L"ExePath", &m_exePath, m_exePathRequired},
        {L"DistributionGUID", &m_distributionGuid, true},
        {L"DistributionVersion", &m_distributionVersion, true},
        {L"Volume", &m_volume, true},
        {L"DistributionType", &m_distributionType, false},
        {L"DistributionLanguage", &m_distributionLanguage, false},
        {L"UpdateInfoFile", &m_updateInfoFile, false},
        {L"DistPackageGUID", &m_distPackageGuid, false},
    };
    for (const Key& key : keys) {
      try {
        *key.member = values.GetItemValue(key.name).c_str();
      } catch (const OstraToolbox::IniException2&) {
        // An optional key that is missing leaves its member with the value it had before the call.
        if (key.required) errors.Add(2, section, key.name, nullptr);
      }
    }
  }
  // The members whose keys were found are already set when this throws.
  if (!errors.empty())
    throw ZQInstallerError::IniFileErrors("IdFile", 123, errors, L"Found while attemping to read the volume id file.");
}
