#include "toolbox/tree_copy.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "logging/errors.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"
#include "toolbox/file_search.h"
#include "toolbox/strict_path.h"

namespace OstraToolbox {

void CopyFiles_recurse(const wchar_t* sourcePattern, const wchar_t* targetFolderText, const wchar_t* newName,
                       DWORD flags, bool& copied) {
  StrictPath sourceFolder(sourcePattern, StrictPath::kWildcards);
  sourceFolder.GetParentDirectory();
  StrictPath pattern(sourcePattern, StrictPath::kWildcards);
  pattern.GetFileName();
  StrictPath targetFolder(targetFolderText, StrictPath::kFolder);

  // In a folder made just now every target is new.
  const bool freshTarget = !DirectoryExists(targetFolder.GetPath());
  CreateDirectoryRecurse(targetFolder);

  const bool sourceExists = DirectoryExists(sourceFolder.GetPath());
  std::set<StrictPath> mirror;
  if ((flags & kCopyMirror) && sourceExists) {
    FileSearch targets(targetFolder.GetPath(), pattern.GetPath());
    while (targets.Find(FileSearch::kFilesOnly)) mirror.insert(StrictPath(targets.findData.cFileName, StrictPath::kFileName));
  }

  if ((flags & kCopyStrict) && (flags & kCopyRecurse) && !sourceExists)
    ReportError(kErrorNotFound, L"The source directory does not exist.");

  // One listing serves both passes: the files are copied as they come, the
  // folders kept to be entered once the files of this folder are done.
  const bool recurse = (flags & kCopyRecurse) && sourceExists;
  std::vector<std::pair<StrictPath, std::wstring>> subfolders;  // path, name
  {
    const DWORD findFlags =
        (recurse ? static_cast<DWORD>(FileSearch::kIncludeDotFolders) : FileSearch::kFilesOnly) |
        ((flags & kCopyStrict) && !(flags & kCopyRecurse) ? static_cast<DWORD>(FileSearch::kRaiseOnFailure) : 0u);
    FileSearch sources(sourcePattern);
    while (sources.Find(findFlags)) {
      if (sources.IsDirectory()) {
        // A linked folder may lead out of the tree or back into it.
        if (!sources.IsReparsePoint()) subfolders.emplace_back(sources.currentPath, sources.findData.cFileName);
        continue;
      }
      const wchar_t* name = newName && newName[0] ? newName : sources.findData.cFileName;
      StrictPath target(targetFolder);
      target.Append(name, StrictPath::kFileName);
      mirror.erase(StrictPath(name, StrictPath::kFileName));
      if (flags & kCopySkipUpToDate) {
        if (FileExists(target.GetPath())) {
          FILETIME written;
          GetFileTime(target, nullptr, nullptr, &written);
          if (CompareFileTime(&written, &sources.findData.ftLastWriteTime) >= 0) {
            copied = true;
            AddMessageToDebugLog(
                L"Skipping copying file %s. File already exists in target directory and is newer than or the same as "
                L"the one is source directory.\r\n",
                sources.currentPath.GetPath());
            continue;
          }
        }
      }
      detail::CopyFileIgnoreAttribs(sources.currentPath, target, false, nullptr,
                                    (flags & kCopyFailIfExists) ? COPY_FILE_FAIL_IF_EXISTS : 0,
                                    freshTarget && !(newName && newName[0]));
      copied = true;
    }
  }

  for (const StrictPath& name : mirror) {
    StrictPath stale(targetFolder);
    stale.Append(name.GetPath(), StrictPath::kFileName);
    DeleteFileW(stale.GetPath());
  }

  for (const auto& [folder, folderName] : subfolders) {
    StrictPath subPattern(folder, StrictPath::kFolder | StrictPath::kWildcards);
    subPattern.Append(pattern.GetPath(), StrictPath::kFileName | StrictPath::kWildcards);
    StrictPath subTarget(targetFolder);
    subTarget.Append(folderName.c_str(), StrictPath::kFolder);
    CopyFiles_recurse(subPattern.GetPath(), subTarget.GetPath(), newName, flags, copied);
  }
}

void CopyFiles(const wchar_t* sourcePattern, const wchar_t* targetFolder, const wchar_t* newName, DWORD flags) {
  detail::WithReport(
      [&] {
        bool copied = false;
        CopyFiles_recurse(sourcePattern, targetFolder, newName, flags, copied);
        if (!copied && (flags & kCopyStrict)) ReportError(kErrorNotFound, L"No matching files were found.");
      },
      [&] {
        return ScopedErrorReport(
            FormatResourceString(9312, sourcePattern, targetFolder, newName ? newName : L""),
            FormatString(L"OstraToolbox: %s failed.", L"OstraToolbox::CopyFiles"));
      });
}

void MoveDirectory(const wchar_t* sourceFolder, const wchar_t* targetFolder) {
  detail::WithReport(
      [&] {
        StrictPath pattern(sourceFolder, StrictPath::kFolder | StrictPath::kWildcards);
        pattern.Append(L"*.*", StrictPath::kFileName | StrictPath::kWildcards);
        bool copied = false;
        CopyFiles_recurse(pattern.GetPath(), targetFolder, nullptr, kCopyRecurse | kCopyFailIfExists, copied);
        StrictPath source(sourceFolder, StrictPath::kFolder);
        EraseDirectoryContents(source, true);
        RemoveDirectoryW(source.GetPath());
      },
      [&] {
        return ScopedErrorReport(FormatResourceString(9134, sourceFolder, targetFolder),
                                 FormatString(L"OstraToolbox: %s failed.", L"OstraToolbox::MoveDirectory"));
      });
}

}  // namespace OstraToolbox
