#include "tools/config/host.h"

#include "toolbox/path_utils.h"
#include "toolbox/temp_files.h"

namespace config {

namespace {

Services ServicesOf(Host& host, bool wizardPages) {
  const IPageRegistry* pages = &host.pages;
  if (wizardPages) pages = &host.registeredPages;
  return Services{&host.application, &host.commandLine, &host.distribution, pages};
}

}  // namespace

HostApplication::~HostApplication() { RemoveTemporaries(); }

void HostApplication::RemoveTemporaries() {
  for (const auto& file : tempFiles) {
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(file.c_str());
  }
  for (auto folder = tempFolders.rbegin(); folder != tempFolders.rend(); ++folder) {
    std::wstring from = *folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  tempFiles.clear();
  tempFolders.clear();
}

CStringW HostApplication::CreateTempDirectory() {
  OstraToolbox::StrictPath folder;
  OstraToolbox::CreateUniqueTempDirectory(L"zqi", folder);
  tempFolders.push_back(folder.GetPath());
  return folder.GetPath();
}

void HostApplication::AddTempFile(const wchar_t* path) { tempFiles.push_back(path); }

void HostApplication::AddTempFilesInFolder(const wchar_t* folder) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) tempFiles.push_back(base + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

CStringW HostApplication::CreateTempCopy(const wchar_t* path) {
  wchar_t folder[MAX_PATH], copy[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"zqi", 0, copy))
    throw WindowsError(GetLastError(), L"while creating a temporary file");
  tempFiles.push_back(copy);
  if (!CopyFileW(path, copy, FALSE)) {
    const DWORD error = GetLastError();
    throw ZQInstallerError::TempCopyCreationFailed(__FILE__, __LINE__, path, copy, WindowsError(error, path),
                                                   L"Unable to copy %1 to %2. %3");
  }
  return copy;
}

CStringW HostApplication::CopyIfOnRemovableMedia(const wchar_t* path) {
  std::wstring text = path;
  if (text.size() > 1 && text[0] == L'\\' && text[1] == L'\\') return CreateTempCopy(path);
  if (text.size() < 2 || text[1] != L':') return path;
  const std::wstring root = text.substr(0, 2) + L"\\";
  switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_REMOVABLE:
    case DRIVE_REMOTE:
    case DRIVE_CDROM:
      return CreateTempCopy(path);
    default:
      return path;
  }
}

void HostApplication::SetResourceModule(HMODULE module) { resourceModule = module; }

CStringW HostDistribution::GetCurrentRootPath() {
  if (!m_config || !m_config->m_distribution)
    throw ZQInstallerError::PriorOperationRequired(__FILE__, __LINE__, L"CConfigInfo::LoadLanguageResource",
                                                   L"CDistribution::GetCurrentRootPath",
                                                   L"%1 must be called before calling %2");
  return m_config->m_rootFolder.GetPath();
}

void HostDistribution::SetProperty(const wchar_t* name, const wchar_t* value) {
  m_config->m_merged->GetSession()->SetProperty(name, value);
}

void RunAllStages(CConfigInfo& configuration, const wchar_t* root, const wchar_t* ini) {
  configuration.OpenIniFile(root, ini);
  configuration.PrePopulateInfo();
  configuration.LoadLanguageResource();
  configuration.PopulateDotNetInfo();
  configuration.PopulateDialogInfo();
  configuration.Populate();
}

Host::Host(bool wizardPages) : configuration(ServicesOf(*this, wizardPages)) { distribution.Attach(&configuration); }

}  // namespace config
