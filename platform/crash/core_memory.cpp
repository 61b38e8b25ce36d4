/*
 * Collects page addresses in a set until a fixed number of pages is reached, then turns them into
 * sorted ranges. The other adding methods work out a span clipped to one mapping and pass it to
 * AddRange, which alone inserts pages. A page added twice counts once, and what is added first
 * wins.
 */
#include "platform/crash/core_memory.h"

#include <unistd.h>

#include <algorithm>

namespace plat {
namespace {

// Below a thread's stack pointer: the red zone a leaf function may use.
constexpr std::uint64_t kRedZoneBytes = 256;
// Around a pointer: what a structure it points into most likely holds.
constexpr std::uint64_t kPointeeWindowBytes = 1024;

}  // namespace

CoreMemory::CoreMemory(const std::vector<ProcessMapping>& mappings, std::size_t max_bytes)
    : mappings_(mappings),
      page_size_(static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))),
      max_pages_(max_bytes / static_cast<std::size_t>(page_size_)) {}

void CoreMemory::AddRange(std::uint64_t start, std::uint64_t end) {
  // Rounds down to a page start, so with 4096-byte pages 0x1234 to 0x3001 covers the pages 0x1000,
  // 0x2000 and 0x3000.
  for (std::uint64_t page = start & ~(page_size_ - 1); page < end && !full(); page += page_size_) {
    const ProcessMapping* mapping = FindMapping(mappings_, page);
    if (mapping != nullptr && mapping->IsDumpable()) pages_.insert(page);
    if (page + page_size_ < page) break;  // the top of the address space
  }
}

CoreMemory::Range CoreMemory::AddStack(std::uint64_t stack_pointer, std::size_t max_bytes) {
  const ProcessMapping* mapping = FindMapping(mappings_, stack_pointer);
  if (mapping == nullptr) return {};
  // The subtraction is capped by the distance to the mapping's start, so the range does not reach
  // below it.
  const Range stack{stack_pointer - std::min(stack_pointer - mapping->start, kRedZoneBytes),
                    std::min(mapping->end, stack_pointer + max_bytes), mapping};
  AddRange(stack.start, stack.end);
  return stack;
}

void CoreMemory::AddMapping(std::uint64_t address, std::size_t max_bytes) {
  const ProcessMapping* mapping = FindMapping(mappings_, address);
  if (mapping != nullptr) AddRange(mapping->start, std::min(mapping->end, mapping->start + max_bytes));
}

void CoreMemory::AddPointee(std::uint64_t value) {
  const ProcessMapping* mapping = FindMapping(mappings_, value);
  if (mapping == nullptr || !mapping->IsDumpable() || (mapping->IsFile() && !mapping->writable)) {
    return;
  }
  // In a mapping from 0x7000 to 0x9000, the value 0x7f00 gives 0x7b00 to 0x8300 and so both
  // 4096-byte pages; 0x7010 gives just the first.
  const std::uint64_t start = value - std::min(value - mapping->start, kPointeeWindowBytes);
  AddRange(start, std::min(mapping->end, value + kPointeeWindowBytes));
}

std::vector<CoreMemory::Range> CoreMemory::Ranges() const {
  std::vector<std::uint64_t> pages(pages_.begin(), pages_.end());
  std::sort(pages.begin(), pages.end());
  std::vector<Range> ranges;
  for (const std::uint64_t page : pages) {
    const ProcessMapping* mapping = FindMapping(mappings_, page);
    // Neighbouring pages join only within one mapping, since ReadSegments takes a segment's flags
    // from the range's mapping.
    if (!ranges.empty() && ranges.back().end == page && ranges.back().mapping == mapping) {
      ranges.back().end += page_size_;
    } else {
      ranges.push_back({page, page + page_size_, mapping});
    }
  }
  return ranges;
}

}  // namespace plat
