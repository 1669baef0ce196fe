// Runs the maker's checksum tool zqfciv.exe, which lies beside the module
// that holds the toolbox: generates, verifies and updates checksum files.
#pragma once

#include "toolbox/strict_path.h"

namespace OstraToolbox {

class OstraChecksum {
 public:
  OstraChecksum();

  // Replaces the checksum file only once the tool has succeeded.
  void GenerateChecksumFile(const StrictPath& folder, const StrictPath& checksumFile);
  bool VerifyChecksum(const StrictPath& folder, const StrictPath& checksumFile);
  bool UpdateChecksum(const StrictPath& file, const StrictPath& rootFolder, const StrictPath& checksumFile);

  const StrictPath& GetToolPath() const { return m_tool; }

 private:
  StrictPath m_tool;
};

// The path as one quoted argument. A path never holds a double quote (strict
// paths refuse it); trailing backslashes are doubled so that they don't
// escape the closing quote, as with a drive root "C:\".
std::wstring QuotePathArgument(const wchar_t* path);

}  // namespace OstraToolbox
