// Exact writes on descriptors (files, pipes, sockets): all the bytes or a failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace plat {

// Writes all size bytes to fd; false with errno set when it cannot. Sockets never raise
// SIGPIPE. When the descriptor would block (a non-blocking one, or a blocking one past its
// send time-out), the write waits for room until wait_until (time_point::max(): as long as it
// takes), and fails with EAGAIN when none is given; past wait_until it fails with ETIMEDOUT.
bool WriteExactly(int fd, const void* data, std::size_t size,
                  std::optional<std::chrono::steady_clock::time_point> wait_until = std::nullopt);

}  // namespace plat
