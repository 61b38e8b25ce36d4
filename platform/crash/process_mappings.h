// The memory map of a process (/proc/<pid>/maps), as a core writer reads it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct ProcessMapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // one past the last byte
  bool readable = false;
  bool writable = false;
  bool executable = false;
  std::uint64_t offset = 0;  // in the mapped file
  std::uint64_t inode = 0;
  std::string path;  // the file, a "[name]" of the kernel's, or empty for anonymous memory

  bool Contains(std::uint64_t address) const { return address >= start && address < end; }
  // Backed by a file on disk (not a device, not shared memory): a debugger reads what the
  // process did not change from the file itself.
  bool IsFile() const;
  // Holds data a core keeps: readable memory of the process's own, not a device's.
  bool IsDumpable() const;
};

// The mappings of a process in address order; empty when they cannot be read.
std::vector<ProcessMapping> ReadProcessMappings(pid_t process_id);

// The mapping that holds address, or null.
const ProcessMapping* FindMapping(const std::vector<ProcessMapping>& mappings, std::uint64_t address);

}  // namespace plat
