#include "plat/error.h"

#include <cerrno>

#include "win/core.h"

namespace {
thread_local DWORD t_lastError = 0;
thread_local UINT t_errorMode = 0;
constexpr UINT kErrorModeBits =
    SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT | SEM_NOOPENFILEERRORBOX;
}

extern "C" UINT WINAPI SetErrorMode(UINT mode) {
  UINT old = t_errorMode;
  t_errorMode = mode & kErrorModeBits;
  return old;
}
extern "C" UINT WINAPI GetErrorMode() { return t_errorMode; }
extern "C" BOOL WINAPI SetThreadErrorMode(DWORD mode, LPDWORD oldMode) {
  if (mode & ~kErrorModeBits) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (oldMode) *oldMode = t_errorMode;
  t_errorMode = mode;
  return TRUE;
}
extern "C" DWORD WINAPI GetThreadErrorMode() { return t_errorMode; }

extern "C" DWORD WINAPI GetLastError() { return t_lastError; }
extern "C" void WINAPI SetLastError(DWORD code) { t_lastError = code; }

namespace plat {

DWORD Win32FromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_BUSY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ESPIPE: return ERROR_SEEK_ON_DEVICE;
    case EFBIG: return ERROR_DISK_FULL;
    case ENOSYS:
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECHILD: return ERROR_WAIT_NO_CHILDREN;
    case ESRCH: return ERROR_INVALID_PARAMETER;
    case EINTR: return ERROR_OPERATION_ABORTED;
    case ENODEV:
    case ENXIO: return ERROR_DEV_NOT_EXIST;
    case E2BIG: return ERROR_BAD_ENVIRONMENT;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD SetLastErrorFromErrno(int err) {
  DWORD code = Win32FromErrno(err);
  ::SetLastError(code);
  return code;
}

}  // namespace plat
