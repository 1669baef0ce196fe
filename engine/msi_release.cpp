/*
 * Frees Windows Installer in a fixed order. The copy of msi.dll loaded in this process is unloaded
 * through MsiApi first; then the service control manager is asked to stop the service, and the
 * request is repeated while the service can't take it yet. Errors that the loop does not expect
 * end in Refuse, which throws with the system's text, while a stop that still fails after its
 * repeats is only logged.
 */
#include "engine/msi_release.h"

#include <string>

#include "engine/internal.h"
#include "msi/msi_api.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/path_queries.h"
#include "windows.h"

using namespace ZQInstallerError;

namespace {

constexpr wchar_t kService[] = L"MSIServer";
constexpr DWORD kRetryWaitMs = 10;
// A service that keeps answering "not now" while it starts, continues or
// pauses is asked again for this long at most.
constexpr DWORD kPendingLimitMs = 30000;

[[noreturn]] void Refuse(const wchar_t* function, DWORD error) {
  const std::wstring message = engine::SystemMessage(error);
  throw ServiceControlError(__FILE__, __LINE__, kService, function, error, message.c_str(),
                            L"Service=%1, Function=%2, Error=%3");
}

void Log(unsigned level, const std::wstring& line) { WriteApplicationLog(level, 0, (line + L"\n").c_str()); }

}  // namespace

namespace engine {

void ReleaseMsiForChildInstall() {
  if (OstraToolbox::GetWindowsVersion() >= 600) return;

  if (HMODULE module = GetModuleHandleW(L"msi.dll")) {
    // One element more than the size passed, and zeroed, so the path ends in a null even when it
    // is cut at MAX_PATH.
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    OstraToolbox::StripToFileName(path);
    char* narrow = nullptr;
    OstraToolbox::WideToMultiByteAlloc(path, &narrow, CP_THREAD_ACP);
    const bool unloaded = narrow && MsiApi::UnloadLibrary(narrow);
    delete[] narrow;
    if (!unloaded) throw DllUnloadFailed(__FILE__, __LINE__, path, nullptr);
  }

  if (!IsWindowsNT() || !OstraToolbox::IsUserAdmin()) return;

  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.Get()) Refuse(L"OpenSCManager", GetLastError());
  ServiceHandle service(OpenServiceW(manager.Get(), kService, SERVICE_STOP));
  if (!service.Get()) Refuse(L"OpenService", GetLastError());

  const DWORD started = GetTickCount();
  bool retry = true;
  for (;;) {
    SERVICE_STATUS status{};
    if (ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) break;
    const DWORD error = GetLastError();
    if (!retry) {
      // Reported, never passed off as a stop: the child may fail on it.
      Log(2, L"The " + std::wstring(kService) + L" service did not stop: ControlService failed with " +
                 std::to_wstring(error) + L". " + SystemMessage(error));
      break;
    }
    // A failure uses up the retry, and only a pending state below gives it back. A service already
    // stopping therefore gets one more request 10 ms later; if that fails too, the next pass logs
    // the error and leaves the loop.
    retry = false;
    switch (error) {
      case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
        // ControlService fills in status for this error, so the state is known although the handle
        // was opened without SERVICE_QUERY_STATUS.
        switch (status.dwCurrentState) {
          case SERVICE_START_PENDING:
          case SERVICE_CONTINUE_PENDING:
          case SERVICE_PAUSE_PENDING:
            retry = GetTickCount() - started < kPendingLimitMs;
            break;
          case SERVICE_STOP_PENDING:
            break;
          default:
            Refuse(L"ControlService", error);
        }
        break;
      case ERROR_SERVICE_REQUEST_TIMEOUT:
      case ERROR_INVALID_SERVICE_CONTROL:
      case ERROR_SERVICE_NOT_ACTIVE:
        break;
      default:
        Refuse(L"ControlService", error);
    }
    Sleep(kRetryWaitMs);
  }
}

}  // namespace engine
