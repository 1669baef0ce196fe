// Places to put files: a temporary file that deletes itself, a uniquely
// named temporary folder, the maker's shared folder, rights on a folder, and
// the check that a folder path is usable for an installation.
#pragma once

#include <string>

#include "toolbox/strict_path.h"
#include "windows.h"

namespace OstraToolbox {

class TemporaryFile : public StrictPath {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() override;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // A new empty file "zqi*.TMP" in the temporary folder, unless the object
  // already names one.
  TemporaryFile& Create();
  TemporaryFile& CopyFrom(const StrictPath& source);
};

// Creates a new folder named from the prefix, the process id and a random
// number in the user's temporary folder. The folder is made by this call:
// a name that exists already, or appears meanwhile, is drawn again.
void CreateUniqueTempDirectory(const wchar_t* prefix, StrictPath& out);

void GetZQSharedDir(StrictPath& out, bool raiseOnFailure);

// Lets authenticated users read and run what is below the path, added to the
// rights already there. False when that could not be done.
bool SetPermissions(std::wstring path);

// 0 when the path names an existing, usable folder; otherwise a Windows
// error code with a message for the user in `message`.
DWORD ValidateDirectoryPath(const wchar_t* path, std::wstring& message);

}  // namespace OstraToolbox
