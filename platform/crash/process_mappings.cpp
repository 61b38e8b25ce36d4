/*
 * Turns the text of /proc/<pid>/maps into records sorted by start address and looks addresses up
 * in them. ReadProcessMappings drops lines that do not parse, and its sort is what FindMapping's
 * binary search relies on, so a list from elsewhere must be sorted and free of overlaps too. The
 * pointer FindMapping returns points into the caller's vector and lasts only as long as that
 * vector is unchanged.
 */
#include "platform/crash/process_mappings.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/file/locked_file.h"

namespace plat {
namespace {

// A process has at most 65530 mappings by default; a line is at most a path's length more.
constexpr std::size_t kMaxMapsBytes = 64u << 20;

std::optional<ProcessMapping> ParseMapping(const std::string& line) {
  ProcessMapping mapping;
  char perms[5] = {};
  unsigned major = 0;
  unsigned minor = 0;
  int path_at = 0;
  // The %n stores how many characters were consumed and does not count as a conversion, so a full
  // match is 7.
  if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s %" SCNx64 " %x:%x %" SCNu64 "%n", &mapping.start,
                  &mapping.end, perms, &mapping.offset, &major, &minor, &mapping.inode, &path_at) != 7 ||
      mapping.end <= mapping.start) {
    return std::nullopt;
  }
  mapping.readable = perms[0] == 'r';
  mapping.writable = perms[1] == 'w';
  mapping.executable = perms[2] == 'x';
  // Blanks pad the line up to the path. The rest of the line is taken whole, so a path may contain
  // blanks; with nothing left the path stays empty.
  const std::size_t path_start = line.find_first_not_of(' ', static_cast<std::size_t>(path_at));
  if (path_start != std::string::npos) mapping.path = line.substr(path_start);
  return mapping;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool ProcessMapping::IsFile() const {
  return inode != 0 && StartsWith(path, "/") && !StartsWith(path, "/dev/") && !StartsWith(path, "/memfd:") &&
         !StartsWith(path, "/SYSV");
}

bool ProcessMapping::IsDumpable() const {
  // Device memory may not be read without effects; the kernel's time pages cannot be read.
  return readable && !StartsWith(path, "/dev/") && !StartsWith(path, "[vvar");
}

std::vector<ProcessMapping> ReadProcessMappings(pid_t process_id) {
  std::vector<ProcessMapping> mappings;
  const auto maps = ReadWholeFile("/proc/" + std::to_string(process_id) + "/maps", kMaxMapsBytes);
  if (!maps) return mappings;
  std::istringstream lines(*maps);
  for (std::string line; std::getline(lines, line);) {
    if (auto mapping = ParseMapping(line)) mappings.push_back(std::move(*mapping));
  }
  std::sort(mappings.begin(), mappings.end(),
            [](const ProcessMapping& a, const ProcessMapping& b) { return a.start < b.start; });
  return mappings;
}

const ProcessMapping* FindMapping(const std::vector<ProcessMapping>& mappings, std::uint64_t address) {
  // This finds the first mapping that starts above address, so only the one before it can hold it.
  // With 0x1000-0x2000 and 0x5000-0x6000, address 0x3000 yields the first as candidate, and
  // Contains turns it down.
  auto after =
      std::upper_bound(mappings.begin(), mappings.end(), address,
                       [](std::uint64_t value, const ProcessMapping& mapping) { return value < mapping.start; });
  if (after == mappings.begin()) return nullptr;
  const ProcessMapping& candidate = *(after - 1);
  return candidate.Contains(address) ? &candidate : nullptr;
}

}  // namespace plat
