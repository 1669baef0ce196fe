#include "toolbox/checksum_tool.h"

#include <string>

#include "logging/errors.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"
#include "toolbox/module_handle.h"
#include "toolbox/temp_files.h"

namespace OstraToolbox {

namespace {

// A folder's text for the command line: without its trailing backslash,
// except for a root, which needs it.
std::wstring FolderText(const StrictPath& folder) {
  std::wstring text;
  folder.RemoveTrailingBackslash(text);
  return text;
}

void RaiseMissing(UINT message, UINT detail, const wchar_t* path, const std::wstring& debugText) {
  RaiseErrorWithDetails(kErrorNotFound, FormatResourceString(message), FormatResourceString(detail, path), debugText);
}

DWORD RunTool(std::wstring commandLine, bool inherit, const wchar_t* currentFolder) {
  AddMessageToDebugLog(L"Calling %s", commandLine.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0, nullptr, currentFolder,
                      &startup, &process))
    ReportLastWindowsError(L"CreateProcess");
  ScopedHandle processHandle(process.hProcess), threadHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  return exitCode;
}

// Removes a folder the tool worked in without raising: it may run while an
// error is on its way out. Links are removed, never followed.
void RemoveTreeQuietly(const std::wstring& folder) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((base + L"*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = base + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTreeQuietly(path);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(path.c_str());
      } else {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring QuotePathArgument(const wchar_t* path) {
  std::wstring quoted = L"\"";
  quoted += path;
  size_t trailing = 0;
  for (size_t i = quoted.size(); i > 1 && quoted[i - 1] == L'\\'; --i) ++trailing;
  quoted.append(trailing, L'\\');
  quoted += L'"';
  return quoted;
}

OstraChecksum::OstraChecksum() {
  ScopedErrorReport report(
      ScopedErrorReport::DebugText{FormatString(L"Error in %s", L"OstraToolbox::OstraChecksum::OstraChecksum")});
  {
    StrictPathBuffer buffer(m_tool, 0);
    DWORD length = GetModuleFileNameW(GetCurrentModuleHandle(), buffer.Get(), static_cast<DWORD>(buffer.Capacity()));
    if (length == 0 || length >= buffer.Capacity()) {
      DWORD error = length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
      buffer.Get()[0] = L'\0';
      SetLastError(error);
      ReportLastWindowsError(L"GetModuleFileName");
    }
  }
  m_tool.GetParentDirectory();
  m_tool.Append(L"zqfciv.exe", StrictPath::kFileName);
}

void OstraChecksum::GenerateChecksumFile(const StrictPath& folder, const StrictPath& checksumFile) {
  ScopedErrorReport report(ScopedErrorReport::DebugText{
      FormatString(L"Error in %s.  Directory = \"%s\"; Checksum File = \"%s\"",
                   L"OstraToolbox::OstraChecksum::GenerateChecksumFile", folder.GetPath(), checksumFile.GetPath())});
  if (!FileExists(m_tool.GetPath()))
    RaiseMissing(9619, 9620, m_tool.GetPath(), FormatString(L"Checksum tool not found at path: %s", m_tool.GetPath()));
  if (!DirectoryExists(folder.GetPath())) RaiseMissing(9617, 9616, folder.GetPath(), L"Directory not found.");

  StrictPath tempFolder;
  CreateUniqueTempDirectory(L"ZQOstraMD5", tempFolder);
  // The temporary folder goes whatever the outcome.
  struct Cleanup {
    const StrictPath& folder;
    ~Cleanup() { RemoveTreeQuietly(folder.GetPath()); }
  } cleanup{tempFolder};

  StrictPath name(checksumFile);
  name.GetFileName();
  StrictPath tempFile(tempFolder);
  tempFile.Append(name.GetPath(), StrictPath::kFileName);
  DeleteFileW(tempFile.GetPath());

  std::wstring commandLine = QuotePathArgument(m_tool.GetPath()) + L" -startDir " +
                             QuotePathArgument(FolderText(folder).c_str()) + L" -xmlPath " +
                             QuotePathArgument(tempFile.GetPath());
  DWORD exitCode = RunTool(commandLine, true, tempFolder.GetPath());
  if (exitCode != 0) ReportError(kErrorToolLibrary, L"Checksum tool returned an error : %d", static_cast<int>(exitCode));

  AddMessageToDebugLog(L"Copying checksum file from %s to %s\r", tempFile.GetPath(), checksumFile.GetPath());
  StrictPath checksumFolder(checksumFile);
  checksumFolder.GetParentDirectory();
  CreateDirectoryRecurse(checksumFolder);
  CopyFileIgnoreAttribs(tempFile, checksumFile, false);
}

bool OstraChecksum::VerifyChecksum(const StrictPath& folder, const StrictPath& checksumFile) {
  ScopedErrorReport report(ScopedErrorReport::DebugText{
      FormatString(L"Error in %s.  Directory = \"%s\"; Checksum File = \"%s\"",
                   L"OstraToolbox::OstraChecksum::VerifyChecksum", folder.GetPath(), checksumFile.GetPath())});
  if (!FileExists(m_tool.GetPath()))
    RaiseMissing(9619, 9620, m_tool.GetPath(), FormatString(L"Checksum tool not found at path: %s", m_tool.GetPath()));
  if (!DirectoryExists(folder.GetPath())) RaiseMissing(9617, 9618, folder.GetPath(), L"Directory not found");
  if (!FileExists(checksumFile.GetPath()))
    RaiseMissing(9023, 9928, checksumFile.GetPath(), L"Checksum file not found.");
  std::wstring commandLine = QuotePathArgument(m_tool.GetPath()) + L" -v -startDir " +
                             QuotePathArgument(FolderText(folder).c_str()) + L" -xmlPath " +
                             QuotePathArgument(checksumFile.GetPath());
  return RunTool(commandLine, false, nullptr) == 0;
}

bool OstraChecksum::UpdateChecksum(const StrictPath& file, const StrictPath& rootFolder, const StrictPath& checksumFile) {
  ScopedErrorReport report(ScopedErrorReport::DebugText{FormatString(
      L"Error in %s.  File to checksum = \"%s\"; Root Directory = \"%s\"; Checksum File = \"%s\"",
      L"OstraToolbox::OstraChecksum::UpdateChecksum", file.GetPath(), rootFolder.GetPath(), checksumFile.GetPath())});
  if (!FileExists(m_tool.GetPath()))
    RaiseMissing(9619, 9620, m_tool.GetPath(), FormatString(L"Checksum tool not found at path: %s", m_tool.GetPath()));
  if (!FileExists(file.GetPath())) RaiseMissing(9023, 9929, file.GetPath(), L"File to checksum not found");
  if (!FileExists(checksumFile.GetPath()))
    RaiseMissing(9023, 9928, checksumFile.GetPath(), L"Checksum file not found.");
  std::wstring commandLine = QuotePathArgument(m_tool.GetPath()) + L" -filePath " +
                             QuotePathArgument(file.GetPath()) + L" -startDir " +
                             QuotePathArgument(FolderText(rootFolder).c_str()) + L" -xmlPath " +
                             QuotePathArgument(checksumFile.GetPath());
  return RunTool(commandLine, false, nullptr) == 0;
}

}  // namespace OstraToolbox
