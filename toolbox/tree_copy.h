// Copying sets of files and whole folder trees, and moving folders.
#pragma once

#include "windows.h"

namespace OstraToolbox {

// Flags of CopyFiles and CopyFiles_recurse.
enum : DWORD {
  kCopySkipUpToDate = 0x1,  // skip a target written at the source's time or later
  kCopyMirror = 0x2,        // delete matching target files that got no source
  kCopyRecurse = 0x4,       // descend into matching subfolders
  kCopyStrict = 0x8,        // a missing source folder or no match is an error
  kCopyFailIfExists = 0x10,
};

// `sourcePattern` is a folder with a wildcard pattern or a file name as its
// last element ("C:\src\*.txt"). A mirror copy whose source folder is missing
// deletes nothing; symbolic links to folders are never entered.
void CopyFiles_recurse(const wchar_t* sourcePattern, const wchar_t* targetFolder, const wchar_t* newName, DWORD flags,
                       bool& copied);
void CopyFiles(const wchar_t* sourcePattern, const wchar_t* targetFolder, const wchar_t* newName, DWORD flags);
void MoveDirectory(const wchar_t* sourceFolder, const wchar_t* targetFolder);

}  // namespace OstraToolbox
