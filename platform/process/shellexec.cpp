// ShellExecute: opening a program runs it as CreateProcessW would. Documents
// and web addresses have no handler on the machine; an address is logged
// and counts as opened, since nobody would be there to read it.
#include <cstdio>
#include <cwctype>

#include "plat/error.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "win/process.h"

namespace {

using plat::Fail;

bool IsUrl(const std::wstring& file) {
  auto colon = file.find(L':');
  if (colon == std::wstring::npos || colon < 2) return false;  // "C:\..." is a path
  for (size_t i = 0; i < colon; ++i)
    if (!std::iswalnum(file[i]) && file[i] != L'+' && file[i] != L'-' && file[i] != L'.') return false;
  return true;
}

bool IsOpenVerb(LPCWSTR verb) { return !verb || !*verb || wcscasecmp(verb, L"open") == 0; }

HINSTANCE AsInstance(UINT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

UINT_PTR ShellErrorFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    case ERROR_BAD_EXE_FORMAT: return ERROR_BAD_FORMAT;
    case ERROR_NO_ASSOCIATION: return SE_ERR_NOASSOC;
    default: return SE_ERR_NOASSOC;
  }
}

}  // namespace

extern "C" BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  info->hProcess = nullptr;
  if (!info->lpFile || !*info->lpFile) {
    info->hInstApp = AsInstance(SE_ERR_FNF);
    return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  }
  std::wstring file = info->lpFile;
  if (!IsOpenVerb(info->lpVerb)) {
    info->hInstApp = AsInstance(SE_ERR_NOASSOC);
    return Fail(ERROR_NO_ASSOCIATION, FALSE);
  }
  if (IsUrl(file)) {
    std::fprintf(stderr, "machine: open %s (no browser on the machine; counted as opened)\n",
                 plat::ToUtf8(file).c_str());
    info->hInstApp = AsInstance(42);
    return TRUE;
  }
  std::wstring line = plat::BuildCommandLine({file});
  if (info->lpParameters && *info->lpParameters) line += std::wstring(L" ") + info->lpParameters;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(info->nShow);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, info->lpDirectory, &si, &pi)) {
    DWORD error = GetLastError();
    // A file that is no program would need an associated application.
    if (error == ERROR_BAD_EXE_FORMAT) error = ERROR_NO_ASSOCIATION;
    info->hInstApp = AsInstance(ShellErrorFor(error));
    return Fail(error, FALSE);
  }
  CloseHandle(pi.hThread);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
    info->hProcess = pi.hProcess;
  else
    CloseHandle(pi.hProcess);
  info->hInstApp = AsInstance(42);
  return TRUE;
}

extern "C" HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                          LPCWSTR directory, INT showCmd) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  info.lpVerb = operation;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = showCmd;
  ShellExecuteExW(&info);
  return info.hInstApp;
}
