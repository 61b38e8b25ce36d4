/*
 * Opens the process's mem file once and serves each Read with positioned reads, where the file
 * offset is the address, so no position is kept between calls.
 */
#include "platform/crash/remote_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

namespace plat {

RemoteMemory::RemoteMemory(pid_t process_id)
    : fd_(open(("/proc/" + std::to_string(process_id) + "/mem").c_str(), O_RDONLY | O_CLOEXEC)) {}

RemoteMemory::~RemoteMemory() {
  if (fd_ >= 0) close(fd_);
}

bool RemoteMemory::Read(std::uint64_t address, void* buffer, std::size_t size) const {
  // An address above off_t's largest value would turn into a negative offset below.
  if (fd_ < 0 || address > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - size) {
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count =
        pread(fd_, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(address + done));
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 would otherwise repeat forever.
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace plat
