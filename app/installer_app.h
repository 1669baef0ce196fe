// The application object's core: the command line and its checks, the exit
// code, the log, the temporary files and folders removed at exit, the
// single-instance lock and the exit event, and the cache file's content.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "app/cache_file.h"
#include "app/cmd_line.h"
#include "app/engine_link.h"
#include "app/fatal_error.h"
#include "app/spec_file.h"
#include "app/vorn_thread.h"
#include "config/config_info.h"
#include "config/page_registry.h"
#include "logging/log_stream.h"
#include "windows.h"

class SystemWideLog;

class CVornInstallerApp : public TVornThread<CWinApp>,
                          public IFatalErrorHost,
                          public config::IApplicationServices,
                          public ISpecFileHost {
 public:
  CVornInstallerApp();
  ~CVornInstallerApp() override;
  CVornInstallerApp(const CVornInstallerApp&) = delete;
  CVornInstallerApp& operator=(const CVornInstallerApp&) = delete;

  // The one application object of the process (null before it is made).
  static CVornInstallerApp* Instance();

  // Help is not offered.
  void WinHelp(DWORD_PTR data, UINT command) override {}

  // ---- Start-up and run ----
  // The whole life of the program; the exit code says how it ended.
  BOOL DoInitInstance() override;
  // The load (on the load thread, or on this thread in the silent run):
  // 0 loaded, 995 aborted.
  static DWORD WINAPI LoadThread(void* app);
  void LoadPackage();
  // The progress callback of the load (types 0 to 5).
  static void LoadProgress(void* app, int type);
  void EnableLoadProgressTimer(bool on);
  // Waits for a handle while dispatching this thread's messages: the index
  // of the signalled handle, or `count` when WM_USER+16 or WM_QUIT abandoned
  // the wait (`out` then holds 1602 or the quit code).
  DWORD WaitPumpingMessages(const HANDLE* handles, DWORD count, int& out);
  // Abandons a running load: the engine is asked to stop and the thread is
  // waited for before the lock is released; the exit code becomes 1602.
  void AbortLoading();
  bool ShouldReboot(bool onlyOnSuccess, bool ignoreNoRestart) const;
  bool IsDialogDisplayed(int state, bool allLevels, bool ignoreSpecFile) const;
  int GetFirstDisplayedDialog() const;
  int GetInstallLevel() const;
  // The update-notification gate of the runs without the notification page.
  bool CheckNotifications();

  // ---- The machine ----
  void CheckOSRequirements();
  bool IsOSVersionSupported();
  bool CheckOSVersionLimits(const OSVERSIONINFOEXW& running);
  bool DoWindowsStarterCheck();
  // The installer library loaded from the system folder is the registered
  // one; a mismatch is refused, never repaired by registering a library.
  void CheckMsiDll();
  void PreloadImageIfRemovable();

  // ---- Log file ----
  CStringW GetLogFileName() const;
  CStringW GetLogFlags() const;
  DWORD GetLogFileOptions() const;
  DWORD GetMsiLogMode() const;
  bool IsCostLogEnabled() const;
  void OpenLogFile();

  // ---- System-wide logs (each swallows its own failures) ----
  void InitializeSystemWideLogging();
  void SetSummaryLogInstallEventAttrReturnValue(const wchar_t* value);
  void SetDetailedLogPathItemValue();
  void SetDetailedLogDistTypeItemValue(const wchar_t* value);
  void SetDetailedLogLaunchedByItemValue(const wchar_t* value);
  void SetDetailedLogReturnCodeItemValue(const wchar_t* value);
  void SetDetailedLogDirectoryDirItem(const wchar_t* name, const wchar_t* path);
  void SetDetailedLogDirectoryFeatureItem(const wchar_t* featureKey, const wchar_t* directory, const wchar_t* path);
  void SetDetailedLogFeatureItem(const wchar_t* key, const wchar_t* name, const wchar_t* oldState,
                                 const wchar_t* newState);
  void SetDetailedLogMSIItem(const wchar_t* name, const wchar_t* result);
  void SetDetailedLogCustomExecuteItem(const wchar_t* name, const wchar_t* commandLine, const wchar_t* result);
  void SetDetailedLogStartTime(const wchar_t* time);
  void SetDetailedLogInitializationEndTime(const wchar_t* time);
  void SetDetailedLogEndTime(const wchar_t* time);
  void UnloadSystemWideLogging();
  void ReloadSystemWideLogging();
  SystemWideLog* GetSystemWideLog() const { return m_systemWideLog.get(); }

  CConfigInfo& GetConfiguration() override;
  IDistributionEngine& GetDistribution();
  CSpecFileProcessor m_specFile;

  // config::IApplicationServices
  CStringW CreateTempDirectory() override;
  void AddTempFile(const wchar_t* path) override;
  void AddTempFilesInFolder(const wchar_t* folder) override;
  CStringW CreateTempCopy(const wchar_t* source) override;
  CStringW CopyIfOnRemovableMedia(const wchar_t* path) override;
  void SetInstallerLanguage(LANGID language) override;
  void CreateDialogFont(LANGID language) override;
  void SetResourceModule(HMODULE module) override;

  // ISpecFileHost
  bool FindFeature(const std::wstring& name, std::wstring& directory) override;
  void SetFeatureDirectory(const std::wstring& name, const std::wstring& path) override;
  bool ValidateDirectory(const std::wstring& property, const std::wstring& path, std::wstring& message) override;
  void SetTargetPath(const std::wstring& property, const std::wstring& path) override;
  void RecordDirectory(const std::wstring& property, const std::wstring& path) override;

  // The checks after parsing the command line into m_cmdLine: a quiet run that refused the licences ends with
  // 1602; a help request or a faulty command line shows the usage box and
  // ends with 1639. False when the run ends here (the exit code is set).
  bool CheckCommandLine();
  const CStringW& GetUsageText() const { return m_usageText; }
  // The spec file named on the command line exists; else a message box says
  // so and the run ends (false). A name longer than a path may be is refused
  // whole, never cut to one that might name another file.
  bool CheckSpecFile();

  // The log, at a level and a wrap width; the writer flushes when it goes.
  void OpenLog(const wchar_t* fileName, bool append);
  VornLogOStream::Writer GetLog(unsigned level, unsigned width) { return m_log.Write(level, width); }
  bool IsLogOpen() { return m_log.IsOpen(); }

  // Temporary files and folders, removed by DoExitInstance (or at the next
  // restart when they can't be removed then).
  // AddTempFilesInFolder takes every file of a folder the program made (one
  // of its temporary folders or a folder inside one); any other folder is
  // refused and logged.
  bool CopyIfOnRemovableMedia(const wchar_t* path, CStringW& result);
  const CStringW& GetTempFolder() const { return m_tempFolder; }

  // Throws MutexNotGrabbed when another installer holds the lock.
  void GrabSingleInstanceMutex();
  // Releases the lock and sets the exit event, once.
  void ReleaseSingleInstance();

  // The exit routine: temporary files, then temporary folders, the program
  // itself with /delexe, the lock. Returns the exit code.
  int DoExitInstance() override;

  // The cache file (/cache...).
  void AddCacheFileEntry(const wchar_t* element, const CCacheFile::Attributes& attributes, const wchar_t* text);
  void RemoveCacheFileEntries(const wchar_t* element, const wchar_t* attribute, const wchar_t* value);
  // Rewrites the file when /cache set a cache flag; throws WindowsError when
  // it can't be written.
  void WriteCacheFile();

  void SetTitle(const CStringW& title) { m_title = title; }
  // A main window that is no object of the class layer (m_pMainWnd wins).
  void SetMainWindow(HWND window) { m_mainWindow = window; }

  // IFatalErrorHost
  DWORD GetUserInterfaceLevel() const override { return m_cmdLine.m_uiLevel; }
  CStringW GetTitle() const override;
  HWND GetMainWindow() const override { return m_pMainWnd ? m_pMainWnd->m_hWnd : m_mainWindow; }
  void WriteLog(unsigned level, const CStringW& text) override;

  CVornCmdLine m_cmdLine;

 protected:
  // Removes a folder the program made with everything in it, files before
  // their folders; what can't go now goes at the next restart.
  void RemoveTempTree(const CStringW& folder);

  CStringW m_usageText;
  CStringW m_title;
  HWND m_mainWindow = nullptr;
  VornLogOStream m_log;
  CStringW m_tempFolder;
  std::vector<CStringW> m_tempFiles;
  std::vector<CStringW> m_tempFolders;
  HANDLE m_mutex = nullptr;
  HANDLE m_exitEvent = nullptr;
  CCacheFile m_cache;

 private:
  static void CALLBACK LoadProgressTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
  void RunSilent();
  CConfigInfo::DialogInfo* DialogInfoOf(int state);
  void CloseMergedSession();
  void FailInstallation(const wchar_t* debugText);
  // The fatal extra-feature condition and the notification gate of the runs
  // without pages; false when the run ends here (exit code set).
  bool PassesFatalConditionChecks();
  void RunWizard();
  void AfterInstallation();
  // Waits for the load thread (if any) and forgets it.
  void JoinLoadThread();
  template <typename F>
  void Guarded(const wchar_t* name, F&& body);

  std::unique_ptr<IDistributionEngine> m_distribution;
  std::unique_ptr<CConfigInfo> m_config;
  RegisteredPages m_pages;
  std::unique_ptr<SystemWideLog> m_systemWideLog;
  IWizardFrame* m_frame = nullptr;
  CVornWorkerThread* m_loadThread = nullptr;
  HWND m_progressTarget = nullptr;
  bool m_loadOnWorker = true;
  LANGID m_installerLanguage = 0;
  HFONT m_dialogFont = nullptr;
  // Load progress: steps posted by the timer, its ticks, the range
  // message's wParam, the range.
  int m_timerSteps = 0;
  int m_timerTicks = 0;
  WPARAM m_rangeParameter = 0;
  LPARAM m_range = 0;

 public:
  bool m_rebootNeeded = false;
  bool m_fatalExtraFeature = false;
};
