// CreateProcessW: a Windows program path found and mapped into the machine,
// run as whatever Linux executable it is.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/pathmap.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "win/process.h"
#include "win/text.h"

extern char** environ;

namespace plat::process {

std::wstring ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return L"";
  return WindowsPathFromLinux(std::string_view(buf, static_cast<size_t>(n)));
}

std::wstring ProgramFolder() {
  std::wstring path = ProgramPath();
  auto slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return L"";
  path.resize(slash == 2 ? 3 : slash);  // keep "C:\" for a file at the root
  return path;
}

}  // namespace plat::process

namespace {

using plat::Fail;

struct Found {
  std::wstring windowsPath;
  std::string linuxPath;
};

enum class Probe { Found, NotFound, PathNotFound, Directory };

Probe ProbeFile(const std::wstring& windowsPath, Found& found) {
  std::wstring full;
  std::string linuxPath;
  const bool mapped = plat::FullWindowsPath(windowsPath, full) && (plat::RedirectSysnative(full), true) &&
                      plat::MapPath(full, linuxPath);
  if (!mapped)
    return GetLastError() == ERROR_PATH_NOT_FOUND ? Probe::PathNotFound : Probe::NotFound;
  struct stat st;
  if (stat(linuxPath.c_str(), &st) != 0) {
    if (errno != ENOENT) return Probe::PathNotFound;
    auto slash = linuxPath.find_last_of('/');
    struct stat parent;
    if (slash != std::string::npos && slash > 0 && stat(linuxPath.substr(0, slash).c_str(), &parent) != 0)
      return Probe::PathNotFound;
    return Probe::NotFound;
  }
  if (S_ISDIR(st.st_mode)) return Probe::Directory;
  found.windowsPath = full;
  found.linuxPath = linuxPath;
  return Probe::Found;
}

bool HasPath(const std::wstring& name) { return name.find_first_of(L"\\/:") != std::wstring::npos; }

bool HasExtension(const std::wstring& name) {
  auto slash = name.find_last_of(L"\\/");
  auto dot = name.find_last_of(L'.');
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

std::vector<std::wstring> SearchFolders() {
  std::vector<std::wstring> folders;
  folders.push_back(plat::process::ProgramFolder());
  folders.push_back(L".");
  folders.push_back(L"C:\\Windows\\System32");
  folders.push_back(L"C:\\Windows\\System");
  folders.push_back(L"C:\\Windows");
  if (const char* path = std::getenv("PATH")) {
    // Windows folders separated by ';'; a Linux element ("/usr/bin:/bin")
    // is taken as its folders under Z:.
    std::wstring value = plat::FromUtf8(path);
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(L';', start);
      if (end == std::wstring::npos) end = value.size();
      std::wstring element = value.substr(start, end - start);
      if (!element.empty() && element[0] == L'/') {
        size_t s = 0;
        while (s <= element.size()) {
          size_t e = element.find(L':', s);
          if (e == std::wstring::npos) e = element.size();
          if (e > s) folders.push_back(plat::WindowsPathFromLinux(plat::ToUtf8(element.substr(s, e - s))));
          s = e + 1;
        }
      } else if (!element.empty()) {
        folders.push_back(element);
      }
      start = end + 1;
    }
  }
  return folders;
}

// One name as the command line's first token gives it.
Probe SearchName(std::wstring name, Found& found) {
  if (!HasExtension(name)) name += L".exe";
  if (HasPath(name)) return ProbeFile(name, found);
  for (const auto& folder : SearchFolders()) {
    if (folder.empty()) continue;
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
    candidate += name;
    if (ProbeFile(candidate, found) == Probe::Found) return Probe::Found;
  }
  return Probe::NotFound;
}

// The program of a command line without an application name. An unquoted
// name with blanks is tried at each blank in turn: "C:\Program Files\a b"
// tries "C:\Program", then "C:\Program Files\a", then the whole.
DWORD FindProgram(const std::wstring& commandLine, Found& found) {
  std::vector<std::wstring> names;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    auto close = commandLine.find(L'"', 1);
    names.push_back(commandLine.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
  } else {
    size_t end = commandLine.find_first_of(L" \t");
    while (true) {
      names.push_back(commandLine.substr(0, end));
      if (end == std::wstring::npos) break;
      end = commandLine.find_first_of(L" \t", end + 1);
    }
  }
  Probe last = Probe::NotFound;
  for (const auto& name : names) {
    if (name.empty()) continue;
    last = SearchName(name, found);
    if (last == Probe::Found) return ERROR_SUCCESS;
  }
  return last == Probe::PathNotFound ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

// Whether Linux can run the file; the Win32 error when not.
DWORD CheckExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return plat::Win32FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  char magic[4] = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return plat::Win32FromErrno(errno);
  ssize_t n = read(fd, magic, sizeof magic);
  close(fd);
  bool known = (n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) || (n >= 2 && magic[0] == '#' && magic[1] == '!');
  bool runnable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (!runnable) return known ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT;
  return ERROR_SUCCESS;
}

bool IsOurVariable(std::string_view entry) {
  for (const char* name : {plat::kCommandLineVariable, plat::kExitFdVariable, plat::kCurrentDirectoryVariable,
                           plat::kCreatorVariable}) {
    size_t len = std::strlen(name);
    if (entry.size() > len && entry.compare(0, len, name) == 0 && entry[len] == '=') return true;
  }
  return false;
}

std::vector<std::string> ChildEnvironment(LPVOID block, DWORD flags) {
  std::vector<std::string> env;
  if (!block) {
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  } else if (flags & CREATE_UNICODE_ENVIRONMENT) {
    for (auto* p = static_cast<const WCHAR*>(block); *p; p += std::wcslen(p) + 1) env.push_back(plat::ToUtf8(p));
  } else {
    // An ANSI block is in the machine's ANSI code page.
    for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) {
      int len = static_cast<int>(std::strlen(p));
      int n = MultiByteToWideChar(CP_ACP, 0, p, len, nullptr, 0);
      std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
      if (n > 0) MultiByteToWideChar(CP_ACP, 0, p, len, wide.data(), n);
      env.push_back(plat::ToUtf8(wide));
    }
  }
  std::erase_if(env, [](const std::string& e) { return IsOurVariable(e); });
  return env;
}

// The descriptor of a handle that a child is about to share.
int FdOfHandle(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return -1;
  auto obj = std::dynamic_pointer_cast<plat::FdObject>(plat::LookupHandle(h));
  if (!obj) return -1;
  obj->BeforeSharing();
  return obj->Fd();
}

DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return plat::Win32FromErrno(err);
  }
}

}  // namespace

// The caller's block holds a count and the handles of the handle list.
struct _PROC_THREAD_ATTRIBUTE_LIST {
  DWORD capacity;
  bool hasHandles;
  std::vector<HANDLE>* handles;
};

extern "C" BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags,
                                                         PSIZE_T size) {
  if (!size || flags != 0 || count > 1) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  SIZE_T needed = sizeof(_PROC_THREAD_ATTRIBUTE_LIST);
  if (!list || *size < needed) {
    *size = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  list->capacity = count;
  list->hasHandles = false;
  list->handles = new std::vector<HANDLE>;
  return TRUE;
}

extern "C" BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute,
                                                 PVOID value, SIZE_T size, PVOID previous, PSIZE_T returnSize) {
  if (!list || !list->handles || flags != 0 || previous || returnSize) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (attribute != PROC_THREAD_ATTRIBUTE_HANDLE_LIST) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  if (!value || size == 0 || size % sizeof(HANDLE) != 0 || list->capacity == 0)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const HANDLE* h = static_cast<const HANDLE*>(value);
  list->handles->assign(h, h + size / sizeof(HANDLE));
  list->hasHandles = true;
  return TRUE;
}

extern "C" void WINAPI DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) {
  if (!list) return;
  delete list->handles;
  list->handles = nullptr;
}

extern "C" BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes,
                                      LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                      DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                      LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
  if (!startupInfo || !processInformation) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if ((!applicationName || !*applicationName) && (!commandLine || !*commandLine))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // A suspended child would need its first thread held before exec.
  if (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS))
    return Fail(ERROR_NOT_SUPPORTED, FALSE);

  std::wstring line;
  if (commandLine && *commandLine)
    line = commandLine;
  else
    line = plat::BuildCommandLine({applicationName});

  Found program;
  if (applicationName && *applicationName) {
    switch (ProbeFile(applicationName, program)) {
      case Probe::Found: break;
      case Probe::Directory: return Fail(ERROR_ACCESS_DENIED, FALSE);
      case Probe::PathNotFound: return Fail(ERROR_PATH_NOT_FOUND, FALSE);
      case Probe::NotFound: return Fail(ERROR_FILE_NOT_FOUND, FALSE);
    }
  } else if (DWORD err = FindProgram(line, program); err != ERROR_SUCCESS) {
    return Fail(err, FALSE);
  }
  if (DWORD err = CheckExecutable(program.linuxPath); err != ERROR_SUCCESS) return Fail(err, FALSE);

  std::wstring childDirectory;
  std::string linuxDirectory;
  if (currentDirectory && *currentDirectory) {
    struct stat st;
    if (!plat::FullWindowsPath(currentDirectory, childDirectory) || !plat::MapPath(childDirectory, linuxDirectory) ||
        stat(linuxDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(ERROR_DIRECTORY, FALSE);
  } else if (!plat::FullWindowsPath(L".", childDirectory) || !plat::MapPath(childDirectory, linuxDirectory)) {
    // The parent's Windows current directory, so that a Linux child works in
    // it too.
    childDirectory.clear();
    linuxDirectory.clear();
  }
  while (childDirectory.size() > 3 && childDirectory.back() == L'\\') childDirectory.pop_back();

  // The child's argv, as its C run-time would split the line.
  std::vector<std::string> args;
  for (auto& a : plat::SplitProgramArguments(line)) args.push_back(plat::ToUtf8(a));
  if (args.empty() || args[0].empty()) args.insert(args.begin(), program.linuxPath);

  int exitPipe[2];
  if (pipe2(exitPipe, O_CLOEXEC) != 0) return plat::SetLastErrorFromErrno(errno), FALSE;
  fcntl(exitPipe[0], F_SETFL, O_NONBLOCK);

  std::vector<std::string> env = ChildEnvironment(environment, creationFlags);
  env.push_back(std::string(plat::kCommandLineVariable) + "=" + plat::ToUtf8(line));
  env.push_back(std::string(plat::kExitFdVariable) + "=" + std::to_string(exitPipe[1]));
  env.push_back(std::string(plat::kCreatorVariable) + "=" + std::to_string(getpid()));
  if (!childDirectory.empty())
    env.push_back(std::string(plat::kCurrentDirectoryVariable) + "=" + plat::ToUtf8(childDirectory));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The same descriptor on both sides clears close-on-exec in the child only.
  // A handle list names exactly what is inherited; without one, every
  // inheritable handle is.
  const std::vector<HANDLE>* handleList = nullptr;
  if ((creationFlags & EXTENDED_STARTUPINFO_PRESENT) && startupInfo->cb >= sizeof(STARTUPINFOEXW)) {
    auto* ex = reinterpret_cast<LPSTARTUPINFOEXW>(startupInfo);
    if (ex->lpAttributeList && ex->lpAttributeList->hasHandles) handleList = ex->lpAttributeList->handles;
  }
  if (inheritHandles) {
    plat::ForEachHandle([&](HANDLE h, const std::shared_ptr<plat::KernelObject>& obj, bool inheritable) {
      auto fdObj = std::dynamic_pointer_cast<plat::FdObject>(obj);
      if (!inheritable || !fdObj || fdObj->Fd() <= 2) return;
      if (handleList && std::find(handleList->begin(), handleList->end(), h) == handleList->end()) return;
      fdObj->BeforeSharing();
      posix_spawn_file_actions_adddup2(&actions, fdObj->Fd(), fdObj->Fd());
    });
  }
  posix_spawn_file_actions_adddup2(&actions, exitPipe[1], exitPipe[1]);
  std::vector<int> temporaries;
  if (startupInfo->dwFlags & STARTF_USESTDHANDLES) {
    HANDLE stdHandles[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
    for (int k = 0; k < 3; ++k) {
      int fd = FdOfHandle(stdHandles[k]);
      // Copies first, so that one target never overwrites another's source.
      int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
      if (copy >= 0) {
        temporaries.push_back(copy);
        posix_spawn_file_actions_adddup2(&actions, copy, k);
      } else {
        posix_spawn_file_actions_addopen(&actions, k, "/dev/null", k == 0 ? O_RDONLY : O_WRONLY, 0);
      }
    }
  }
  if (!linuxDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, linuxDirectory.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short spawnFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (creationFlags & CREATE_NEW_PROCESS_GROUP) {
    spawnFlags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, spawnFlags);

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.linuxPath.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : temporaries) close(fd);
  close(exitPipe[1]);
  if (rc != 0) {
    close(exitPipe[0]);
    return Fail(SpawnError(rc), FALSE);
  }

  auto process = std::make_shared<plat::process::ProcessObject>(pid, false);
  process->SetLeadsGroup((creationFlags & CREATE_NEW_PROCESS_GROUP) != 0);
  {
    char* real = realpath(program.linuxPath.c_str(), nullptr);
    process->SetImage(real ? real : program.linuxPath);
    std::free(real);
  }
  process->SetCreator(getpid());
  process->StartReaper(exitPipe[0]);
  auto thread = std::make_shared<plat::process::ChildThreadObject>(process);
  processInformation->hProcess =
      plat::InsertHandle(process, processAttributes && processAttributes->bInheritHandle);
  processInformation->hThread = plat::InsertHandle(thread, threadAttributes && threadAttributes->bInheritHandle);
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}
