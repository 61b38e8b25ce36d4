// An ELF core file as the kernel writes one: a note segment (threads, process, files) and the
// process's memory as load segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Memory of the process at address, with the mapping's access (PF_R, PF_W, PF_X).
struct CoreSegment {
  std::uint64_t address = 0;
  std::uint32_t flags = 0;
  std::vector<unsigned char> bytes;
};

// The notes of a core, each named "CORE".
class CoreNotes {
 public:
  void Add(std::uint32_t type, const void* data, std::size_t size);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes the core to the descriptor (at its start): header, program headers, notes, then each
// segment's bytes at a page boundary. False when a write failed.
bool WriteElfCore(int fd, const CoreNotes& notes, const std::vector<CoreSegment>& segments);

}  // namespace plat
