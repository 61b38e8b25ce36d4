// Feeds arbitrary bytes as a delete command and the agent's answer to it (split at the first
// 0x00 byte) to the readers of a media delete: a path counts as deleted only when the command
// named it, and once however often either names it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "services/adb/delete_answer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string command = input.substr(0, split);
  const std::string answer = split == std::string::npos ? std::string() : input.substr(split + 1);
  const std::vector<std::string> requested = RequestedPaths(command);
  const std::vector<std::string> deleted = DeletedPaths(answer, requested);
  const std::set<std::string> named(requested.begin(), requested.end());
  Check(deleted.size() <= requested.size());
  std::set<std::string> seen;
  for (const std::string& path : deleted) {
    Check(named.count(path) == 1);
    Check(seen.insert(path).second);
  }
  return 0;
}
