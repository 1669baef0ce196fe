// File and folder operations on strict paths: sizes, times, attributes, a
// copy whatever the target's attributes, folders with all their parents,
// erasing folder trees, and a record that undoes what they created.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolbox/strict_path.h"
#include "windows.h"

namespace OstraToolbox {

class FileSystemRollback {
 public:
  FileSystemRollback();
  ~FileSystemRollback();
  FileSystemRollback(const FileSystemRollback&) = delete;
  FileSystemRollback& operator=(const FileSystemRollback&) = delete;

  void AddFile(const wchar_t* path);
  void AddDirectory(const wchar_t* path);
  void Commit();
  // Deletes the files (oldest first), then the folders (newest first).
  void Rollback();

 private:
  struct Record {
    std::vector<std::wstring> files;
    std::vector<std::wstring> directories;
  };
  std::unique_ptr<Record> m_record;
};

ULONG ConvertFileSizeBytesToMB(ULONGLONG bytes, bool round);
ULONGLONG ConvertFileSizeMBToBytes(ULONG megabytes);
ULONGLONG GetFileSize(const StrictPath& file, ULONGLONG limit);
ULONGLONG GetDirectorySizeRecursive(const StrictPath& folder, ULONGLONG limit);
ULONGLONG GetDirectorySize(const StrictPath& folder, ULONGLONG limit);
void GetFileTime(const StrictPath& file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
void SetFileTime(const StrictPath& file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
void RemoveFileAttributes(const StrictPath& file, DWORD attributes);

// A target that existed before the copy is never recorded in the rollback:
// rolling back must not delete what was there first.
void CopyFileIgnoreAttribs(const StrictPath& source, const StrictPath& target, bool move,
                           FileSystemRollback* rollback = nullptr, DWORD copyFlags = 0);
void CreateDirectoryRecurse(const StrictPath& folder, LPSECURITY_ATTRIBUTES security = nullptr,
                            FileSystemRollback* rollback = nullptr);
// Never follows a symbolic link out of the tree: a link is removed itself.
void EraseDirectoryContents(const StrictPath& folder, bool deleteFolder);

namespace detail {
// CopyFileIgnoreAttribs for a caller that knows the target is absent (a
// folder it has just created): the attribute reset would find nothing.
void CopyFileIgnoreAttribs(const StrictPath& source, const StrictPath& target, bool move,
                           FileSystemRollback* rollback, DWORD copyFlags, bool targetAbsent);

// Runs `body`; when an exception leaves it, the report made by `makeReport`
// adds its texts on the way out. The texts are built only on failure.
template <typename Body, typename MakeReport>
decltype(auto) WithReport(Body&& body, MakeReport&& makeReport) {
  try {
    return body();
  } catch (...) {
    auto report = makeReport();
    throw;
  }
}
}  // namespace detail

}  // namespace OstraToolbox
