// machine-restart: restarts the machine named by SETUP_MACHINE, as Windows
// would at boot and log-on: carries out the delayed file moves, clears the
// pending restart, then runs the RunOnce values (each removed before it runs,
// or after it ran when its name starts with '!', and waited for) and starts
// the Run values, first the machine's (both registry views on a 64-bit
// machine), then the user's.
#include <cstdio>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/pending.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "win/env.h"
#include "win/file.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/sync.h"

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

void Say(const std::string& text) { std::fprintf(stderr, "machine-restart: %s\n", text.c_str()); }

std::string U8(const std::wstring& s) { return plat::ToUtf8(s); }

bool CarryOutMove(const plat::PendingMove& move) {
  if (move.destination.empty()) {
    DWORD attributes = GetFileAttributesW(move.source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // already gone
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(move.source.c_str()) != FALSE;
    return DeleteFileW(move.source.c_str()) != FALSE;
  }
  return MoveFileExW(move.source.c_str(), move.destination.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::wstring Expand(const std::wstring& text) {
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring out(needed, L'\0');
  DWORD got = ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  if (got == 0 || got > needed) return text;
  out.resize(got - 1);
  return out;
}

// Starts a command; with wait, waits for it and gives its exit code.
bool Start(const std::wstring& command, bool wait) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = Expand(command);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    Say("cannot start \"" + U8(line) + "\": error " + std::to_string(GetLastError()));
    return false;
  }
  if (wait) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    Say("\"" + U8(line) + "\" ended with " + std::to_string(code));
  } else {
    Say("started \"" + U8(line) + "\"");
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

struct Value {
  std::wstring name;
  std::wstring data;
};

std::vector<Value> ReadCommands(HKEY key) {
  std::vector<Value> values;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    DWORD nameLength = 16384;
    DWORD type = 0, size = 0;
    LSTATUS rc = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::vector<BYTE> data(size + sizeof(WCHAR));
    DWORD dataSize = size;
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) continue;
    std::wstring text(reinterpret_cast<const WCHAR*>(data.data()), dataSize / sizeof(WCHAR));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    values.push_back({name, text});
  }
  return values;
}

bool RunKey(HKEY root, const wchar_t* rootName, REGSAM view, bool once) {
  const wchar_t* path = once ? kRunOnceKey : kRunKey;
  HKEY key = nullptr;
  REGSAM access = KEY_QUERY_VALUE | (once ? KEY_SET_VALUE : 0) | view;
  if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return true;  // nothing to run
  bool ok = true;
  for (const auto& value : ReadCommands(key)) {
    if (value.data.empty()) continue;
    Say(std::string(once ? "RunOnce " : "Run ") + U8(rootName) + (view == KEY_WOW64_32KEY ? " (32-bit)" : "") +
        " " + U8(value.name));
    bool afterwards = once && !value.name.empty() && value.name[0] == L'!';
    if (once && !afterwards) RegDeleteValueW(key, value.name.c_str());
    ok = Start(value.data, once) && ok;
    if (afterwards) RegDeleteValueW(key, value.name.c_str());
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr,
                 "usage: %s\n"
                 "Restarts the machine named by SETUP_MACHINE: delayed file moves, then the Run and\n"
                 "RunOnce programs.\n",
                 argv[0]);
    return 2;
  }
  bool ok = true;
  Say("restarting the machine in " + plat::MachineRoot());
  if (auto pending = plat::PendingRestart())
    Say("pending " + std::string(pending->restart ? "restart" : "shutdown") + " from " + U8(pending->function));

  for (const auto& move : plat::ReadPendingMoves()) {
    if (!CarryOutMove(move)) {
      Say("delayed " + std::string(move.destination.empty() ? "delete of " : "move of ") + U8(move.source) +
          " failed: error " + std::to_string(GetLastError()));
      ok = false;
    }
  }
  plat::ClearPendingMoves();
  plat::ClearPendingRestart();

  // The 64-bit and the 32-bit view of the machine's keys; one view on a
  // 32-bit machine. The user's Software key is one for both.
  std::vector<REGSAM> machineViews{plat::Machine().is64Bit ? REGSAM{KEY_WOW64_64KEY} : REGSAM{0}};
  if (plat::Machine().is64Bit) machineViews.push_back(KEY_WOW64_32KEY);
  REGSAM userView = plat::Machine().is64Bit ? KEY_WOW64_64KEY : 0;
  for (REGSAM view : machineViews) ok = RunKey(HKEY_LOCAL_MACHINE, L"HKLM", view, true) && ok;
  for (REGSAM view : machineViews) ok = RunKey(HKEY_LOCAL_MACHINE, L"HKLM", view, false) && ok;
  ok = RunKey(HKEY_CURRENT_USER, L"HKCU", userView, true) && ok;
  ok = RunKey(HKEY_CURRENT_USER, L"HKCU", userView, false) && ok;
  return ok ? 0 : 1;
}
