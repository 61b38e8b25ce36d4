// Reads the memory of another process through /proc/<pid>/mem (its tracer, or a process
// allowed to trace it, may).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace plat {

class RemoteMemory {
 public:
  explicit RemoteMemory(pid_t process_id);
  ~RemoteMemory();
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Copies size bytes at address; false when not all of them could be read.
  bool Read(std::uint64_t address, void* buffer, std::size_t size) const;
  template <typename T>
  bool Read(std::uint64_t address, T* value) const {
    return Read(address, value, sizeof(T));
  }

 private:
  int fd_ = -1;
};

}  // namespace plat
