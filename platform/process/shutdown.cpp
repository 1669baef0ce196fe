// Restart and shutdown: recorded in the machine folder, never done to the
// Linux host. The machine-restart tool carries a recorded restart out.
#include <unistd.h>

#include <cstdio>
#include <cwctype>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "win/process.h"

namespace {

using plat::Fail;

std::string RecordPath() { return plat::MachineRoot() + "/pending-restart"; }

bool Record(const wchar_t* function, DWORD flags, DWORD reason, bool restart) {
  std::string path = RecordPath();
  std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "function=" << plat::ToUtf8(function) << "\n";
    char line[64];
    std::snprintf(line, sizeof line, "flags=0x%X\nreason=0x%08X\n", flags, reason);
    out << line << "restart=" << (restart ? 1 : 0) << "\n";
    if (!out) return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  std::fprintf(stderr, "machine: %s (flags 0x%X, reason 0x%08X) recorded: %s pending; run machine-restart\n",
               plat::ToUtf8(function).c_str(), flags, reason, restart ? "restart" : "shutdown");
  return true;
}

bool IsThisMachine(LPCWSTR name) {
  if (!name || !*name) return true;
  std::wstring n = name;
  if (n.rfind(L"\\\\", 0) == 0) n = n.substr(2);
  std::wstring mine = plat::Machine().computerName;
  if (n.size() != mine.size()) return false;
  for (size_t i = 0; i < n.size(); ++i)
    if (std::towupper(n[i]) != std::towupper(mine[i])) return false;
  return true;
}

}  // namespace

namespace plat {

bool RecordPendingRestart(const wchar_t* function, DWORD flags, DWORD reason, bool restart) {
  return Record(function, flags, reason, restart);
}

std::optional<PendingRestartInfo> PendingRestart() {
  std::ifstream in(RecordPath());
  if (!in) return std::nullopt;
  PendingRestartInfo info;
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    any = true;
    if (key == "function")
      info.function = FromUtf8(value);
    else if (key == "flags")
      info.flags = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
    else if (key == "reason")
      info.reason = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
    else if (key == "restart")
      info.restart = value == "1";
  }
  if (!any) return std::nullopt;
  return info;
}

void ClearPendingRestart() { std::remove(RecordPath().c_str()); }

}  // namespace plat

extern "C" BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason) {
  UINT action = flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
  if (action != 0 && !plat::process::ShutdownPrivilegeEnabled()) return Fail(ERROR_PRIVILEGE_NOT_HELD, FALSE);
  bool restart = (flags & EWX_REBOOT) != 0;
  if (!Record(L"ExitWindowsEx", flags, reason, restart)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

extern "C" BOOL WINAPI InitiateSystemShutdownExW(LPWSTR machineName, LPWSTR message, DWORD timeout,
                                                 BOOL forceAppsClosed, BOOL rebootAfterShutdown, DWORD reason) {
  (void)message;
  (void)timeout;
  (void)forceAppsClosed;
  if (!IsThisMachine(machineName)) return Fail(ERROR_BAD_NETPATH, FALSE);
  if (!plat::process::ShutdownPrivilegeEnabled()) return Fail(ERROR_PRIVILEGE_NOT_HELD, FALSE);
  bool restart = rebootAfterShutdown != FALSE;
  if (!Record(L"InitiateSystemShutdownExW", restart ? 1 : 0, reason, restart)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

extern "C" DWORD WINAPI InitiateShutdownW(LPWSTR machineName, LPWSTR message, DWORD gracePeriod,
                                          DWORD shutdownFlags, DWORD reason) {
  (void)message;
  (void)gracePeriod;
  if (!IsThisMachine(machineName)) return ERROR_BAD_NETPATH;
  if (!plat::process::ShutdownPrivilegeEnabled()) return ERROR_PRIVILEGE_NOT_HELD;
  bool restart = (shutdownFlags & SHUTDOWN_RESTART) != 0;
  if (!Record(L"InitiateShutdownW", shutdownFlags, reason, restart)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}
