// Feeds arbitrary bytes to the store-app update check's reply reader. An even first byte makes
// the rest the JSON inside a sound envelope (gzipped and scrambled as the service sends it, so
// the fuzzer works on the JSON with the dictionary of the reply's keys); an odd one hands the
// rest over as the raw reply (the scrambler and gzip layers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devicelink/download/gzip_codec.h"
#include "devicelink/download/scramble.h"
#include "devicelink/download/update_client.h"

namespace {

constexpr std::uint32_t kTick = 1234;
constexpr int kFlag = 31;

// The reply as the update service sends it: gzipped, then scrambled with the response key.
std::string Envelope(const std::string& json) {
  std::string zipped;
  if (!GzipCompress(json, &zipped)) return {};
  std::vector<std::uint8_t> out(zipped.size() + kScrambleOverhead);
  int room = static_cast<int>(out.size());
  if (ScrambleWithKey(kScrambleResponseKey, kTick, &room, out.data(), kFlag,
                      reinterpret_cast<const std::uint8_t*>(zipped.data()), static_cast<int>(zipped.size())) < 0) {
    std::abort();
  }
  return std::string(out.begin(), out.begin() + room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string reply = data[0] % 2 == 0 ? Envelope(rest) : rest;
  const std::string text = DecodeUpdateReply(reply);
  StoreAppUpdateInfo record;
  ParseUpdateReply(text, &record);
  // The "data" member alone, as a reply whose envelope is already open.
  StoreAppUpdateInfo direct;
  ParseUpdateReply(rest, &direct);
  return 0;
}
