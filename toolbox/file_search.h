// Enumerates the entries of one folder that match a Windows wildcard
// pattern, one per call, each as a full strict path.
#pragma once

#include "toolbox/strict_path.h"
#include "windows.h"

namespace OstraToolbox {

class FileSearch {
 public:
  // Flags of Find.
  // kIncludeDotFolders: only "." and ".." are skipped, so that recursive
  // erases and copies see folders such as ".svn".
  enum : DWORD { kFilesOnly = 0x1, kRaiseOnFailure = 0x2, kIncludeDotFolders = 0x4 };

  FileSearch(const wchar_t* folderText, const wchar_t* pattern);
  // A search of a pattern path ("C:\src\*.txt"): the folder is its parent.
  explicit FileSearch(const wchar_t* patternPath);
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // True when a next entry was found (currentPath and findData describe it).
  bool Find(DWORD flags);
  bool IsFile() const;
  bool IsDirectory() const;
  // A symbolic link or other reparse point: recursive walks never enter one.
  bool IsReparsePoint() const;

  WIN32_FIND_DATAW findData;
  HANDLE findHandle = nullptr;
  StrictPath searchPath;
  StrictPath folder;
  StrictPath currentPath;

 private:
  bool Step(bool first);
};

}  // namespace OstraToolbox
