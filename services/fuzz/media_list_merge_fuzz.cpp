// Feeds arbitrary bytes as the agent's pages of a media list to the merge, with small bounds so
// they are reached: the input is split into pages at each 0x00 byte. Whatever comes, the merge
// ends within its page bound, keeps its rows and bytes within theirs, and what it answers is a
// JSON object the GUI's list parser reads without failing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/json/json_scanner.h"
#include "foundation/json/json_utility.h"
#include "services/adb/media_list_merge.h"

namespace {

constexpr MediaListBounds kBounds{50, 4096, 8};
// The answer's own keys around the bounded rows.
constexpr std::size_t kFrameBytes = 256;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  MediaListMerge merge(kBounds);
  MediaListMerge::Step step = MediaListMerge::Step::kMore;
  std::size_t at = 0;
  int pages = 0;
  while (step == MediaListMerge::Step::kMore && at <= input.size()) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    step = merge.AddPage(input.substr(at, end - at));
    ++pages;
    Check(pages <= kBounds.pages_max);
    at = end + 1;
  }
  if (step != MediaListMerge::Step::kDone) return 0;
  const std::string list = merge.Result();
  // One JSON object, whole, as the forward reader the GUI reads lists with takes it.
  try {
    JsonScanner json(list);
    Check(json.Peek() == JsonScanner::Kind::Object);
    json.Skip();
    json.End();
  } catch (const JsonScanError&) {
    Check(false);
  }
  Check(list.size() <= kBounds.bytes_max + kFrameBytes);
  MediaLists lists;
  Check(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, list, nullptr, nullptr) <=
        static_cast<int>(kBounds.rows_max));
  return 0;
}
