/*
 * Maps errno values onto the smaller set of Windows codes, several onto one, with
 * ERROR_INVALID_PARAMETER for the rest.
 */
#include "platform/file/file_errors.h"

#include <cerrno>

#include "platform/file/file_handle.h"
#include "platform/thread/thread.h"

namespace plat {

DWORD FileErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // This is what flock gives for a lock held elsewhere when told not to wait.
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    default: return ERROR_INVALID_PARAMETER;
  }
}

BOOL FailWithErrno() {
  // Call this straight after the failure, before another call can change errno.
  SetLastError(FileErrorFromErrno(errno));
  return FALSE;
}

}  // namespace plat
