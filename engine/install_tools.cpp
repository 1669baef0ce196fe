// The upgrade-manager post-processor run around each part on old Windows,
// and the import of the configuration-explorer data that a part of a KVX
// built distribution schedules for the next logon.
#include <vector>

#include "engine/distribution.h"
#include "engine/internal.h"
#include "toolbox/os_services.h"
#include "toolbox/registry_wrappers.h"

namespace {

// Around each part, runs an external tool on Windows versions below 601, and at both ends of an
// installation decides what becomes of a RunOnce value. DoInstall calls
// DefineKVXKWEMImportProperties first, which stores the value's name and whether the acting parts
// all carry the KVX100 uniquifier. PreprocessKVXKWEMImport reads both members at the end and
// either deletes the value or requests a restart. RunZqPie shares none of that state; its failures
// go to the log and never reach the install result.
constexpr wchar_t kRunOnceNameProperty[] = L"ZQKVXKWEMPCIMPORT_RUNONCENAME.KVX100";
constexpr wchar_t kOnlyDevPartsProperty[] = L"ZQKVXONLYDEVPARTINSTALLING";
constexpr unsigned kLogCommand = 0x1010;

// Closes a log line with the time and the trailing dashes; callers supply the opening dashes
// themselves.
std::wstring Stamp(const std::wstring& text) { return text + OstraToolbox::GetCurrentTimeString() + L" ---"; }

}  // namespace

// The part loop calls this before and after a part installs. A retried part gets its pre-part run
// again, and an aborted one gets no post-part run.
void CDistribution::RunZqPie(bool prePart, CPart* part) {
  if (OstraToolbox::GetWindowsVersion() >= 601) {
    engine::LogLine(config::kLogInfo, std::wstring(L"--- ZQPie not needed on Windows 7 or higher - skipping: ") +
                                          OstraToolbox::GetCurrentTimeString());
    return;
  }
  const std::wstring tool =
      GetConfiguration().m_distribution ? GetConfiguration().m_distribution->postProcessorPath : std::wstring();
  const wchar_t* phase = prePart ? L"pre-part" : L"post-part";
  const int productState = part ? part->GetSameProductState() : -1;
  // The undo option depends on the phase alone. After the part, state -1 (also used for a null
  // part) or -6 gives /qnm, and any other state, such as 5, gives /q.
  const wchar_t* option = prePart ? L" /undo" : productState == -1 || productState == -6 ? L" /qnm" : L" /q";
  const std::wstring commandLine = L"\"" + tool + L"\"" + option;

  engine::LogLine(config::kLogInfo, Stamp(std::wstring(L"--- Starting ZQPie ") + phase + L": "));
  engine::LogLine(kLogCommand, L"Command: " + commandLine);
  // The tool is named to the system on its own, so no other program is
  // found for a path with spaces.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command-line buffer, so it gets a writable, null-terminated
  // copy instead of the string's own storage.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  if (!CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    const std::wstring reason = engine::SystemMessage(GetLastError());
    engine::LogLine(config::kLogInfo, Stamp(std::wstring(L"--- ZQPie ") + phase + L" failed: " + reason + L" : "));
    return;
  }
  CloseHandle(process.hThread);
  // A tool that never ends must not hold the installation for ever: it is
  // left running and the part goes on.
  if (WaitForSingleObject(process.hProcess, m_zqPieTimeout) == WAIT_TIMEOUT) {
    CStringW text;
    // The timeout is in milliseconds; whole-number division logs 90000 as 90 seconds.
    text.Format(L"--- ZQPie %s did not end within %u seconds; continuing: ", phase, m_zqPieTimeout / 1000);
    engine::LogLine(config::kLogError, Stamp(text.GetString()));
  }
  CloseHandle(process.hProcess);
  engine::LogLine(config::kLogInfo, Stamp(std::wstring(L"--- Finished ZQPie ") + phase + L": "));
}

// The early returns for another build or an empty name leave m_onlyDevParts as it was, and -1
// there later tells PreprocessKVXKWEMImport to do nothing.
void CDistribution::DefineKVXKWEMImportProperties() {
  if (!IsKvxBuilt()) return;
  // The value name comes from the session, so a /prop can name another
  // RunOnce value; the run is elevated and started by an administrator.
  m_runOnceName = GetMergedSession()->GetProperty(kRunOnceNameProperty).c_str();
  if (m_runOnceName.IsEmpty()) return;
  engine::LogLine(config::kLogInfo,
                  std::wstring(L"***DefineKVXKWEMImportProperties*** ZQKVXKWEMPCIMPORT_RUNONCENAME property is "
                               L"defined. Proceed with the rest of the function. ") +
                      m_runOnceName.GetString() + L" " + OstraToolbox::GetCurrentTimeString());
  // DoInstall reads the restart flag right after this call, so a run inside the suite starts with
  // 3010 as its merged result.
  if (IsRunningInSuite()) {
    InstallHost().SetRebootNeeded();
    engine::LogLine(
        config::kLogInfo,
        L"***DefineKVXKWEMImportProperties*** Launched by OstraSuite. Schedule reboot and return right away.");
    return;
  }
  // One part that has an action but no uniquifier turns this to 0; with no acting parts at all it
  // stays 1.
  m_onlyDevParts = 1;
  for (const auto& part : m_parts)
    if (part->HasAction() && !part->HasKvx100Uniquifier()) {
      m_onlyDevParts = 0;
      break;
    }
  SetProperty(kOnlyDevPartsProperty, m_onlyDevParts == 1 ? L"1" : L"0");
}

// Runs from DoInstall's finish step, after an error as well. The result code is already fixed by
// then, so a restart requested here sets the host's flag without changing that code.
void CDistribution::PreprocessKVXKWEMImport() {
  if (!IsKvxBuilt() || m_onlyDevParts == -1) return;
  // The value is deleted only when both conditions hold: with m_onlyDevParts at 0, a restart is
  // requested even if nothing else needed one.
  if (!InstallHost().ShouldReboot(false, false) && m_onlyDevParts == 1) {
    engine::LogLine(config::kLogInfo, std::wstring(L"***PreprocessKVXKWEMImport*** Reboot is not pending and "
                                                   L"ZQKVXONLYDEVPARTINSTALLING==1. ") +
                                          OstraToolbox::GetCurrentTimeString());
    HKEY key = nullptr;
    if (OstraRegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                            KEY_SET_VALUE, nullptr, &key) != ERROR_SUCCESS) {
      engine::LogLine(config::kLogInfo,
                      std::wstring(L"***Error (ignored): PreprocessKVXKWEMImport*** RunOnce key not found! ") +
                          OstraToolbox::GetCurrentTimeString());
      return;
    }
    // A failed deletion changes only the logged text; the installation's result is unaffected.
    const bool deleted = OstraRegDeleteValue(key, m_runOnceName) == ERROR_SUCCESS;
    engine::LogLine(config::kLogInfo,
                    std::wstring(deleted ? L"***PreprocessKVXKWEMImport*** Deleted RunOnce Name: "
                                         : L"***Error (ignored): PreprocessKVXKWEMImport*** Failed to deleted RunOnce "
                                           L"Name: ") +
                        m_runOnceName.GetString());
    RegCloseKey(key);
    return;
  }
  engine::LogLine(config::kLogInfo,
                  L"***PreprocessKVXKWEMImport*** Reboot is pending or ZQKVXONLYDEVPARTINSTALLING==0. Schedule reboot "
                  L"(if not already scheduled)");
  InstallHost().SetRebootNeeded();
}
