// The install driver's shared pieces: the context a caller hands it, the
// page it asks, what it needs of the application, the merge of result codes
// and the guard around Windows Installer's user-interface level.
#pragma once

#include <string>
#include <vector>

#include "afx/cstring.h"
#include "engine/custom_execute.h"
#include "toolbox/app_errors.h"
#include "win/msi.h"
#include "windows.h"

namespace engine {

// The wizard page that runs the install (the progress page): its window is
// the one the driver asks, and it runs the pre-install custom executes.
class IInstallPage : public ICustomExecutePage {};

// From the entry point to the driver, the patch loop and the linked installs.
struct InstallUiContext {
  INSTALLUI_HANDLERW handler = nullptr;  // mode 2 only
  DWORD messageFilter = 0;
  void* handlerContext = nullptr;
  IInstallPage* page = nullptr;  // null in mode 0
};

// Sent with WM_USER+3 for a failed part or patch.
struct InstallFailureInfo {
  wchar_t* name = nullptr;
  bool exitCodeResult = false;  // the result is another vendor's exit code
};

constexpr UINT kInstallFailedMessage = WM_USER + 3;
constexpr UINT kUserExitMessage = WM_USER + 8;
// The linked installs' messages to the progress page.
constexpr UINT kLinkedBeginMessage = WM_USER + 20;
constexpr UINT kLinkedEndMessage = WM_USER + 21;
constexpr UINT kLinkedRespawnMessage = WM_USER + 22;
// To a child still loading, posted to its main thread: give up with 1602.
constexpr UINT kLinkedCancelMessage = WM_USER + 16;
// A child that replaced itself by another process.
constexpr int kChildRespawned = 263211;

// The WM_USER+3 answers that go on with the next item, and the retry.
constexpr int kAnswerOk = 1, kAnswerRetry = 4, kAnswerYes = 6;

// 0 for 0, 1 for 3010, 2 for 1641, 3 for 1602, 4 for any other code.
int GetResultCodeRank(int code);
// Keeps the higher-ranked code (the first of two unlisted ones); returns
// the new code's rank.
int MergeResultCode(int* accumulated, int code);

// Sets Windows Installer's user-interface level (and in mode 2 the page's
// external handler) for one package and puts the previous ones back.
class MsiUiLevelGuard {
 public:
  MsiUiLevelGuard(int mode, const InstallUiContext* context);
  ~MsiUiLevelGuard() { Restore(); }
  MsiUiLevelGuard(const MsiUiLevelGuard&) = delete;
  MsiUiLevelGuard& operator=(const MsiUiLevelGuard&) = delete;
  void Restore();

 private:
  bool m_active = false;
  bool m_externalSet = false;
  INSTALLUI_HANDLERW m_previousHandler = nullptr;
  INSTALLUILEVEL m_previousLevel = INSTALLUILEVEL_NOCHANGE;
  HWND m_window = nullptr;
};

// What the driver, the linked installs and the tools around the parts ask
// of the application beside IEngineApplication.
class IInstallHost {
 public:
  virtual ~IInstallHost() = default;
  // The restart flag: the engine only ever sets it.
  virtual bool IsRebootNeeded() const = 0;
  virtual void SetRebootNeeded() = 0;
  virtual bool ShouldReboot(bool onlyOnSuccess, bool ignoreNoRestart) const = 0;
  // /regdist: bit 0 given, bit 1 with "d".
  virtual DWORD GetRegisterDistributionFlags() const = 0;
  // False (after telling the user) when a product key holds a version
  // subkey Windows Installer mishandles; the driver then merges 1223.
  virtual bool CheckVersionKeyLengths() = 0;
  // The install's result in the summary log's install event and the
  // detailed log's return code; the detailed log's end time.
  virtual void SetInstallReturnCode(const wchar_t* code) = 0;
  virtual void SetDetailedLogEndTime(const wchar_t* time) = 0;
  // The linked installs: the log option's flags ("l*v"), a temporary copy
  // of a program on removable, remote or CD-ROM media (else the path), the
  // machine-wide log let go while a child runs, the program's title and
  // the fatal-error dialog owned by the progress page.
  virtual CStringW GetLogFlags() const = 0;
  virtual CStringW CopyIfOnRemovableMedia(const wchar_t* path) = 0;
  virtual void UnloadSystemWideLogging() = 0;
  virtual void ReloadSystemWideLogging() = 0;
  virtual CStringW GetTitle() const = 0;
  virtual void ShowFatalError(HWND owner, ZQInstallerError::VornInstallerError& error) = 0;
  // The lock that keeps a second installation out, handed to a child
  // installer that runs without a master window.
  virtual void ReleaseSingleInstance() = 0;
};

// Plain values, for programs without the shell (tools, tests).
struct DefaultInstallHost : IInstallHost {
  bool IsRebootNeeded() const override { return rebootNeeded; }
  void SetRebootNeeded() override { rebootNeeded = true; }
  bool ShouldReboot(bool, bool) const override { return rebootNeeded; }
  DWORD GetRegisterDistributionFlags() const override { return registerDistribution; }
  bool CheckVersionKeyLengths() override { return versionKeysPass; }
  void SetInstallReturnCode(const wchar_t* code) override { returnCode = code; }
  void SetDetailedLogEndTime(const wchar_t*) override { endTimeSet = true; }
  CStringW GetLogFlags() const override { return logFlags; }
  CStringW CopyIfOnRemovableMedia(const wchar_t* path) override { return path; }
  void UnloadSystemWideLogging() override { ++unloads; }
  void ReloadSystemWideLogging() override { ++reloads; }
  CStringW GetTitle() const override { return title; }
  void ShowFatalError(HWND, ZQInstallerError::VornInstallerError& error) override {
    fatalErrors.push_back(error.GetErrorCode());
  }
  void ReleaseSingleInstance() override { ++lockReleases; }

  bool rebootNeeded = false;
  DWORD registerDistribution = 0;
  bool versionKeysPass = true;
  std::wstring returnCode;
  bool endTimeSet = false;
  CStringW logFlags = L"l*v";
  int unloads = 0, reloads = 0;
  CStringW title = L"Setup";
  std::vector<int> fatalErrors;
  int lockReleases = 0;
};

}  // namespace engine
