// Processes of the platform layer, as the other areas and tools see them.
//
// A parent on the platform starts a child with three environment variables
// that the child's platform layer reads (and removes) at start-up:
//   SETUP_CMDLINE  the exact Windows command line (UTF-8), for GetCommandLineW
//   SETUP_EXIT_FD  a descriptor the child writes its full 32-bit exit code to
//   SETUP_CWD      the child's Windows current directory (UTF-8); read by the
//                  current-directory code, left in the environment
//   SETUP_CREATOR  the id of the process that started it, for
//                  NtQueryInformationProcess (also read from another
//                  process's initial environment)
// A process of the machine that another one opened by id (not its own
// child) finds a file processes/<pid>.exit in the machine folder at its end
// and writes its full exit code there: that is how the opener learns it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/handles.h"
#include "win/types.h"

namespace plat {

inline constexpr const char* kCommandLineVariable = "SETUP_CMDLINE";
inline constexpr const char* kExitFdVariable = "SETUP_EXIT_FD";
inline constexpr const char* kCurrentDirectoryVariable = "SETUP_CWD";
inline constexpr const char* kCreatorVariable = "SETUP_CREATOR";

// A command line that CommandLineToArgvW splits back into exactly these
// arguments. The first is the program name, which Windows reads without
// backslash escapes: it is quoted when it holds a blank (it cannot hold '"').
std::wstring BuildCommandLine(const std::vector<std::wstring>& args);
// CommandLineToArgvW's split, as strings.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
// The C run-time's split, which gives a program its argv.
std::vector<std::wstring> SplitProgramArguments(std::wstring_view commandLine);

// The object behind the current-process pseudo handle (never signalled).
std::shared_ptr<KernelObject> CurrentProcessObject();

// Hands the full exit code to a platform parent, if there is one; safe in a
// signal handler. Exit paths other than exit() (a fault report ending the
// process with _exit) call it first. Only the first call writes.
void WriteExitCodeToParent(DWORD code);
// Writes the full exit code to the record a process that opened this one by
// id made (once; not safe in a signal handler).
void WriteExitRecord(DWORD code);

// The Windows exit code for a child that died of a signal.
DWORD ExitCodeForSignal(int signal);

// A restart or shutdown asked for and not yet carried out.
struct PendingRestartInfo {
  std::wstring function;  // ExitWindowsEx, InitiateSystemShutdownExW or InitiateShutdownW
  DWORD flags = 0;        // that function's flags (EWX_*, SHUTDOWN_*, or 1 reboot / 0 shutdown)
  DWORD reason = 0;       // SHTDN_REASON_*
  bool restart = false;   // a restart rather than a shutdown or log-off
};
// The record in <machine>/pending-restart; nothing when none is pending.
std::optional<PendingRestartInfo> PendingRestart();
// Records a restart or shutdown that the machine carries out at its next
// restart (machine-restart), with a line on stderr.
bool RecordPendingRestart(const wchar_t* function, DWORD flags, DWORD reason, bool restart);
void ClearPendingRestart();

}  // namespace plat
