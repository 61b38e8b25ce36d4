/*
 * Loops over partial writes until all bytes are out, and turns to poll only when the descriptor
 * would block and the caller gave a time limit.
 */
#include "platform/file/fd_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plat {

bool WriteExactly(int fd, const void* data, std::size_t size,
                  std::optional<std::chrono::steady_clock::time_point> wait_until) {
  using Clock = std::chrono::steady_clock;
  const auto* bytes = static_cast<const char*>(data);
  bool socket = true;  // until the descriptor says otherwise
  while (size > 0) {
    const ssize_t n = socket ? ::send(fd, bytes, size, MSG_NOSIGNAL) : ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    // Only send can suppress SIGPIPE, so it is tried first. On a file or pipe it fails before
    // taking any bytes, and the same bytes then go through write.
    if (errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (errno != EAGAIN || !wait_until) return false;
    int timeout = -1;
    if (*wait_until != Clock::time_point::max()) {
      // Rounding up turns 0.4 ms left into 1, since a timeout of 0 would make poll return at once
      // and the loop spin.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wait_until - Clock::now());
      if (left.count() <= 0) {
        errno = ETIMEDOUT;
        return false;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    pollfd wait{fd, POLLOUT, 0};
    const int ready = ::poll(&wait, 1, timeout);
    if (ready < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace plat
