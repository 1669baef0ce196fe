#include "toolbox/file_ops.h"

#include <cwchar>

#include "logging/errors.h"
#include "logging/output.h"
#include "toolbox/error_context.h"
#include "toolbox/file_primitives.h"
#include "toolbox/file_search.h"
#include "toolbox/retry_ops.h"

namespace OstraToolbox {

namespace {

// The scoped report of kind 20 and code -12 most operations carry.
ScopedErrorReport WindowsReport(UINT message, std::wstring detail, std::wstring debugText) {
  return ScopedErrorReport(kKindError, kErrorWindows, FormatResourceString(message), std::move(detail),
                           std::move(debugText));
}

bool IsDriveRoot(const wchar_t* text) {
  return iswalpha(text[0]) && text[1] == L':' && (text[2] == L'\0' || (text[2] == L'\\' && text[3] == L'\0'));
}

}  // namespace

// ---- Rollback ----

FileSystemRollback::FileSystemRollback() : m_record(std::make_unique<Record>()) {}

FileSystemRollback::~FileSystemRollback() { Rollback(); }

void FileSystemRollback::AddFile(const wchar_t* path) { m_record->files.emplace_back(path); }

void FileSystemRollback::AddDirectory(const wchar_t* path) { m_record->directories.emplace_back(path); }

void FileSystemRollback::Commit() {
  m_record->files.clear();
  m_record->directories.clear();
}

void FileSystemRollback::Rollback() {
  for (const std::wstring& file : m_record->files) DeleteFileW(file.c_str());
  for (auto it = m_record->directories.rbegin(); it != m_record->directories.rend(); ++it)
    RemoveDirectoryW(it->c_str());
  Commit();
}

// ---- Sizes and times ----

ULONG ConvertFileSizeBytesToMB(ULONGLONG bytes, bool round) {
  ErrorContextScope guard(L"OstraToolbox: %s failed. FileSizeInBytes: %I64u",
                          L"OstraToolbox::ConvertFileSizeBytesToMB", bytes);
  ULONGLONG megabytes = round ? static_cast<ULONGLONG>(static_cast<double>(bytes) * (1.0 / 1048576.0) + 0.5)
                              : bytes >> 20;
  if (megabytes > 0xFFFFFFFFull) ReportError(kErrorInternal, L"     File size exceeds ULONG_MAX (4096 terabytes).");
  return static_cast<ULONG>(megabytes);
}

ULONGLONG ConvertFileSizeMBToBytes(ULONG megabytes) {
  ErrorContextScope guard(L"OstraToolbox: %s failed. FileSizeInMB: %du", L"OstraToolbox::ConvertFileSizeMBToBytes",
                          megabytes);
  return static_cast<ULONGLONG>(megabytes) * 1048576ull;
}

ULONGLONG GetFileSize(const StrictPath& file, ULONGLONG limit) {
  return detail::WithReport(
      [&] {
        ULONGLONG size = 0;
        {
          CriticalErrorModeGuard mode;
          if (GetFileAttributesW(file.GetPath()) == INVALID_FILE_ATTRIBUTES) ReportLastWindowsError(L"GetFileAttributes");
          WIN32_FIND_DATAW data;
          HANDLE search = FindFirstFileW(file.GetPath(), &data);
          if (search == INVALID_HANDLE_VALUE) ReportLastWindowsError(L"FindFirstFile");
          FindClose(search);
          size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        if (size > limit) {
          AddMessageToDebugLog(
              L"WARNING: OstraToolbox: %s returning incorrect file size because size exceeds specified limit. File: "
              L"%s Size: %I64u, Limit: %I64u",
              L"OstraToolbox::GetFileSize", file.GetPath(), size, limit);
          return limit;
        }
        return size;
      },
      [&] {
        return WindowsReport(9137, FormatResourceString(9305, file.GetPath()),
                             FormatString(L"OstraToolbox: %s failed. File: %s Size limit: %I64u",
                                          L"OstraToolbox::GetFileSize", file.GetPath(), limit));
      });
}

ULONGLONG GetDirectorySizeRecursive(const StrictPath& folder, ULONGLONG limit) {
  ErrorContextScope guard(L"     %s failed on directory: %s", L"OstraToolbox::GetDirectorySizeRecursive",
                          folder.GetPath());
  FileSearch search(folder.GetPath(), L"*.*");
  ULONGLONG sum = 0;
  while (search.Find(0)) {
    ULONGLONG contribution = 0;
    if (search.IsDirectory()) {
      // A linked folder may lie outside the tree, or hold the tree itself.
      if (search.IsReparsePoint()) continue;
      contribution = GetDirectorySizeRecursive(search.currentPath, limit);
    } else {
      contribution = GetFileSize(search.currentPath, limit);
    }
    if (sum > limit - contribution) return limit;
    sum += contribution;
  }
  return sum;
}

ULONGLONG GetDirectorySize(const StrictPath& folder, ULONGLONG limit) {
  return detail::WithReport(
      [&] {
        // A drive root has no entry of its own to find.
        if (IsDriveRoot(folder.GetPath())) {
          if (!DirectoryExists(folder.GetPath())) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            ReportLastWindowsError(L"FindFirstFile");
          }
          return GetDirectorySizeRecursive(folder, limit);
        }
        std::wstring text;
        folder.RemoveTrailingBackslash(text);
        FileSearch search(text.c_str());
        search.Find(FileSearch::kRaiseOnFailure);
        if (!search.IsDirectory())
          RaiseErrorWithDetails(kErrorInvalidPath, FormatResourceString(9349), FormatResourceString(9350, folder.GetPath()),
                                L"The directory given is actually a file.");
        return GetDirectorySizeRecursive(folder, limit);
      },
      [&] {
        return WindowsReport(9017, FormatResourceString(9306, folder.GetPath()),
                             FormatString(L"OstraToolbox: %s failed. Directory: %s Size limit: %I64u",
                                          L"OstraToolbox::GetDirectorySize", folder.GetPath(), limit));
      });
}

void GetFileTime(const StrictPath& file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  ErrorContextScope guard(L"%s failed. File='%s'", L"OstraToolbox::GetFileTime", file.GetPath());
  ScopedHandle handle(CreateFileW(file.GetPath(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) ReportLastWindowsError(L"CreateFile");
  if (!::GetFileTime(handle.Get(), creation, lastAccess, lastWrite)) ReportLastWindowsError(L"GetFileTime");
}

void SetFileTime(const StrictPath& file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  ErrorContextScope guard(L"%s failed. File='%s'", L"OstraToolbox::SetFileTime", file.GetPath());
  ScopedHandle handle(CreateFileW(file.GetPath(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) ReportLastWindowsError(L"CreateFile");
  if (!::SetFileTime(handle.Get(), creation, lastAccess, lastWrite)) ReportLastWindowsError(L"SetFileTime");
}

void RemoveFileAttributes(const StrictPath& file, DWORD attributes) {
  detail::WithReport(
      [&] {
        CriticalErrorModeGuard mode;
        DWORD current = GetFileAttributesW(file.GetPath());
        if (current == INVALID_FILE_ATTRIBUTES) ReportLastWindowsError(L"GetFileAttributes");
        if (current & attributes) SetFileAttributesW(file.GetPath(), current & ~attributes);
      },
      [&] {
        return WindowsReport(9137, FormatResourceString(9305, file.GetPath()),
                             FormatString(L"OstraToolbox: %s failed. File: %s Attributes:%d",
                                          L"OstraToolbox::RemoveFileAttributes", file.GetPath(),
                                          static_cast<int>(attributes)));
      });
}

// ---- Copy, create, delete ----

void CopyFileIgnoreAttribs(const StrictPath& source, const StrictPath& target, bool move,
                           FileSystemRollback* rollback, DWORD copyFlags) {
  detail::CopyFileIgnoreAttribs(source, target, move, rollback, copyFlags, false);
}

void detail::CopyFileIgnoreAttribs(const StrictPath& source, const StrictPath& target, bool move,
                                   FileSystemRollback* rollback, DWORD copyFlags, bool targetAbsent) {
  detail::WithReport(
      [&] {
        CriticalErrorModeGuard mode;
        bool existed = !targetAbsent && rollback && GetFileAttributesW(target.GetPath()) != INVALID_FILE_ATTRIBUTES;
        if (!targetAbsent) SetFileAttributesW(target.GetPath(), FILE_ATTRIBUTE_NORMAL);
        BOOL cancel = FALSE;
        if (!OstraCopyFileEx(source.GetPath(), target.GetPath(), CopyProgressCallback, const_cast<wchar_t*>(target.GetPath()), &cancel,
                             copyFlags, move)) {
          DWORD error = GetLastError();
          ThrowIfAbortRequested();
          SetLastError(error);
          ReportLastWindowsError(L"OstraCopyFileEx");
        }
        if (rollback && !existed) rollback->AddFile(target.GetPath());
        SetFileAttributesW(target.GetPath(), FILE_ATTRIBUTE_ARCHIVE);
      },
      [&] {
        return WindowsReport(9138, FormatResourceString(9307, source.GetPath(), target.GetPath()),
                             FormatString(L"OstraToolbox: %s failed.", L"OstraToolbox::CopyFileIgnoreAttribs"));
      });
}

void CreateDirectoryRecurse(const StrictPath& folder, LPSECURITY_ATTRIBUTES security, FileSystemRollback* rollback) {
  detail::WithReport(
      [&] {
        StrictPath root(folder, StrictPath::kFolder);
        root.GetVolume(true);
        const size_t rootLength = std::wcslen(root.GetPath());
        wchar_t buffer[MAX_PATH];
        std::wcsncpy(buffer, folder.GetPath(), MAX_PATH - 1);
        buffer[MAX_PATH - 1] = L'\0';
        RemoveLastSlash(buffer);
        const size_t length = std::wcslen(buffer);
        if (rootLength == 0 || length < rootLength) return;
        auto create = [&](const wchar_t* prefix) {
          if (DirectoryExists(prefix)) return;
          {
            CriticalErrorModeGuard mode;
            if (!OstraCreateDirectory(prefix, security)) ReportLastWindowsError(L"OstraCreateDirectory");
          }
          if (rollback) rollback->AddDirectory((std::wstring(prefix) + L"\\").c_str());
        };
        for (size_t at = rootLength - 1;;) {
          wchar_t* next = at + 1 < length ? std::wcschr(buffer + at + 1, L'\\') : nullptr;
          if (!next) {
            create(buffer);
            break;
          }
          *next = L'\0';
          create(buffer);
          *next = L'\\';
          at = static_cast<size_t>(next - buffer);
        }
      },
      [&] {
        return WindowsReport(9017, FormatResourceString(9308, folder.GetPath()),
                             FormatString(L"OstraToolbox: %s failed.", L"OstraToolbox::CreateDirectoryRecurse"));
      });
}

void EraseDirectoryContents(const StrictPath& folder, bool deleteFolder) {
  if (!DirectoryExists(folder.GetPath())) return;
  detail::WithReport(
      [&] {
        {
          FileSearch search(folder.GetPath(), L"*");
          while (search.Find(FileSearch::kIncludeDotFolders)) {
            if (search.IsReparsePoint()) {
              // The link goes, never what it points at (named without a
              // trailing backslash, which would lead through it).
              std::wstring link = std::wstring(search.folder.GetPath()) + search.findData.cFileName;
              BOOL removed = search.IsDirectory() ? RemoveDirectoryW(link.c_str())
                                                  : static_cast<BOOL>(OstraDeleteFile(link.c_str()));
              if (!removed) ReportLastWindowsError(search.IsDirectory() ? L"RemoveDirectory" : L"OstraDeleteFile");
            } else if (search.IsDirectory()) {
              EraseDirectoryContents(search.currentPath, true);
            } else {
              SetFileAttributesW(search.currentPath.GetPath(), FILE_ATTRIBUTE_NORMAL);
              if (!OstraDeleteFile(search.currentPath.GetPath())) ReportLastWindowsError(L"OstraDeleteFile");
            }
          }
        }
        if (deleteFolder && !OstraRemoveDirectory(folder.GetPath())) ReportLastWindowsError(L"OstraRemoveDirectory");
      },
      [&] {
        return WindowsReport(9018, FormatResourceString(9309, folder.GetPath()),
                             FormatString(L"OstraToolbox: %s failed. Path: %s DeleteDirectory: %d",
                                          L"OstraToolbox::EraseDirectoryContents", folder.GetPath(),
                                          deleteFolder ? 1 : 0));
      });
}

}  // namespace OstraToolbox
