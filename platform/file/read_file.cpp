/*
 * Looks the handle up as a pipe first and as a file second, then reads both the same way; the kind
 * of handle decides how the end of the data is reported.
 */
#include "platform/file/read_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file/file_errors.h"
#include "platform/file/file_handle.h"
#include "platform/process/pipe.h"
#include "platform/thread/thread.h"

namespace plat {

BOOL ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read) {
  if (read) *read = 0;
  const int pipe_fd = PipeDescriptor(handle);
  const bool is_pipe = pipe_fd >= 0;
  const int fd = is_pipe ? pipe_fd : FileDescriptor(handle);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Must come before the read: a result of 0 bytes on a pipe would count as its end.
  if (size == 0) return TRUE;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (is_pipe && n <= 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (n < 0) return FailWithErrno();
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

}  // namespace plat
