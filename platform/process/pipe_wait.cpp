/*
 * Blocks until a pipe is readable, a process ends or the time runs out, and reports which. Both
 * conditions are first tested without waiting. After that one poll covers the pipe and a pidfd
 * together, or, where no pidfd can be had, the pipe is polled in short slices with a process test
 * after each.
 */
#include "platform/process/pipe_wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process/pipe.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// Without a pidfd the process is tested between short polls of the pipe.
constexpr DWORD kProcessPollMs = 10;

int PollTimeout(DWORD timeout_ms) {
  // A larger value would turn negative as an int, and poll takes a negative timeout as no limit.
  return timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, 0x7FFFFFFF));
}

// One poll of the descriptors; EINTR restarts it with the time that is left.
int PollFor(pollfd* entries, nfds_t count, DWORD timeout_ms) {
  const UINT64 start = GetTickCount64();
  for (;;) {
    DWORD left = timeout_ms;
    if (timeout_ms != INFINITE) {
      const UINT64 spent = GetTickCount64() - start;
      // With a timeout of 100 ms and an interruption after 30 ms, the next poll gets 70 ms; late
      // interruptions give 0, never a wrapped value.
      left = spent >= timeout_ms ? 0 : static_cast<DWORD>(timeout_ms - spent);
    }
    const int ready = poll(entries, count, PollTimeout(left));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

int OpenPidfd(DWORD pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

DWORD WaitForPipe(HANDLE pipe_read_end, DWORD timeout_ms) {
  const int fd = PipeDescriptor(pipe_read_end);
  if (fd < 0) return WAIT_FAILED;
  pollfd entry{fd, POLLIN, 0};
  const int ready = PollFor(&entry, 1, timeout_ms);
  if (ready < 0) return WAIT_FAILED;
  return ready == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

DWORD WaitForPipeOrProcess(HANDLE pipe_read_end, HANDLE process, DWORD timeout_ms) {
  const int fd = PipeDescriptor(pipe_read_end);
  const DWORD pid = GetProcessId(process);
  if (fd < 0 || pid == 0) return WAIT_FAILED;
  if (WaitForPipe(pipe_read_end, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
  if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0 + 1;

  const int pidfd = OpenPidfd(pid);
  if (pidfd >= 0) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int ready = PollFor(entries, 2, timeout_ms);
    close(pidfd);
    if (ready < 0) return WAIT_FAILED;
    // Any event counts, not just POLLIN: a hang-up without data also lets a read return at once.
    if (entries[0].revents) return WAIT_OBJECT_0;
    if (entries[1].revents) return WAIT_OBJECT_0 + 1;
    return WAIT_TIMEOUT;
  }

  const UINT64 start = GetTickCount64();
  for (;;) {
    DWORD slice = kProcessPollMs;
    if (timeout_ms != INFINITE) {
      const UINT64 spent = GetTickCount64() - start;
      if (spent >= timeout_ms) return WAIT_TIMEOUT;
      // The last slice is cut to fit: 25 ms is waited as about 10, 10 and 5.
      slice = std::min<DWORD>(slice, static_cast<DWORD>(timeout_ms - spent));
    }
    if (WaitForPipe(pipe_read_end, slice) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0 + 1;
  }
}

}  // namespace plat
