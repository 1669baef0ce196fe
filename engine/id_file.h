// The ID file at the root of every volume of a distribution: which
// distribution, version and volume it holds, and the program that starts it.
#pragma once

#include "afx/cstring.h"

class CIdFile {
 public:
  explicit CIdFile(bool exePathRequired) : m_exePathRequired(exePathRequired) {}
  virtual ~CIdFile() = default;

  // Reads the [Volume Id] section of the file; every missing required key
  // (or the missing section, which a missing file gives) is collected and
  // thrown as one IniFileErrors.
  void Read(const CStringW& path);

  const bool m_exePathRequired;
  CStringW m_exePath;
  CStringW m_distributionGuid;
  CStringW m_distributionType;
  CStringW m_distributionLanguage;
  CStringW m_updateInfoFile;
  CStringW m_distPackageGuid;
  CStringW m_distributionVersion;
  CStringW m_volume;
};
