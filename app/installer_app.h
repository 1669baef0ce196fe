// The application object's core: the command line and its checks, the exit
// code, the log, the temporary files and folders removed at exit, the
// single-instance lock and the exit event, and the cache file's content.
#pragma once

#include <map>
#include <vector>

#include "afx/cstring.h"
#include "app/cache_file.h"
#include "app/cmd_line.h"
#include "app/fatal_error.h"
#include "app/vorn_thread.h"
#include "logging/log_stream.h"
#include "windows.h"

class CVornInstallerApp : public TVornThread<CWinApp>, public IFatalErrorHost {
 public:
  CVornInstallerApp();
  ~CVornInstallerApp() override;
  CVornInstallerApp(const CVornInstallerApp&) = delete;
  CVornInstallerApp& operator=(const CVornInstallerApp&) = delete;

  // The one application object of the process (null before it is made).
  static CVornInstallerApp* Instance();

  // Help is not offered.
  void WinHelp(DWORD_PTR data, UINT command) override {}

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

  // Temporary files and folders, removed by DoExitInstance (or at the next
  // restart when they can't be removed then).
  void AddTempFile(const wchar_t* path);
  // Every file of a folder the program made (one of its temporary folders or
  // a folder inside one); any other folder is refused and logged.
  void AddTempFilesInFolder(const wchar_t* folder);
  CStringW CreateTempDirectory();
  CStringW CreateTempCopy(const wchar_t* source);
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
};
