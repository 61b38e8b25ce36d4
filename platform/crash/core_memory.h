// The memory a bounded core holds: whole pages of the process, chosen most important first,
// up to a total. What a debugger can read from the program's files (code, constants) is left
// to the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/crash/process_mappings.h"

namespace plat {

class CoreMemory {
 public:
  // mappings outlive this.
  CoreMemory(const std::vector<ProcessMapping>& mappings, std::size_t max_bytes);

  // Memory inside one mapping.
  struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const ProcessMapping* mapping = nullptr;
  };

  // The pages of [start, end) that lie in dumpable mappings, as far as the total allows.
  void AddRange(std::uint64_t start, std::uint64_t end);
  // The mapping that holds address, from its start, at most max_bytes.
  void AddMapping(std::uint64_t address, std::size_t max_bytes);
  // A thread's stack: from just below stack_pointer (the red zone) up to the end of its
  // mapping, at most max_bytes. The stack's range (empty when no mapping holds it).
  Range AddStack(std::uint64_t stack_pointer, std::size_t max_bytes);
  // The pages around a value that points into the process's own data.
  void AddPointee(std::uint64_t value);
  bool full() const { return pages_.size() >= max_pages_; }

  // The chosen memory in address order.
  std::vector<Range> Ranges() const;

 private:
  const std::vector<ProcessMapping>& mappings_;
  const std::uint64_t page_size_;
  const std::size_t max_pages_;
  std::unordered_set<std::uint64_t> pages_;  // page addresses
};

}  // namespace plat
