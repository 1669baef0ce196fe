/*
 * Sets up the state the whole installer shares and takes it down again. The constructor puts the
 * object in g_app and registers it as the fatal-error host and behind the toolbox hooks, so plain
 * functions can log and read the command line without holding a reference. The configuration and
 * the engine are made on first use and attached to each other whichever is asked for first.
 * Temporary files and folders are recorded as they are made, and DoExitInstance deletes from those
 * lists before it gives up the single-instance lock. The destructor lets the engine go before the
 * configuration.
 */
#include "app/installer_app.h"

#include <cstdlib>

#include "app/seh.h"
#include "logging/summary_log.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/retry_ops.h"
#include "toolbox/system_errors.h"
#include "win/com.h"

namespace {

// The hooks are plain function pointers without a context argument, so those that need the
// application reach it through this pointer and test it for null first.
CVornInstallerApp* g_app = nullptr;

constexpr wchar_t kMutexName[] = L"_ZQOstraInstallerMutex";
constexpr wchar_t kExitEventName[] = L"_ZQOstraInstallerExitEvent";
constexpr wchar_t kApplicationName[] = L"setup";
// Windows Installer's ERROR_INVALID_COMMAND_LINE.
constexpr int kInvalidCommandLine = 1639;

// Names already taken are drawn again; this many draws in a row means the
// folder itself is at fault.
constexpr int kTempNameAttempts = 1000;

void WriteLogHook(unsigned level, unsigned width, const wchar_t* text) {
  if (g_app) g_app->GetLog(level, width) << (text ? text : L"");
}

bool LogOpenHook() { return g_app && g_app->IsLogOpen(); }

// Hands out the address of a member: it stays good as long as the application object lives, and
// later changes to the properties show through it.
const PropertyMap* CommandLineProperties() { return g_app ? &g_app->m_cmdLine.m_properties : nullptr; }

// Asked anew at each call, so a module set by SetResourceModule counts from the next lookup on.
HMODULE ResourceModuleHook() { return AfxGetResourceHandle(); }

// RemoveDirectoryW takes an empty folder only, now or at the restart, so callers delete the
// contents first. Deletions put off to the restart run in the order they were requested, which
// keeps files ahead of their folder there too.
void DeleteNowOrAtRestart(const CStringW& path, bool folder) {
  const BOOL removed = folder ? RemoveDirectoryW(path.GetString()) : DeleteFileW(path.GetString());
  if (!removed) MoveFileExW(path.GetString(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// An empty path stays empty; with a backslash added it would name the root of the current drive.
CStringW WithBackslash(const CStringW& path) {
  CStringW out = path;
  if (!out.IsEmpty() && out[out.GetLength() - 1] != L'\\') out += L"\\";
  return out;
}

}  // namespace

CVornInstallerApp::CVornInstallerApp() {
  // Until start-up says otherwise.
  m_exitCode = -1;
  // Set before the hooks are registered, so a hook called straight away finds the object.
  g_app = this;
  SetFatalErrorHost(this);
  ApplicationHooks hooks;
  hooks.writeLog = &WriteLogHook;
  hooks.logOpen = &LogOpenHook;
  hooks.commandLineProperties = &CommandLineProperties;
  hooks.resourceModule = &ResourceModuleHook;
  RegisterApplicationHooks(hooks);

  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH, temp)) m_tempFolder = WithBackslash(CStringW(temp));
  // An auto-reset event, not signalled at first: when ReleaseSingleInstance sets it, one waiter is
  // let through.
  m_exitEvent = CreateEventW(nullptr, FALSE, FALSE, kExitEventName);
  m_installerLanguage = LANGIDFROMLCID(GetThreadLocale());
  m_dialogFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

CVornInstallerApp::~CVornInstallerApp() {
  ReleaseSingleInstance();
  // A load still running would use what goes now.
  if (m_loadThread) {
    if (m_distribution) m_distribution->Abort();
    JoinLoadThread();
  }
  // The distribution first: it still reads the configuration as it goes.
  m_distribution.reset();
  m_config.reset();
  if (m_log.IsOpen()) {
    GetLog(16, 0) << L"OstraInstaller exiting " << OstraToolbox::GetCurrentTimeString() << L". Returning "
                  << m_exitCode;
  }
  m_log.Close();
  m_systemWideLog.reset();
  // The stock font belongs to the system; a font that took its place is owned here and deleted.
  if (m_dialogFont && m_dialogFont != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(m_dialogFont);
  CoUninitialize();
  // The host and the hooks are withdrawn before the object is gone, so a late report or log call
  // can't reach a destroyed application.
  SetFatalErrorHost(nullptr);
  RegisterApplicationHooks({});
  if (g_app == this) g_app = nullptr;
}

CVornInstallerApp* CVornInstallerApp::Instance() { return g_app; }

// ---- Command line ----

bool CVornInstallerApp::CheckCommandLine() {
  const wchar_t* name = AfxGetAppName();
  m_usageText =
      CStringW(L"Command-line usage:\n") + (name && *name ? name : kApplicationName) + CVornCmdLine::UsageBody();
  // Tested before help and syntax errors, and without a message box: a quiet run that has not
  // accepted the licences ends here even if its command line also asks for help.
  if (m_cmdLine.IsQuietMode() && m_cmdLine.m_acceptLicenses == 0) {
    m_exitCode = ERROR_INSTALL_USEREXIT;
    return false;
  }
  if (!m_cmdLine.m_help && !m_cmdLine.m_error) return true;
  const bool help = m_cmdLine.m_help;
  // Help wins when both flags are set: the user sees the plain usage text, without the error
  // description in front of it.
  if (help) {
    MessageBoxW(nullptr, m_usageText.GetString(), L"Software Installer", MB_ICONQUESTION | MB_SETFOREGROUND);
  } else {
    ZQInstallerError::CmdLineError error(__FILE__, __LINE__, 0, nullptr);
    CStringW text = error.GetDescription();
    text += L"\r\n";
    text += m_usageText;
    MessageBoxW(nullptr, text.GetString(), L"Software Installer", MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }
  m_exitCode = kInvalidCommandLine;
  return false;
}

bool CVornInstallerApp::CheckSpecFile() {
  const CStringW& name = m_cmdLine.m_specFile;
  if (name.IsEmpty()) return true;
  // MAX_PATH (260) counts the closing null, so a name of 259 characters is still looked up and one
  // of 260 is refused.
  if (name.GetLength() < MAX_PATH && FileExists(name.GetString())) return true;
  CStringW text = FormatInserts(LoadProgramString(4), {name.GetString()});
  // If the message can't be loaded, the box at least shows the file name. The exit code is left as
  // it was, unlike in CheckCommandLine.
  if (text.IsEmpty()) text = name;
  MessageBoxW(nullptr, text.GetString(), LoadProgramString(5002).GetString(), MB_OK);
  return false;
}

// ---- The configuration and the distribution ----

IDistributionEngine& CVornInstallerApp::GetDistribution() {
  if (!m_distribution) {
    const ShellLinks& links = GetShellLinks();
    // Without a linked engine factory the unbuilt engine stands in, so callers get a valid
    // reference either way.
    m_distribution.reset(links.newEngine ? links.newEngine() : NewUnbuiltEngine());
    if (m_config) m_distribution->Attach(m_config.get());
  }
  return *m_distribution;
}

CConfigInfo& CVornInstallerApp::GetConfiguration() {
  if (!m_config) {
    config::Services services;
    services.application = this;
    services.commandLine = &m_cmdLine;
    services.distribution = &GetDistribution();
    services.pages = &m_pages;
    m_config = std::make_unique<CConfigInfo>(services);
    // If the engine was made by the call above or earlier, m_config was still null then and
    // nothing was attached, so it is done here. GetDistribution attaches only when the
    // configuration exists first.
    m_distribution->Attach(m_config.get());
  }
  return *m_config;
}

void CVornInstallerApp::SetInstallerLanguage(LANGID language) {
  m_installerLanguage = language;
  SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
  // The platform's C run time formats by the thread locale; its own locale
  // names ("English_United States.1252") are not Linux ones, so the process
  // locale stays as it is.
}

void CVornInstallerApp::SetResourceModule(HMODULE module) { AfxSetResourceHandle(module); }

CStringW CVornInstallerApp::CopyIfOnRemovableMedia(const wchar_t* path) {
  CStringW result;
  CopyIfOnRemovableMedia(path, result);
  return result;
}

// ---- What applying the spec file needs ----

bool CVornInstallerApp::FindFeature(const std::wstring& name, std::wstring& directory) {
  // ApplySpecFile receives the application as its host. This call and the next three pass straight
  // to the engine, which is created if need be.
  return GetDistribution().FindFeature(name, directory);
}
void CVornInstallerApp::SetFeatureDirectory(const std::wstring& name, const std::wstring& path) {
  GetDistribution().SetFeatureDirectory(name, path);
}
bool CVornInstallerApp::ValidateDirectory(const std::wstring& property, const std::wstring& path,
                                          std::wstring& message) {
  return GetDistribution().ValidateDirectory(property, path, message);
}
void CVornInstallerApp::SetTargetPath(const std::wstring& property, const std::wstring& path) {
  GetDistribution().SetTargetPath(property, path);
}
void CVornInstallerApp::RecordDirectory(const std::wstring& property, const std::wstring& path) {
  // Goes to the detailed log, not to the engine.
  SetDetailedLogDirectoryDirItem(property.c_str(), path.c_str());
}

// ---- Log and report ----

void CVornInstallerApp::OpenLog(const wchar_t* fileName, bool append) { m_log.Open(fileName, append); }

CStringW CVornInstallerApp::GetTitle() const {
  if (!m_title.IsEmpty()) return m_title;
  const wchar_t* name = AfxGetAppName();
  return CStringW(name && *name ? name : kApplicationName);
}

// A fatal report before start-up opened the log (a missing or broken
// setup.ini) still reaches the log the command line names.
void CVornInstallerApp::WriteLog(unsigned level, const CStringW& text) {
  if (!m_log.IsOpen() && !m_cmdLine.m_logFile.IsEmpty()) OpenLogFile();
  GetLog(level, 0) << text.GetString();
}

// ---- Temporary files ----

void CVornInstallerApp::AddTempFile(const wchar_t* path) {
  if (path && *path) m_tempFiles.emplace_back(path);
}

void CVornInstallerApp::AddTempFilesInFolder(const wchar_t* folder) {
  if (!folder || !*folder) return;
  // The closing backslash makes the prefix test compare whole folder names: with "C:\T\zqi12\"
  // recorded, "C:\T\zqi12\sub" matches, but "C:\T\zqi123" does not.
  const CStringW given = WithBackslash(CStringW(folder));
  bool ours = false;
  for (const CStringW& made : m_tempFolders)
    if (given.GetLength() >= made.GetLength() && given.Left(made.GetLength()).CompareNoCase(made) == 0) ours = true;
  if (!ours) {
    GetLog(4, 0) << L"Not a temporary folder of the installer, its files are kept: " << folder;
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((given + L"*").GetString(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Files directly in the folder are taken, subfolders are passed over. RemoveTempTree gets
    // those at exit, since the folder lies in a recorded one.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) AddTempFile((given + found.cFileName).GetString());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

CStringW CVornInstallerApp::CreateTempDirectory() {
  // CreateDirectoryW itself is the test: a name someone made first (a
  // folder, a file or a link) fails with ERROR_ALREADY_EXISTS and is drawn
  // again, so nothing made by another process is ever taken for ours.
  std::srand(GetTickCount());
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    CStringW name;
    // The name carries its closing backslash into m_tempFolders, where AddTempFilesInFolder relies
    // on it for the prefix test.
    name.Format(L"zqi%d\\", std::rand());
    const CStringW path = m_tempFolder + name;
    if (path.GetLength() > MAX_PATH) break;
    if (CreateDirectoryW(path.GetString(), nullptr)) {
      m_tempFolders.push_back(path);
      return path;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      throw ZQInstallerError::TempCopyCreationFailed(__FILE__, __LINE__, m_tempFolder.GetString(), path.GetString(),
                                                     WindowsError(error, path.GetString()),
                                                     L"Unable to create temp directory in %1: %2.\nWindows Error %3.");
    }
  }
  throw ZQInstallerError::TempCopyCreationFailed(__FILE__, __LINE__, m_tempFolder.GetString(), L"",
                                                 WindowsError(ERROR_ALREADY_EXISTS, m_tempFolder.GetString()),
                                                 L"Unable to create temp directory in %1: %2.\nWindows Error %3.");
}

CStringW CVornInstallerApp::CreateTempCopy(const wchar_t* source) {
  static const wchar_t kDebug[] = L"Unable to copy original %1 to %2.\nWindows Error %3.";
  wchar_t name[MAX_PATH + 1] = {};
  // With 0 as the number, GetTempFileNameW creates an empty file under the name it picks, so the
  // name is reserved before the copy starts.
  if (!GetTempFileNameW(m_tempFolder.GetString(), L"zqi", 0, name)) {
    const DWORD error = GetLastError();
    throw ZQInstallerError::TempCopyCreationFailed(__FILE__, __LINE__, source, L"", WindowsError(error, source),
                                                   kDebug);
  }
  if (!OstraCopyFile(source, name, false)) {
    // Read before DeleteFileW, which could replace the error of the copy. The reserved file is
    // removed here because it is not in m_tempFiles yet.
    const DWORD error = GetLastError();
    DeleteFileW(name);
    throw ZQInstallerError::TempCopyCreationFailed(__FILE__, __LINE__, source, name, WindowsError(error, source),
                                                   kDebug);
  }
  // DeleteFileW refuses a read-only file, so a copy that kept that flag from a CD could not be
  // removed at exit.
  SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
  m_tempFiles.emplace_back(name);
  return CStringW(name);
}

bool CVornInstallerApp::CopyIfOnRemovableMedia(const wchar_t* path, CStringW& result) {
  CStringW volume;
  GetVolumePath(path, volume);
  const UINT type = GetDriveTypeW(volume.GetString());
  // These are the drives whose medium or connection can go away during the run. True means
  // `result` names a temporary copy, false that it is the given path.
  if (type == DRIVE_REMOVABLE || type == DRIVE_REMOTE || type == DRIVE_CDROM) {
    result = CreateTempCopy(path);
    return true;
  }
  result = path;
  return false;
}

void CVornInstallerApp::RemoveTempTree(const CStringW& folder) {
  const CStringW root = WithBackslash(folder);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((root + L"*").GetString(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const CStringW name(found.cFileName);
      // In a do-while loop `continue` goes on to the FindNextFileW test, so the search still
      // advances.
      if (name == L"." || name == L"..") continue;
      const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A link is removed itself, never followed.
      if (folderEntry && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveTempTree(root + name);
      else
        DeleteNowOrAtRestart(root + name, folderEntry);
    } while (FindNextFileW(search, &found));
    // Closed before the folder itself is removed; an open search handle would keep it in use.
    FindClose(search);
  }
  DeleteNowOrAtRestart(root, true);
}

// ---- Single instance and exit ----

void CVornInstallerApp::GrabSingleInstanceMutex() {
  if (m_cmdLine.m_noMutex) return;
  // Opens the mutex if it exists already. Ownership is not asked for here but taken by the wait
  // below.
  m_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!m_mutex) throw WindowsError(GetLastError(), kMutexName);
  // Only a timeout means another holder. A mutex left by a process that died returns
  // WAIT_ABANDONED, which also gives ownership, so the run goes on.
  if (WaitForSingleObject(m_mutex, 0) == WAIT_TIMEOUT) {
    CloseHandle(m_mutex);
    // Nulled so that ReleaseSingleInstance won't release a mutex this thread never owned.
    m_mutex = nullptr;
    throw ZQInstallerError::MutexNotGrabbed(__FILE__, __LINE__, nullptr);
  }
}

// May be called repeatedly: AbortLoading, DoExitInstance and the destructor all do, and the nulled
// handles make later calls do nothing. ReleaseMutex works only on the thread that took the mutex.
void CVornInstallerApp::ReleaseSingleInstance() {
  if (m_mutex) {
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
    m_mutex = nullptr;
  }
  if (m_exitEvent) {
    SetEvent(m_exitEvent);
    CloseHandle(m_exitEvent);
    m_exitEvent = nullptr;
  }
}

int CVornInstallerApp::DoExitInstance() {
  EnableLoadProgressTimer(false);
  if (m_config) m_config->ReleaseResources();
  // Files go first, as some may lie in the temporary folders removed next.
  for (const CStringW& file : m_tempFiles) DeleteNowOrAtRestart(file, false);
  for (const CStringW& folder : m_tempFolders) RemoveTempTree(folder);
  if (m_cmdLine.m_deleteExeAtRestart) {
    wchar_t program[MAX_PATH + 1] = {};
    // A running program can't delete its own file, so no attempt is made now.
    if (GetModuleFileNameW(nullptr, program, MAX_PATH)) MoveFileExW(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  // Released after the clean-up, so a waiting installer does not start while files are still being
  // removed.
  ReleaseSingleInstance();
  return m_exitCode;
}

// ---- Cache file ----

void CVornInstallerApp::AddCacheFileEntry(const wchar_t* element, const CCacheFile::Attributes& attributes,
                                          const wchar_t* text) {
  m_cache.Add(element, attributes, text);
}

void CVornInstallerApp::RemoveCacheFileEntries(const wchar_t* element, const wchar_t* attribute, const wchar_t* value) {
  m_cache.Remove(element, attribute, value);
}

void CVornInstallerApp::WriteCacheFile() {
  // Without either flag the collected entries stay in memory and no file is touched.
  if (!m_cmdLine.m_cacheSkipsCustomExecutes && !m_cmdLine.m_cacheSkipsExtraFeatureInfo) return;
  m_cache.Write(m_cmdLine.m_cacheFile.GetString());
}
