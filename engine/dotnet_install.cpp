/*
 * Installs .NET 3.5 and then .NET 4.x ahead of the main installation, where the configuration asks
 * for them and the machine lacks them. DoPreInstalls runs two steps; each first looks for a reason
 * to do nothing, then turns the host's user interface level into 0, 1 or 4 and hands it to its
 * install method. Those install methods ask questions and show boxes only at level 4, while the
 * lower levels just write to the application log. A result of 0 means setup may go on; the other
 * results carry a cancel, a failure or a reboot back to the caller. The configuration and the host
 * are shared by all steps, and the host's restart flag is how a reboot is put off to the end.
 */
#include "engine/dotnet_install.h"

#include "app/cmd_line.h"
#include "engine/dotnet_process.h"
#include "logging/dotnet.h"
#include "logging/process_runner.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/text_conversion.h"

namespace {

// The source named by the level check's error.
constexpr char kSource[] = "DotNetInstall";
// Looked for in the folder of the .NET 4 program, and run before it when GetWindowsVersion gives
// 601.
constexpr wchar_t kCertificateTool[] = L"ZQInstallCertificate.exe";

// Message ids: the first of a pair points the user to the maker's web
// page, the second is the OEM form.
constexpr UINT kDotNet40Prompt = 12012;
constexpr UINT kDotNet40Error = 12013;
constexpr UINT kDotNet40Cancelled = 12014;
constexpr UINT kDotNet40RebootSuppressed = 12015;
constexpr UINT kDotNet40RebootPrompt = 12016;
constexpr UINT kWicMissing = 12017, kWicMissingOem = 12025;
constexpr UINT kLinkedInstaller = 12018;
constexpr UINT kDotNet35Prompt = 12019, kDotNet35PromptOem = 12024;
constexpr UINT kNoConnection = 12020, kNoConnectionOem = 12023;
constexpr UINT kDotNet35Error = 12021, kDotNet35ErrorOem = 12022;

// Application log levels.
constexpr unsigned kLevelInfo = 16, kLevelWarning = 4, kLevelError = 2;

// Adds the line break itself, so callers pass text without one. Logging may change the thread's
// last error, so code that reports GetLastError has to read it before calling this.
void Log(unsigned level, const std::wstring& line) { WriteApplicationLog(level, 0, (line + L"\n").c_str()); }

std::wstring Timed(const std::wstring& text) { return text + L"  " + OstraToolbox::GetCurrentTimeString(); }

// True only for the exact text 1. A property that is missing, empty or written as 01 counts as not
// set, so the pre-install goes ahead.
bool IsPropertyOne(const wchar_t* name) {
  CStringW value;
  return GetCommandLineProperty(name, value) && value == L"1";
}

// "CP 5" for a program that did not start, "DN 3" for one that failed.
std::wstring CodeText(const wchar_t* kind, long code) { return kind + (L" " + std::to_wstring(code)); }

}  // namespace

// These getters read the command line object at each call and cache nothing here, so an answer
// reflects its state at that moment.
DWORD CommandLineDotNetHost::GetUserInterfaceLevel() const { return m_commandLine.m_uiLevel; }
bool CommandLineDotNetHost::IsSpecFileGenerationMode() const { return m_commandLine.IsSpecFileGenerationMode(); }
int CommandLineDotNetHost::GetRestartOption() const { return m_commandLine.m_restartOption; }
bool CommandLineDotNetHost::IsSuiteLinkedDistribution() { return m_commandLine.IsSuiteLinkedDistribution(); }

// Keeps a pointer to the configuration, not a copy, so the configuration must outlive this object.
CDotNetRuntimeInstall::CDotNetRuntimeInstall(const CConfigInfo::DotNetPreinstall& configuration,
                                             IDotNetInstallHost& host)
    : m_configuration(&configuration), m_host(host) {
  static const wchar_t* const kTexts[] = {L"0", L"5.1", L"5.2", L"6.1", L"6.2"};
  // The lowest set index wins: with flags 1 and 3 set, the text becomes 5.1 and flag 3 is not
  // looked at. The text is used only in messages; the checks in DoDotNet40PreInstall read the
  // flags themselves.
  for (int i = 0; i < 5; ++i)
    if (configuration.versionClass[i]) {
      m_versionText = kTexts[i];
      break;
    }
}

// The order matters: .NET 4.x is tried only after the 3.5 step gives 0. If the user declines 3.5,
// that result is returned at once and the 4.x step never starts.
int CDotNetRuntimeInstall::DoPreInstalls() {
  const int result = DoDotNet35PreInstall();
  return result != 0 ? result : DoDotNet40PreInstall();
}

// Walks a chain of reasons to skip, and the first that holds is logged and leaves the result at 0.
// Skipping is therefore the same as success for the caller. The End line is logged on each path
// that returns normally.
int CDotNetRuntimeInstall::DoDotNet35PreInstall() {
  Log(kLevelInfo, Timed(L"***Progress Info*** Start: CDotNetRuntimeInstall::DoDotNet35PreInstall. "));
  int result = 0;
  if (!m_configuration->dotNet35) {
    Log(kLevelInfo, L".NET 3.5 not in distribution or pre-install disabled -- nothing to do.");
  } else if (OstraToolbox::GetWindowsVersion() <= 601) {
    Log(kLevelInfo, L".NET 3.5 pre-install is not required on this OS -- nothing to do.");
  } else if (IsPropertyOne(L"DISABLEDOTNET35PREINSTALL")) {
    Log(kLevelInfo, L".NET 3.5 pre-install is disabled via command-line or setup.ini flag -- nothing to do.");
  } else if (m_host.IsSpecFileGenerationMode()) {
    Log(kLevelInfo, L"Running in SpecFile generation mode -- nothing to do.");
  } else if (OstraToolbox::IsNetFx20Installed() && OstraToolbox::IsNetFx35Installed()) {
    Log(kLevelInfo, L".NET 2.0 and 3.5 are already installed -- nothing to do.");
  } else {
    // Level 0 stays 0, 1 and 32 both become 1, and everything else becomes 4; a level of 5, for
    // example, gives the full dialogs. CheckLevel accepts just these three results.
    const DWORD ui = m_host.GetUserInterfaceLevel();
    result = InstallDotNet35(ui == 0 ? 0 : ui == 1 || ui == 32 ? 1 : 4);
  }
  Log(kLevelInfo, Timed(L"***Progress Info*** End: CDotNetRuntimeInstall::DoDotNet35PreInstall. "));
  return result;
}

// Enables the Windows feature through a DISM command line and judges it by the exit code. Nothing
// has been changed on the machine until the user has passed both questions, so cancelling either
// leaves nothing to undo.
int CDotNetRuntimeInstall::InstallDotNet35(int level) {
  CheckLevel(level, L"CDotNetRuntimeInstall::InstallDotNet35");
  if (level == 4) {
    const std::wstring prompt = Message(kDotNet35Prompt, kDotNet35PromptOem);
    Log(kLevelInfo, prompt);
    if (Show(prompt, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
      Log(kLevelError,
          L".NET 3.5 pre-install is needed, but user denied the prompt to install. Cannot continue - exiting.");
      return kUserExit;
    }
    Log(kLevelInfo, L"User agreed to pre-install.");
    // The connection is tested only at level 4, because at the other levels nobody could answer
    // the question that follows. Being offline does not end the install by itself; the user
    // decides.
    DWORD flags = 0;
    if (!InternetGetConnectedState(&flags, 0)) {
      // Read before Log and Show run, as either could replace the value.
      const DWORD error = GetLastError();
      Log(kLevelWarning,
          L"No internet connection detected! -- InternetGetConnectedState() returned false, with "
          L"connection status '" +
              std::to_wstring(flags) + L"' and GetLastError() returned '" + std::to_wstring(error) +
              L"'. Ask if they want to continue.");
      // The second button, Cancel, is the default here, so pressing Enter without reading stops
      // the install.
      if (Show(Message(kNoConnection, kNoConnectionOem), MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2) == IDCANCEL) {
        Log(kLevelError, L"User told us to not continue, so exiting now.");
        return kUserExit;
      }
      Log(kLevelError, L"User told us to keep going, so continue.");
    } else {
      Log(kLevelWarning, L"Internet connection detected -- InternetGetConnectedState() returned connection status '" +
                             std::to_wstring(flags) + L"'");
    }
  }
  const std::wstring commandLine = OstraToolbox::EnableNetFx3Feature();
  Log(kLevelInfo, Timed(L"About to run DISM to install .NET 3.5: " + commandLine));
  DWORD error = 0, exitCode = 0;
  // The empty test comes first, so no process is started without a command line. Both cases share
  // one report with the CP code, as in neither did DISM run.
  if (commandLine.empty() || !OstraToolbox::RunProcess(commandLine.c_str(), error, exitCode, level == 0)) {
    if (commandLine.empty()) error = GetLastError();
    const std::wstring message =
        Message(kDotNet35Error, kDotNet35ErrorOem, CodeText(L"CP", static_cast<long>(error)).c_str());
    Log(kLevelError, Timed(L"CreateProcess failed with GetLastError(): " + std::to_wstring(error)));
    Log(kLevelError, message);
    if (level == 4) Show(message, MB_OK | MB_ICONERROR);
    return kDotNet35Failed;
  }
  // 3010 and 1641 are the Windows Installer codes for success with a reboot needed or already
  // started, so they pass as success together with 0.
  if (exitCode != 0 && exitCode != 3010 && exitCode != 1641) {
    // The cast to a signed type makes a failure code with the top bit set appear as a negative
    // number: 0x80070643 is logged as -2147023293, and the user's message shows the same number
    // after DN.
    Log(kLevelInfo, Timed(L"DISM failed with exit code: " + std::to_wstring(static_cast<long>(exitCode))));
    const std::wstring message =
        Message(kDotNet35Error, kDotNet35ErrorOem, CodeText(L"DN", static_cast<long>(exitCode)).c_str());
    Log(kLevelError, message);
    if (level == 4) Show(message, MB_OK | MB_ICONERROR);
    return kDotNet35Failed;
  }
  Log(kLevelInfo, Timed(L"DISM succeeded with exit code: " + std::to_wstring(exitCode)));
  return 0;
}

// Uses the same kind of chain as the 3.5 step, but two of its branches set a failing result: a
// linked or suite installation, and missing Windows codecs. The already-installed test stands
// before both, so a machine that has a suitable .NET is never stopped by them.
int CDotNetRuntimeInstall::DoDotNet40PreInstall() {
  Log(kLevelInfo, Timed(L"***Progress Info*** Start: CDotNetRuntimeInstall::DoDotNet40PreInstall. "));
  const bool* c = m_configuration->versionClass;
  const DWORD ui = m_host.GetUserInterfaceLevel();
  int result = 0;
  if (!(c[0] || c[1] || c[2] || c[3] || c[4])) {
    Log(kLevelInfo, L".NET 4.x not in distribution or pre-install disabled -- nothing to do.");
  } else if (m_host.IsSpecFileGenerationMode()) {
    Log(kLevelInfo, L"Running in SpecFile generation mode -- nothing to do.");
  } else if ((c[0] && OstraToolbox::IsNetFx4FullInstalled()) ||
             (c[1] && OstraToolbox::IsNetFx4ReleaseAtLeast378675()) ||
             (c[2] && OstraToolbox::IsNetFx4ReleaseAtLeast379893()) ||
             (c[3] && OstraToolbox::IsNetFx4ReleaseAtLeast394254()) ||
             (c[4] && OstraToolbox::IsNetFx4ReleaseAtLeast394802())) {
    Log(kLevelInfo, L"A version of .NET 4 that satisfies the required .NET is already installed -- nothing to do.");
  } else if (!c[0] && OstraToolbox::GetWindowsVersion() < 600) {
    Log(kLevelInfo,
        L".NET 4.5.x or 4.6.x install requested, but we are on Server 2003 or XP. Skipping pre-install so that the "
        L"distribution launch (or minimum OS) condition message will display instead of a .NET error message. See "
        L"CAR 526959.");
  } else if (IsPropertyOne(L"DISABLEDOTNET40PREINSTALL")) {
    Log(kLevelInfo, L".NET 4.x pre-install is disabled via command-line or setup.ini flag -- nothing to do.");
  } else if (ui == 8 || ui == 16 || m_host.IsSuiteLinkedDistribution()) {
    // The master still holds the machine: .NET 4 can't be installed now.
    const std::wstring message = Message(kLinkedInstaller, kLinkedInstaller, m_versionText.c_str(), Title().c_str());
    Log(kLevelError, message);
    if (ui != 0) Show(message, MB_OK | MB_ICONERROR);
    result = kUserExit;
  } else if (!OstraToolbox::IsWindowsCodecsInstalled()) {
    const std::wstring message = Message(kWicMissing, kWicMissingOem);
    Log(kLevelError, message);
    // The box is held back for 0, 1 and 32, the levels that would map to 0 or 1 below, but the
    // failure is returned at every level.
    if (ui != 0 && ui != 1 && ui != 32) Show(message, MB_OK | MB_ICONERROR);
    result = kDotNet4Failed;
  } else {
    Log(kLevelInfo, L"WIC for .NET 4.0 is either present or not needed on this OS - continuing.");
    result = InstallDotNet40(ui == 1 || ui == 32 ? 1 : ui == 0 ? 0 : 4);
  }
  Log(kLevelInfo, Timed(L"***Progress Info*** End: CDotNetRuntimeInstall::DoDotNet40PreInstall. "));
  return result;
}

// Runs the .NET program and sorts its exit code: 0 goes on, 1602 is a user cancel, 3010 and 1641
// need a reboot, and the rest are failures. Each group is dealt with and returned before the next
// test, so the reboot code at the end sees only the two reboot codes.
int CDotNetRuntimeInstall::InstallDotNet40(int level) {
  CheckLevel(level, L"CDotNetRuntimeInstall::InstallDotNet40");
  const wchar_t* version = m_versionText.c_str();
  if (level == 4 &&
      Show(Message(kDotNet40Prompt, kDotNet40Prompt, version), MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
    Log(kLevelError,
        L".NET 4.0 pre-install is needed, but user denied the prompt to install. Cannot continue - exiting.");
    return kUserExit;
  }
  int exitCode = 0;
  // RunDotNet40Exe has already logged and shown the reason when it returns false, so a second
  // message here would repeat it.
  if (!RunDotNet40Exe(level, exitCode)) return kDotNet4Failed;
  if (exitCode == 0) {
    Log(kLevelInfo, Timed(L".NET EXE installation was successful - continuing install."));
    return 0;
  }
  // 1602 is the Windows Installer code for a cancel by the user. It must be caught before the
  // general failure test, which would otherwise report it as an error with a DN code.
  if (exitCode == 1602) {
    const std::wstring message = Message(kDotNet40Cancelled, kDotNet40Cancelled, version);
    Log(kLevelError, message);
    if (level == 4) Show(message, MB_OK | MB_ICONERROR);
    return kUserExit;
  }
  if (exitCode != 3010 && exitCode != 1641) {
    const std::wstring message = Message(kDotNet40Error, kDotNet40Error, version, CodeText(L"DN", exitCode).c_str());
    Log(kLevelError, message);
    Log(kLevelError,
        L"Additional information about the cause of the .NET 4.0 installation failure can be found in these log "
        L"files:\r\n  %temp%\\Microsoft .NET Framework 4*.txt\r\n  %temp%\\Microsoft .NET Framework 4*.html\r\n  "
        L"%temp%\\dd_*.txt");
    if (level == 4) Show(message, MB_OK | MB_ICONERROR);
    return kDotNet4Failed;
  }
  // From here .NET is installed and only the reboot is open. The first matching rule wins:
  // deferring on 501 or 502, then deferring by setup.ini, then suppression, then the reboot
  // itself. Deferral therefore takes effect even when a suppress option is also set.
  const int windows = OstraToolbox::GetWindowsVersion();
  if (windows == 501 || windows == 502) {
    Log(kLevelInfo,
        L".NET 4.0 installed successfully and requires a reboot, but running on Windows XP or Server "
        L"2003, so the reboot will be deferred until the end.");
    // The flag must be set before returning 0, since that result alone tells the caller nothing
    // about the pending reboot.
    m_host.SetRestartFlag();
    return 0;
  }
  if (m_configuration->ignoreDotNet4Reboot) {
    Log(kLevelInfo, std::wstring(L".NET 4.0 installed successfully and requires a reboot, but ") +
                        L"DotNet40IgnoreReboot" + L"=1 is set in setup.ini, so defer the reboot until the end.");
    m_host.SetRestartFlag();
    return 0;
  }
  const CConfigInfo::DistributionInfo* distribution = m_configuration->GetOwner()->m_distribution.get();
  // Either the command line or the distribution can forbid the reboot. Setup then ends with
  // kRebootRequired at all levels, and only level 4 also gets a box.
  if (m_host.GetRestartOption() == 1 || (distribution && distribution->rebootMode == 1)) {
    Log(kLevelError,
        L".NET 4.0 installed successfully and requires a reboot. But, this installer has been passed the suppress "
        L"reboot flag - so we cannot continue. Not rebooting could cause installation or application errors for "
        L"software that requires the .NET Framework. Reboot the system, then restart this installer. Exiting now.");
    if (level == 4) {
      const std::wstring message = Message(kDotNet40RebootSuppressed, kDotNet40RebootSuppressed, version);
      Log(kLevelError, message);
      Show(message, MB_OK | MB_ICONEXCLAMATION);
    }
    return kRebootRequired;
  }
  return PromptForReboot(level);
}

// Starts the program and returns false only if it could not be started. A program that ran and
// failed gives true, with its code in exitCode for the caller to judge.
bool CDotNetRuntimeInstall::RunDotNet40Exe(int level, int& exitCode) {
  exitCode = 0;
  const std::wstring program = m_configuration->dotNet4Path.GetPath();
  // Falls back to language 0 when there is no distribution. The number is written in decimal, so
  // for 1033 at level 0 the line ends in /norestart /lcid 1033 /q. The /norestart switch leaves
  // the decision about rebooting to InstallDotNet40.
  const unsigned language = OstraToolbox::AddDefaultSublanguage(Distribution() ? Distribution()->chosenLanguage : 0);
  // The program's path is quoted, and passed as the program to run as
  // well: a path with blanks must never start another program.
  std::wstring commandLine = L"\"" + program + L"\" /norestart /lcid " + std::to_wstring(language);
  if (level == 0) commandLine += L" /q";
  if (level == 1) commandLine += L" /passive";

  if (OstraToolbox::GetWindowsVersion() == 601) {
    std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
    const std::wstring tool = folder + kCertificateTool;
    if (GetFileAttributesW(tool.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::wstring toolLine = L"\"" + tool + L"\" -all";
      Log(kLevelInfo, Timed(L"About to install .NET Certificate: " + toolLine));
      DWORD ignored = 0;
      // Neither the return value nor the exit code is looked at, so a failed certificate step does
      // not stop the .NET install.
      engine::RunProgram(tool, toolLine, true, ignored);
    } else {
      if (!folder.empty()) folder.pop_back();
      Log(kLevelInfo, std::wstring(L"Skipping installing ") + kCertificateTool + L" because it is not present at " +
                          folder +
                          L". It may mean that installing certificate is not necessary for this version of "
                          L".NET.");
    }
  }

  Log(kLevelInfo, Timed(L"About to run .NET 4.0 EXE: " + commandLine));
  DWORD code = 0;
  if (!engine::RunProgram(program, commandLine, false, code)) {
    // Taken first, before loading the message or logging can overwrite it.
    const DWORD error = GetLastError();
    const std::wstring message = Message(kDotNet40Error, kDotNet40Error, m_versionText.c_str(),
                                         CodeText(L"CP", static_cast<long>(error)).c_str());
    Log(kLevelError, Timed(L"CreateProcess failed with GetLastError(): " + std::to_wstring(error)));
    Log(kLevelError, message);
    if (level == 4) Show(message, MB_OK | MB_ICONERROR);
    return false;
  }
  // Turned into a signed number, so codes with the top bit set become negative; they match none of
  // the accepted codes and end up as failures.
  exitCode = static_cast<int>(code);
  Log(kLevelInfo, Timed(L".NET 4.0 EXE returned with exit code: " + std::to_wstring(exitCode)));
  return true;
}

// Below level 4 the reboot is started without asking. At level 4 only OK starts it, and any other
// answer ends with kRebootRequired.
int CDotNetRuntimeInstall::PromptForReboot(int level) {
  if (level != 4) {
    Log(kLevelInfo, L".NET 4.0 installed successfully and requires a reboot, so do the reboot and exit.");
    return Reboot();
  }
  Log(kLevelInfo, L".NET 4.0 installed successfully and requires a reboot. Ask if they want to reboot now or not.");
  const std::wstring message = Message(kDotNet40RebootPrompt, kDotNet40RebootPrompt, m_versionText.c_str());
  if (Show(message, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) return Reboot();
  Log(kLevelInfo,
      L"User told us not to reboot, so just exit. Not rebooting now could cause installation or "
      L"application errors for software that requires the .NET Framework.");
  return kRebootRequired;
}

// Does not wait for the restart: kRebootStarted means the request was accepted. A refused request
// becomes kRebootRequired, the same result as when the user says no, so the user can still restart
// by hand.
int CDotNetRuntimeInstall::Reboot() {
  Log(kLevelInfo, L"About to schedule reboot, then exit.");
  if (RebootSystem(EWX_REBOOT)) return kRebootStarted;
  Log(kLevelError, L"OS reboot request failed with GetLastError: " + std::to_wstring(GetLastError()) +
                       L". Will return that a reboot is required, and will exit installer.");
  return kRebootRequired;
}

// Guards the install methods, which treat a level other than 0 or 1 as neither silent nor passive.
// A raw interface level such as 5 throws here instead of running with no switch and no dialogs, so
// callers must map it first.
void CDotNetRuntimeInstall::CheckLevel(int level, const wchar_t* function) const {
  if (level == 0 || level == 1 || level == 4) return;
  Log(1, std::wstring(L"Invalid parameter passed to ") + function);
  throw ZQInstallerError::ValueOutOfRange(kSource, __LINE__, L"Passed unsupported uiLevel parameter ", level, nullptr);
}

// Gives null when the configuration has no owner or the owner holds no distribution, so the result
// has to be tested before use.
const CConfigInfo::DistributionInfo* CDotNetRuntimeInstall::Distribution() const {
  return m_configuration->GetOwner() ? m_configuration->GetOwner()->m_distribution.get() : nullptr;
}

const std::wstring& CDotNetRuntimeInstall::Title() const {
  // Static because the method returns a reference; a local string would be gone by the time the
  // caller reads it.
  static const std::wstring kNone;
  return Distribution() ? Distribution()->title : kNone;
}

// Picks the OEM id when the distribution is marked so; callers whose message has no OEM form pass
// the same id twice. Failure never stops the caller: a missing string gives empty text, and a
// failed format gives the pattern with its placeholders unfilled.
std::wstring CDotNetRuntimeInstall::Message(UINT id, UINT oemId, const wchar_t* first, const wchar_t* second) const {
  const UINT chosen = Distribution() && Distribution()->isOem ? oemId : id;
  CStringW format;
  if (!format.LoadString(chosen)) return std::wstring();
  std::wstring text;
  if (OstraToolbox::FormatMessageString(text, format.GetString(), first, second) < 0) return format.GetString();
  return text;
}

// The box has no owner window, and the return value is the id of the button pressed, which callers
// compare with IDOK or IDCANCEL.
int CDotNetRuntimeInstall::Show(const std::wstring& text, UINT type) const {
  return MessageBoxW(nullptr, text.c_str(), Title().c_str(), type);
}
