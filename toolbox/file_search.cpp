#include "toolbox/file_search.h"

#include <cstring>

#include "logging/errors.h"
#include "toolbox/file_primitives.h"

namespace OstraToolbox {

namespace {
constexpr DWORD kFolderWildcards = StrictPath::kFolder | StrictPath::kWildcards;
constexpr DWORD kNameWildcards = StrictPath::kFileName | StrictPath::kWildcards;

bool IsDotName(const wchar_t* name, DWORD flags) {
  if (name[0] != L'.') return false;
  if (!(flags & FileSearch::kIncludeDotFolders)) return true;
  return name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0');
}
}  // namespace

FileSearch::FileSearch(const wchar_t* folderText, const wchar_t* pattern)
    : searchPath(folderText, kFolderWildcards), folder(folderText, kFolderWildcards) {
  std::memset(&findData, 0, sizeof findData);
  searchPath.Append(pattern, kNameWildcards);
}

FileSearch::FileSearch(const wchar_t* patternPath)
    : searchPath(patternPath, StrictPath::kWildcards), folder(patternPath, StrictPath::kWildcards) {
  std::memset(&findData, 0, sizeof findData);
  folder.GetParentDirectory();
}

FileSearch::~FileSearch() {
  if (findHandle && findHandle != INVALID_HANDLE_VALUE) FindClose(findHandle);
  findHandle = nullptr;
}

bool FileSearch::Step(bool first) {
  CriticalErrorModeGuard guard;
  if (first) {
    findHandle = FindFirstFileW(searchPath.GetPath(), &findData);
    return findHandle != INVALID_HANDLE_VALUE;
  }
  return FindNextFileW(findHandle, &findData) != FALSE;
}

bool FileSearch::Find(DWORD flags) {
  if (findHandle == INVALID_HANDLE_VALUE)
    ReportError(kErrorBadCall, L"%s failed on previous call. It should not be called again.",
                L"OstraToolbox::FileSearch::Find");
  const bool first = findHandle == nullptr;
  if (!Step(first)) {
    if (first && (flags & kRaiseOnFailure)) ReportLastWindowsError(L"FindFirstFile");
    return false;
  }
  // Skipped folders: "." and "..", any other dot-named one, and all of them
  // for a search of files only.
  while ((findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         ((flags & kFilesOnly) || IsDotName(findData.cFileName, flags))) {
    if (!Step(false)) {
      if (first) {
        FindClose(findHandle);
        findHandle = INVALID_HANDLE_VALUE;
        if (flags & kRaiseOnFailure)
          ReportError(kErrorNotFound, L"%s failed because directories were found that match, but no files were found.",
                      L"OstraToolbox::FileSearch::Find");
      }
      return false;
    }
  }
  currentPath = folder;
  currentPath.Append(findData.cFileName, IsDirectory() ? StrictPath::kFolder : StrictPath::kFileName);
  return true;
}

bool FileSearch::IsFile() const {
  return findHandle && findHandle != INVALID_HANDLE_VALUE && !(findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSearch::IsDirectory() const { return (findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool FileSearch::IsReparsePoint() const { return (findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace OstraToolbox
