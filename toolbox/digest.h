// MD5 digests of files in their Base64 and hexadecimal texts, checksum files
// (XML root FCIV, entries FILE_ENTRY with name and MD5), and the version
// text of a module. A checksum only guards against corruption: the checksum
// file travels with the files it lists.
#pragma once

#include <pugixml.hpp>

#include <string>

#include "toolbox/md5.h"
#include "toolbox/strict_path.h"
#include "windows.h"

namespace OstraToolbox {

class IChecksumProgress {
 public:
  virtual ~IChecksumProgress() = default;
  virtual void OnProgress(int percent, bool* cancel) = 0;
};

// Raises the C run-time error for "_tfopen" when the file cannot be opened.
void ComputeFileMd5(const StrictPath& file, Md5Digest digest);
// False when cancelled or on any error; the digest is finished either way.
bool ComputeFileMd5WithProgress(const StrictPath& file, Md5Digest digest, IChecksumProgress* progress);
// False for a missing file, the output untouched.
bool GetFileMd5Base64(const StrictPath& file, std::wstring& out);

class FileMd5Base64 : public std::wstring {
 public:
  explicit FileMd5Base64(const StrictPath& file) { GetFileMd5Base64(file, *this); }
};

struct FileMd5Hex {
  FileMd5Hex(const StrictPath& file, IChecksumProgress* progress = nullptr);
  std::wstring text;
  IChecksumProgress* progress;
};

int CompareWithFileMd5Base64(const std::wstring& expected, const StrictPath& file);
int CompareWithFileMd5Hex(const FileMd5Hex& expected, const StrictPath& file);
int CompareStrings(const std::wstring& a, const std::wstring& b);
int CompareStringsNoCase(const std::wstring& a, const std::wstring& b);

class ChecksumXml {
 public:
  explicit ChecksumXml(const StrictPath& file);
  ChecksumXml(const ChecksumXml&) = delete;
  ChecksumXml& operator=(const ChecksumXml&) = delete;

  void LoadChecksumXml(const StrictPath& file);
  // An entry whose name is not a valid path is passed over.
  bool GetStoredChecksum(const StrictPath& file, std::wstring& out) const;
  int CompareWithStored(const StrictPath& file, const std::wstring& expected) const;

  pugi::xml_document document;
  pugi::xml_node root;
};

std::wstring GetModuleVersionString(HMODULE module);

}  // namespace OstraToolbox
