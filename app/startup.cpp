// Start-up and the run: the early configuration, the lock, the log, the
// machine's checks, the prerequisites and the spec file, then the silent run
// on this thread or the wizard while the load thread loads.
#include <new>

#include "app/catch_layer.h"
#include "app/installer_app.h"
#include "app/seh.h"
#include "config/page_config.h"
#include "logging/output.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/digest.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/os_services.h"
#include "toolbox/system_errors.h"
#include "win/com.h"

namespace {

constexpr unsigned kLogInfo = 16;
// Windows Installer's ERROR_INSTALL_FAILURE.
constexpr int kFatal = 1603;

// Page numbers, as the page registry, the page configurations and the frame's SetStartPage take
// them.
enum : int { kStateInstallType = 6, kStateFeatureTree = 7, kStateProgress = 16, kStateEnd = 18 };

// Windows Installer's three codes for success: 0, 3010 when a restart is still required and 1641
// when one has been started.
bool IsSuccess(int code) { return code == 0 || code == 3010 || code == 1641; }

}  // namespace

// Does the whole run and returns FALSE on every path that returns; the outcome is in m_exitCode.
// Most steps rely on earlier ones, so their order matters.
BOOL CVornInstallerApp::DoInitInstance() {
  // The translator belongs to the calling thread alone. It turns a structured exception here into
  // a C++ one, which the catch block below can then handle.
  _set_se_translator(&SEH_Exception::Translator);
  try {
    OstraToolbox::LockDownDefaultDllDirectories();
    OstraToolbox::SetCompatibilityAssistantFlag(0);
    PreloadImageIfRemovable();
    // Without COM nothing can be reported; the exit code stays -1.
    if (InitializeCom(nullptr, COINIT_APARTMENTTHREADED) != S_OK) return FALSE;
    InitCommonControls();
    // Loaded for their side effect: the two libraries register the rich edit window classes,
    // without which a page holding such a control could not be created.
    LoadLibraryW(L"RICHED32.DLL");
    LoadLibraryW(L"RICHED20.DLL");
    std::set_new_handler(nullptr);  // a failed allocation throws std::bad_alloc

    // Comes before the configuration, because the command line names the root and the ini file to
    // open.
    ParseCommandLine(m_cmdLine);
    if (!CheckCommandLine()) return FALSE;
    RemoveResumeAfterRebootValue();

    CConfigInfo& config = GetConfiguration();
    config.OpenIniFile(m_cmdLine.GetRoot(), m_cmdLine.GetIniFile());
    config.PrePopulateInfo();
    config.LoadLanguageResource();
    OstraToolbox::SetLanguageId(m_installerLanguage);

    // A run that was given a master window goes on without taking the lock.
    if (!m_cmdLine.m_masterWindow) GrabSingleInstanceMutex();
    // Can't come earlier: without a name on the command line, the log's name is taken from the
    // configuration.
    OpenLogFile();
    GetLog(kLogInfo, 0) << L"Started OstraInstaller version " << OstraToolbox::GetModuleVersionString(nullptr).c_str()
                        << L": " << OstraToolbox::GetCurrentTimeString();
    GetLog(kLogInfo, 0) << L"Called with command-line: " << m_cmdLine.m_commandLineText.GetString();
    InitializeSystemWideLogging();
    SetDetailedLogStartTime(OstraToolbox::GetCurrentTimeString());

    CheckOSRequirements();
    if (!OstraToolbox::IsUserAdmin())
      throw ZQInstallerError::NoAdminPriv(__FILE__, __LINE__, L"The user is not an administrator.");
    CheckMsiDll();

    config.PopulateDotNetInfo();
    const int dotNet = GetDistribution().DoDotNetPreInstalls(config);
    // Anything but 0 ends the run here and becomes the exit code.
    if (dotNet != 0) {
      m_exitCode = dotNet;
      return FALSE;
    }
    // Must precede the spec file, whose [Settings] and [InstallationType] change the page
    // configurations as soon as they are read.
    config.PopulateDialogInfo();

    if (!CheckSpecFile()) return FALSE;
    m_specFile.LoadSpecFileInfo(m_cmdLine.m_specFile.GetString(), config);

    if (m_cmdLine.m_uiLevel == 0)
      RunSilent();
    else
      RunWizard();
  } catch (...) {
    // The frame goes while COM is still up, and both pointers are cleared so that nothing reaches
    // the deleted window later. The error itself is passed on to the caller.
    delete m_frame;
    m_frame = nullptr;
    m_pMainWnd = nullptr;
    CoUninitialize();
    throw;
  }
  return FALSE;
}

void CVornInstallerApp::RunSilent() {
  GetLog(kLogInfo, 0) << L"OstraInstaller is running in silent mode." << L" ---";
  // The load runs as a plain call on this thread; its result is tested just as the wizard tests
  // the worker's exit code.
  m_loadOnWorker = false;
  if (LoadThread(this) != 0) {
    m_exitCode = kFatal;
    return;
  }
  IDistributionEngine& engine = GetDistribution();
  auto* types = dynamic_cast<CConfigInfo::InstallTypeDialogInfo*>(DialogInfoOf(kStateInstallType));
  // An index of -1 means no default type, and a level of 0 leaves the install level alone.
  if (types && types->GetDefaultIndex() != -1) {
    const int level = types->GetInstallationType(static_cast<size_t>(types->GetDefaultIndex())).level;
    if (level != 0) {
      engine.SetInstallLevel(level);
      // A new level changes which features are selected, so dependencies are looked at again, and
      // the disk space is checked only after that.
      engine.FindBrokenDependencies();
    }
  }
  if (!engine.CheckDiskSpace()) {
    FailInstallation(L"Installation failed due to a disk cost failure after setting an installation type");
    return;
  }
  // The exit code has been set by the time this returns false. Leaving here, like the failures
  // above, skips AfterInstallation.
  if (!PassesFatalConditionChecks()) return;
  engine.WarnNewerVersionInstalled();
  engine.CheckPatchRequirements();
  m_exitCode = engine.Install();
  AfterInstallation();
}

// Null when the configuration has no entry for the page; the dynamic_cast in RunSilent passes that
// null through.
CConfigInfo::DialogInfo* CVornInstallerApp::DialogInfoOf(int state) {
  CConfigInfo::DialogInfo* info = nullptr;
  return GetConfiguration().GetDialogInfo(state, info) ? info : nullptr;
}

// The run ends with Windows Installer's fatal code: the error is reported
// as the catch layer reports it, without the catch layer turning the code
// into the error's own.
void CVornInstallerApp::FailInstallation(const wchar_t* debugText) {
  m_exitCode = kFatal;
  CloseMergedSession();
  CaughtError caught;
  RunInCatchLayer([&] { throw ZQInstallerError::OperationAborted(__FILE__, __LINE__, L"Installation", debugText); },
                  caught, kFatal);
}

void CVornInstallerApp::CloseMergedSession() {
  // Does nothing before the configuration or its merged part exists, so failure paths can call it
  // at any stage.
  if (m_config && m_config->m_merged) m_config->m_merged->CloseSession();
}

// On false the exit code is already set and the merged session closed, so callers just return.
// Failed dependencies give 1603, a stop by the update check gives -1.
bool CVornInstallerApp::PassesFatalConditionChecks() {
  if (GetDistribution().GetExtraFeatureInfo() != 0) {
    FailInstallation(L"Installation failed due to fatal errors or unsatisfied 3rd Party Dependencies");
    return false;
  }
  if (!CheckNotifications()) {
    m_exitCode = -1;
    CloseMergedSession();
    return false;
  }
  return true;
}

bool CVornInstallerApp::CheckNotifications() {
  CConfigInfo& config = GetConfiguration();
  const std::wstring defaultState = m_specFile.GetPhoneHomeDefaultState();
  // The spec file's value wins over the configuration whenever it isn't empty. It is read as a
  // number: "1" turns the check on, while "0" and text without leading digits turn it off.
  const bool enabled = !defaultState.empty() ? std::wcstol(defaultState.c_str(), nullptr, 10) != 0
                                             : config.m_phoneHome && config.m_phoneHome->defaultState;
  if (!enabled) return true;
  const bool runLibrary = config.m_phoneHome && !config.m_phoneHome->GetLibPath().empty();
  if (runLibrary) GetLog(kLogInfo, 0) << L"Loading Notification Update feature (PhoneHome). ";
  bool fatal = false, critical = false;
  GetDistribution().CheckForUpdates(runLibrary, fatal, critical);
  // Tested before the critical warning, so /confirmCriticalWarnings can't carry a run past a fatal
  // condition.
  if (fatal) {
    GetLog(4, 0) << L"Fatal Condition detected. Exiting installer. \nTo override this behavior, disable the "
                    L"Notification Update feature.";
    return false;
  }
  if (critical) {
    if (!m_cmdLine.m_confirmCriticalWarnings) {
      GetLog(4, 0) << L"Critical Warning detected. Exiting installer. To override this behavior, re-run the "
                      L"installer with /confirmCriticalWarnings in the command line.";
      return false;
    }
    GetLog(4, 0) << L"Critical Warning detected and overridden by /confirmCriticalWarnings command line. Continuing "
                    L"with install.";
  }
  return true;
}

void CVornInstallerApp::RunWizard() {
  m_frame = GetShellLinks().wizard ? GetShellLinks().wizard->CreateFrame() : UnbuiltWizard().CreateFrame();
  if (!m_frame->Create()) {
    // Read at once, before building the exception can overwrite it.
    const DWORD error = GetLastError();
    throw ZQInstallerError::DlgCreateError(__FILE__, __LINE__, L"TopDialog", error,
                                           L"Error creating %1.  Window Error: %2");
  }
  SetMainWindow(m_frame->GetWindow());

  const DWORD level = m_cmdLine.m_uiLevel;
  // A start at the feature tree beats the UI level. Level 16 starts at the first page that is
  // displayed, levels 1, 2, 8 and 32 at the progress page; for other levels no start page is set
  // here.
  if (m_cmdLine.m_startAtTree)
    m_frame->SetStartPage(kStateFeatureTree);
  else if (level == 16)
    m_frame->SetStartPage(GetFirstDisplayedDialog());
  else if (level == 1 || level == 2 || level == 8 || level == 32)
    m_frame->SetStartPage(kStateProgress);

  if (m_cmdLine.m_masterWindow) {
    m_progressTarget = m_cmdLine.m_masterWindow;
    // Gives the master window the frame's handle. Posted rather than sent, so this thread doesn't
    // wait for the other window to answer.
    PostMessageW(m_progressTarget, WM_USER + 10, 0, reinterpret_cast<LPARAM>(m_frame->GetWindow()));
  } else if (HWND welcome = m_frame->GetWelcomePage()) {
    m_progressTarget = welcome;
    ShowWindow(m_frame->GetWindow(), SW_SHOW);
  }

  // Started suspended so that m_bAutoDelete is off before the thread can run. Otherwise a quick
  // load could end and delete its object, and the handle read below would be gone.
  m_loadThread =
      StartWorkerThread(&CVornInstallerApp::LoadThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
  m_loadThread->m_bAutoDelete = FALSE;
  m_loadThread->ResumeThread();

  HANDLE handle = m_loadThread->m_hThread;
  int abandoned = 0;
  // Messages are handled during the wait, so the windows of this thread stay alive while the load
  // goes on.
  WaitPumpingMessages(&handle, 1, abandoned);
  // Relies on -1 meaning "not decided yet": code that sets m_exitCode earlier in the run would
  // make a finished load look abandoned.
  if (m_exitCode != -1) return;  // abandoned: AbortLoading waited for the thread and set 1602

  DWORD loadResult = 0;
  // The handle is the thread object's own, so the result is fetched before the join.
  GetExitCodeThread(handle, &loadResult);
  JoinLoadThread();
  if (loadResult != 0) {
    delete m_frame;
    m_frame = nullptr;
    m_exitCode = kFatal;
    return;
  }
  // Only these three levels run the checks at this point; for the others the wizard goes straight
  // on to its first page.
  if ((level == 1 || level == 2 || level == 32) && !PassesFatalConditionChecks()) return;
  if (m_cmdLine.m_masterWindow) {
    WindowPlacementSaver saver;
    saver.Save(GetTopLevelParent(m_cmdLine.m_masterWindow), m_frame->GetWindow());
    saver.Restore(true);
  }
  m_frame->ShowFirstPage();
  LoadProgress(this, 5);
  // The loop's result is the exit code of the run, which AfterInstallation may still replace.
  m_exitCode = m_frame->RunModalLoop();
  AfterInstallation();
}

void CVornInstallerApp::AfterInstallation() {
  const DWORD level = m_cmdLine.m_uiLevel;
  const bool endPageShown = IsDialogDisplayed(kStateEnd, false, false);
  // With the end page on display, or at levels 8 and 16, the custom steps and the restart are not
  // done here.
  if ((m_cmdLine.IsQuietMode() || !endPageShown) && level != 8 && level != 16) {
    if (IsSuccess(m_exitCode)) {
      if (level != 1 && level != 32) GetDistribution().CustomExecute(1);
      const int post = GetDistribution().CustomExecute(2);
      // A failing second step replaces a successful code: 3010 followed by a result of 5 ends as
      // 5. That no longer counts as success, so a restart then needs an explicit option.
      if (post != 0) m_exitCode = post;
    }
    if (ShouldReboot(true, false)) {
      // A success becomes 1641, as the restart is now under way. A failure code is kept, which
      // happens when an option forces the restart after a failed run.
      if (IsSuccess(m_exitCode)) m_exitCode = 1641;
      GetLog(kLogInfo, 0) << L"Restarting Windows.";
      RebootSystem(EWX_REBOOT);
    }
  }
  // Windows Installer's log goes off before the application's log closes.
  using EnableLog = UINT(WINAPI*)(DWORD, LPCWSTR, DWORD);
  // GetModuleHandleW doesn't load the library; if msi.dll isn't in the process, there is no log to
  // turn off.
  if (HMODULE msi = GetModuleHandleW(L"msi.dll"))
    if (auto enableLog = reinterpret_cast<EnableLog>(GetProcAddress(msi, MAKEINTRESOURCEA(169))))
      enableLog(0, nullptr, 0);
  // Null after a silent run, where deleting it does nothing.
  delete m_frame;
  m_frame = nullptr;
}

// ---- Decisions ----

bool CVornInstallerApp::ShouldReboot(bool onlyOnSuccess, bool ignoreNoRestart) const {
  // Option 1 means no and 2 means yes; other values leave the question to the next source. With
  // ignoreNoRestart a 1 counts as undecided too.
  auto decide = [&](int option, bool& decided) {
    if (option == 1 && ignoreNoRestart) option = 0;
    decided = option == 1 || option == 2;
    return option == 2;
  };
  bool decided = false;
  // Asked in order: command line, distribution, then whether a restart is needed. With 0 on the
  // command line and 2 in the distribution the answer is yes even after 1603, because success is
  // tested only when neither has decided.
  bool answer = decide(m_cmdLine.m_restartOption, decided);
  if (decided) return answer;
  if (m_config && m_config->m_distribution) {
    answer = decide(m_config->m_distribution->rebootMode, decided);
    if (decided) return answer;
  }
  if (onlyOnSuccess && !IsSuccess(m_exitCode)) return false;
  return m_rebootNeeded;
}

bool CVornInstallerApp::IsDialogDisplayed(int state, bool allLevels, bool ignoreSpecFile) const {
  if (!ignoreSpecFile && m_specFile.IsDialogDisabled(state)) return false;
  if (!m_config || !m_config->IsDialogEnabled(state)) return false;
  // UI levels are single bits, so one level serves as its own mask, and 63 covers the six bits
  // from 1 to 32. Level 0 gives an empty mask.
  const unsigned mask = allLevels ? 63u : static_cast<unsigned>(m_cmdLine.m_uiLevel);
  try {
    return PageRegistry::IsShownAtUILevel(state, mask);
  } catch (ZQInstallerError::IInstallerError&) {
    // A page the registry has no answer for counts as not displayed instead of ending the run.
    return false;
  }
}

int CVornInstallerApp::GetFirstDisplayedDialog() const {
  // The registry's order goes round after its last page; one round is enough.
  int state = 0;
  // State 0 is both the start and the end of the round, so 0 as a result means that no page is
  // displayed. An error from the registry gives the same answer.
  for (;;) {
    try {
      state = PageRegistry::GetNextDialogState(state);
    } catch (ZQInstallerError::IInstallerError&) {
      return 0;
    }
    if (state == 0) return 0;
    if (IsDialogDisplayed(state, false, false)) return state;
  }
}

int CVornInstallerApp::GetInstallLevel() const {
  // A level of 0 on the command line means none was given; then the distribution's default
  // applies, or 0 without a distribution.
  if (m_cmdLine.m_installLevel != 0) return m_cmdLine.m_installLevel;
  return m_config && m_config->m_distribution ? m_config->m_distribution->defaultInstallLevel : 0;
}

// ---- The log file ----

CStringW CVornInstallerApp::GetLogFileName() const {
  // The command line goes before the configuration. An empty result from both means no log, and
  // OpenLogFile then opens nothing.
  if (!m_cmdLine.m_logFile.IsEmpty()) return m_cmdLine.m_logFile;
  return m_config && m_config->m_debug ? CStringW(m_config->m_debug->logPath.c_str()) : CStringW();
}

CStringW CVornInstallerApp::GetLogFlags() const {
  if (!m_cmdLine.m_logFlags.IsEmpty()) return m_cmdLine.m_logFlags;
  return m_config && m_config->m_debug ? CStringW(m_config->m_debug->logFlags.c_str()) : CStringW();
}

DWORD CVornInstallerApp::GetLogFileOptions() const {
  const CStringW flags = GetLogFlags();
  // The signs may stand anywhere in the flags, and "+!" gives 3. OpenLogFile passes on only the
  // first bit.
  return (flags.Find(L'+') >= 0 ? 1u : 0u) | (flags.Find(L'!') >= 0 ? 2u : 0u);
}

DWORD CVornInstallerApp::GetMsiLogMode() const {
  const CStringW flags = GetLogFlags();
  // Flags of at most one character name no modes, so everything is logged: 0x1FDF is the same as
  // '*' and 'v' together.
  if (flags.GetLength() <= 1) return 0x1FDF;
  DWORD mode = 0;
  // The first character is skipped whatever it is. "lmev" gives 0x1 | 0x2 | 0x1000 = 0x1003. Case
  // doesn't matter.
  for (int i = 1; i < flags.GetLength(); ++i) {
    switch (towlower(flags[i])) {
      case L'm':
        mode |= 0x1;
        break;
      case L'e':
        mode |= 0x2;
        break;
      case L'w':
        mode |= 0x4;
        break;
      case L'u':
        mode |= 0x8;
        break;
      case L'i':
        mode |= 0x10;
        break;
      case L'o':
        mode |= 0x80;
        break;
      case L'a':
        mode |= 0x100;
        break;
      case L'r':
        mode |= 0x200;
        break;
      case L'p':
        mode |= 0x400;
        break;
      case L'c':
        mode |= 0x800;
        break;
      case L'v':
        mode |= 0x1000;
        break;
      case L'*':
        // Covers the other letters but not 'v', which has to be asked for on its own: "l*" gives
        // 0xFDF, "l*v" 0x1FDF.
        mode |= 0xFDF;
        break;
      default:
        // Unknown characters, '+' and '!' among them, add nothing, so flags made up of these alone
        // give a mode of 0.
        break;
    }
  }
  return mode;
}

bool CVornInstallerApp::IsCostLogEnabled() const {
  // Asking for a log on the command line brings the cost log with it, whatever the configuration
  // says.
  if (m_cmdLine.m_costLog || m_cmdLine.m_logRequested) return true;
  return m_config && m_config->m_debug && m_config->m_debug->costLog;
}

void CVornInstallerApp::OpenLogFile() {
  const CStringW name = GetLogFileName();
  if (!name.IsEmpty()) OpenLog(name.GetString(), (GetLogFileOptions() & 1) != 0);
}
