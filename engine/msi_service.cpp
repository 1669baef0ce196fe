// Step 1 of the initialisation: the Windows Installer service started before
// Windows 6.0, where it does not start on demand for an administrator.
#include <algorithm>
#include <string>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "windows.h"

namespace {

constexpr wchar_t kService[] = L"MSIServer";
constexpr DWORD kAlreadyRunning = 1056;
constexpr DWORD kShortestPoll = 1000, kLongestPoll = 10000;
// A service whose check point keeps moving is not waited for without end.
constexpr DWORD kLongestWait = 600000;

[[noreturn]] void Refuse(DWORD error) {
  const std::wstring message = engine::SystemMessage(error);
  throw ZQInstallerError::MSIServiceStartError(__FILE__, __LINE__, message.c_str(), nullptr);
}

}  // namespace

namespace engine {

std::wstring SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // IGNORE_INSERTS keeps markers such as %1 as plain text, since no arguments are passed for them.
  // Windows allocates the buffer, hence the cast of its address and the LocalFree; an error
  // without a text gives an empty string.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  return text;
}

}  // namespace engine

void CDistribution::StartMSIService() {
  if (OstraToolbox::GetWindowsVersion() >= 600 || !IsWindowsNT() || !OstraToolbox::IsUserAdmin()) return;

  engine::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.Get()) Refuse(GetLastError());
  engine::ServiceHandle service(OpenServiceW(manager.Get(), kService, SERVICE_QUERY_STATUS | SERVICE_START));
  if (!service.Get()) Refuse(GetLastError());
  // A service that already runs counts as started. The query below still follows, because the
  // state decides the result, not this call.
  if (!StartServiceW(service.Get(), 0, nullptr) && GetLastError() != kAlreadyRunning) Refuse(GetLastError());

  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.Get(), &status)) Refuse(GetLastError());
  DWORD error = 0;
  const DWORD began = GetTickCount();
  DWORD start = began;
  DWORD checkPoint = status.dwCheckPoint;
  while (status.dwCurrentState == SERVICE_START_PENDING) {
    // Polls at a tenth of the wait hint, kept within 1 to 10 seconds: a hint of 50000 ms gives
    // 5000, while one of 3000 gives 300 and is raised to 1000.
    Sleep(std::clamp<DWORD>(status.dwWaitHint / 10, kShortestPoll, kLongestPoll));
    if (!QueryServiceStatus(service.Get(), &status)) {
      error = GetLastError();
      break;
    }
    const DWORD now = GetTickCount();
    // A higher check point is progress and restarts the wait-hint period; without one for longer
    // than the hint, the loop gives up. began stays put, so kLongestWait covers the whole wait.
    if (status.dwCheckPoint > checkPoint) {
      start = now;
      checkPoint = status.dwCheckPoint;
    } else if (now - start > status.dwWaitHint) {
      break;
    }
    if (now - began > kLongestWait) break;
  }
  // A failed query reports its own error here; a service that stalled or left the pending state
  // without running is reported as a timeout.
  if (status.dwCurrentState != SERVICE_RUNNING) Refuse(error ? error : ERROR_SERVICE_REQUEST_TIMEOUT);
}
