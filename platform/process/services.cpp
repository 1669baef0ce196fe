// The service control manager. No service runs here: a running service is
// a record in the machine folder (services/<name>, as the installer's
// StartServices writes it), a stopped one has none. A service exists when
// its key is under HKLM\SYSTEM\CurrentControlSet\Services, or when it is
// one of the system's own (the Windows Installer service, MSIServer).
//
// Tests script a stand-in service in machine.ini:
//   [Service <name>]
//   StartStatus=2/5000/0,2/200000/1,4/0/0  statuses the queries after a start
//                                          report in turn: state/wait hint/
//                                          check point; the last one stays
//   StartError=N                           StartServiceW fails with N
//   StopAnswers=1061/2,ok                  the answers to SERVICE_CONTROL_STOP
//                                          in turn: error/state reported, or ok
// Every call is logged, with the tick count, in services/<name>.log.
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/casefold.h"
#include "plat/error.h"
#include "plat/handles.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "win/service.h"
#include "windows.h"

namespace {

using plat::Fail;

constexpr DWORD kDatabaseDoesNotExist = 1065;
const wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
const wchar_t* const kSystemServices[] = {L"MSIServer"};

struct Status {
  DWORD state = SERVICE_STOPPED, waitHint = 0, checkPoint = 0;
};

struct StopAnswer {
  DWORD error = 0;  // 0: the stop succeeds
  DWORD state = SERVICE_RUNNING;
};

// What this process knows of a scripted service between calls.
struct Script {
  std::vector<Status> start;
  size_t startAt = 0;
  bool starting = false;
  std::vector<StopAnswer> stop;
  size_t stopAt = 0;
};

std::mutex g_lock;
std::map<std::wstring, Script>& Scripts() {
  static auto* scripts = new std::map<std::wstring, Script>;
  return *scripts;
}

std::vector<std::wstring> Items(const std::wstring& list) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    if (comma == std::wstring::npos) comma = list.size();
    std::wstring item = list.substr(start, comma - start);
    while (!item.empty() && iswspace(item.front())) item.erase(0, 1);
    while (!item.empty() && iswspace(item.back())) item.pop_back();
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  return items;
}

std::vector<DWORD> Numbers(const std::wstring& item) {
  std::vector<DWORD> numbers;
  size_t start = 0;
  while (start <= item.size()) {
    size_t slash = item.find(L'/', start);
    if (slash == std::wstring::npos) slash = item.size();
    numbers.push_back(static_cast<DWORD>(wcstoul(item.substr(start, slash - start).c_str(), nullptr, 10)));
    start = slash + 1;
  }
  return numbers;
}

std::wstring Section(const std::wstring& name) { return L"Service " + name; }

// The script of a service, read from machine.ini once per process and name.
Script& ScriptOf(const std::wstring& name) {
  auto [it, fresh] = Scripts().try_emplace(plat::Upcase(name));
  if (fresh) {
    for (const std::wstring& item : Items(plat::MachineValue(Section(name), L"StartStatus"))) {
      std::vector<DWORD> n = Numbers(item);
      n.resize(3, 0);
      it->second.start.push_back({n[0], n[1], n[2]});
    }
    for (const std::wstring& item : Items(plat::MachineValue(Section(name), L"StopAnswers"))) {
      if (plat::Upcase(item) == L"OK") {
        it->second.stop.push_back({});
      } else {
        std::vector<DWORD> n = Numbers(item);
        n.resize(2, SERVICE_RUNNING);
        it->second.stop.push_back({n[0], n[1]});
      }
    }
  }
  return it->second;
}

std::string Folder() { return plat::MachineRoot() + "/services"; }
std::string RecordPath(const std::wstring& name) { return Folder() + "/" + plat::ToUtf8(name); }

bool IsRunning(const std::wstring& name) { return access(RecordPath(name).c_str(), F_OK) == 0; }

void SetRunning(const std::wstring& name, bool running) {
  if (running) {
    mkdir(Folder().c_str(), 0777);
    std::ofstream(RecordPath(name), std::ios::binary | std::ios::trunc) << "running\n";
  } else {
    unlink(RecordPath(name).c_str());
  }
}

void Log(const std::wstring& name, const std::string& line) {
  mkdir(Folder().c_str(), 0777);
  std::ofstream(RecordPath(name) + ".log", std::ios::binary | std::ios::app) << GetTickCount() << " " << line << "\n";
}

class ManagerObject : public plat::KernelObject {
 public:
  plat::ObjectKind Kind() const override { return plat::ObjectKind::Other; }
};

class ServiceObject : public plat::KernelObject {
 public:
  ServiceObject(std::wstring name, DWORD access) : name(std::move(name)), access(access) {}
  plat::ObjectKind Kind() const override { return plat::ObjectKind::Other; }
  const std::wstring name;
  const DWORD access;
};

template <typename T>
std::shared_ptr<T> Lookup(SC_HANDLE handle) {
  return std::dynamic_pointer_cast<T>(plat::LookupHandle(reinterpret_cast<HANDLE>(handle)));
}

bool Exists(const std::wstring& name) {
  for (const wchar_t* system : kSystemServices)
    if (plat::Upcase(name) == plat::Upcase(system)) return true;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kServicesKey + name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The status now, with a start in progress stepping through its script.
Status CurrentStatus(const std::wstring& name) {
  Script& script = ScriptOf(name);
  if (script.starting && !script.start.empty()) {
    const Status s = script.start[std::min(script.startAt, script.start.size() - 1)];
    if (script.startAt < script.start.size()) ++script.startAt;
    if (script.startAt >= script.start.size()) script.starting = false;
    if (s.state == SERVICE_RUNNING) SetRunning(name, true);
    return s;
  }
  Status s;
  s.state = IsRunning(name) ? SERVICE_RUNNING : SERVICE_STOPPED;
  return s;
}

void Fill(const Status& s, SERVICE_STATUS* out) {
  *out = SERVICE_STATUS{};
  out->dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
  out->dwCurrentState = s.state;
  out->dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  out->dwCheckPoint = s.checkPoint;
  out->dwWaitHint = s.waitHint;
}

std::string StatusText(const Status& s) {
  return std::to_string(s.state) + " " + std::to_string(s.waitHint) + " " + std::to_string(s.checkPoint);
}

}  // namespace

extern "C" SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  (void)dwDesiredAccess;
  if (lpMachineName && *lpMachineName) {
    std::wstring machine = lpMachineName;
    while (!machine.empty() && machine[0] == L'\\') machine.erase(0, 1);
    if (plat::Upcase(machine) != plat::Upcase(plat::Machine().computerName))
      return Fail(RPC_S_SERVER_UNAVAILABLE, SC_HANDLE{nullptr});
  }
  if (lpDatabaseName && *lpDatabaseName && plat::Upcase(lpDatabaseName) != L"SERVICESACTIVE")
    return Fail(kDatabaseDoesNotExist, SC_HANDLE{nullptr});
  return reinterpret_cast<SC_HANDLE>(plat::InsertHandle(std::make_shared<ManagerObject>(), false));
}

extern "C" SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  if (!Lookup<ManagerObject>(hSCManager)) return Fail(ERROR_INVALID_HANDLE, SC_HANDLE{nullptr});
  if (!lpServiceName || !*lpServiceName || wcschr(lpServiceName, L'/') || wcschr(lpServiceName, L'\\'))
    return Fail(ERROR_INVALID_NAME, SC_HANDLE{nullptr});
  const std::wstring name = lpServiceName;
  if (!Exists(name)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, SC_HANDLE{nullptr});
  const DWORD changes = SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE;
  const auto& machine = plat::Machine();
  if ((dwDesiredAccess & changes) && !(machine.isAdmin && machine.isElevated))
    return Fail(ERROR_ACCESS_DENIED, SC_HANDLE{nullptr});
  return reinterpret_cast<SC_HANDLE>(plat::InsertHandle(std::make_shared<ServiceObject>(name, dwDesiredAccess), false));
}

extern "C" BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  if (!Lookup<ManagerObject>(hSCObject) && !Lookup<ServiceObject>(hSCObject)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return CloseHandle(reinterpret_cast<HANDLE>(hSCObject));
}

extern "C" BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  (void)dwNumServiceArgs, (void)lpServiceArgVectors;
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(service->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  std::lock_guard<std::mutex> guard(g_lock);
  Script& script = ScriptOf(service->name);
  if (IsRunning(service->name) || script.starting) {
    Log(service->name, "StartService 1056");
    return Fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
  }
  const std::wstring error = plat::MachineValue(Section(service->name), L"StartError");
  if (!error.empty()) {
    const DWORD code = static_cast<DWORD>(wcstoul(error.c_str(), nullptr, 10));
    Log(service->name, "StartService " + std::to_string(code));
    return Fail(code, FALSE);
  }
  Log(service->name, "StartService 0");
  if (script.start.empty()) {
    SetRunning(service->name, true);
  } else {
    script.starting = true;
    script.startAt = 0;
  }
  return TRUE;
}

extern "C" BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(service->access & SERVICE_QUERY_STATUS)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(g_lock);
  const Status s = CurrentStatus(service->name);
  Log(service->name, "QueryServiceStatus " + StatusText(s));
  Fill(s, lpServiceStatus);
  return TRUE;
}

extern "C" BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                                            DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL, FALSE);
  if (pcbBytesNeeded) *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  SERVICE_STATUS status;
  if (!QueryServiceStatus(hService, &status)) return FALSE;
  SERVICE_STATUS_PROCESS out{};
  std::memcpy(&out, &status, sizeof status);
  std::memcpy(lpBuffer, &out, sizeof out);
  return TRUE;
}

extern "C" BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(g_lock);
  if (dwControl == SERVICE_CONTROL_INTERROGATE) {
    if (!(service->access & SERVICE_INTERROGATE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    Fill(CurrentStatus(service->name), lpServiceStatus);
    return TRUE;
  }
  if (dwControl != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
  if (!(service->access & SERVICE_STOP)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  Script& script = ScriptOf(service->name);
  if (script.stopAt < script.stop.size()) {
    const StopAnswer answer = script.stop[script.stopAt++];
    Log(service->name, "ControlService STOP " + std::to_string(answer.error));
    if (answer.error) {
      Status s;
      s.state = answer.state;
      Fill(s, lpServiceStatus);
      return Fail(answer.error, FALSE);
    }
    script.starting = false;
    SetRunning(service->name, false);
    Fill(Status{}, lpServiceStatus);
    return TRUE;
  }
  if (!IsRunning(service->name) && !script.starting) {
    Log(service->name, "ControlService STOP 1062");
    Fill(Status{}, lpServiceStatus);
    return Fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
  }
  Log(service->name, "ControlService STOP 0");
  script.starting = false;
  SetRunning(service->name, false);
  Fill(Status{}, lpServiceStatus);
  return TRUE;
}
