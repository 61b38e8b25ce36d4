/*
 * Wraps the two descriptors of an anonymous pipe in handle objects, each of which owns one
 * descriptor and closes it on destruction. Callers hold handles only; peeking and process start-up
 * turn a handle back into its descriptor through one lookup, which gives -1 for a handle of
 * another kind.
 */
#include "platform/process/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include "platform/base/kernel_object.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// One end of a pipe. Not waitable: pipes are polled with PeekNamedPipe.
class PipeEnd : public KernelObject {
 public:
  explicit PipeEnd(int fd) : fd_(fd) {}
  ~PipeEnd() override { close(fd_); }
  bool TryAcquire() override { return false; }
  int fd() const { return fd_; }

 private:
  const int fd_;
};

int Descriptor(HANDLE end) {
  const auto pipe = GetKernelObjectAs<PipeEnd>(end);
  return pipe ? pipe->fd() : -1;
}

}  // namespace

BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end) {
  int fds[2];
  if (!read_end || !write_end) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *read_end = RegisterKernelObject(std::make_shared<PipeEnd>(fds[0]));
  *write_end = RegisterKernelObject(std::make_shared<PipeEnd>(fds[1]));
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE read_end, DWORD* available) {
  const int fd = Descriptor(read_end);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0) count = 0;
  // Zero bytes can mean idle writers or none left, and only the poll tells them apart. If POLLIN
  // is set, data came in after the ioctl, so the pipe still counts as open and 0 is reported this
  // time.
  if (count == 0) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) && !(entry.revents & POLLIN)) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }
  if (available) *available = static_cast<DWORD>(count);
  return TRUE;
}

int PipeDescriptor(HANDLE end) { return Descriptor(end); }

}  // namespace plat
