// Feeds arbitrary bytes, in arbitrary pieces, to the window transport's request reader, and
// checks that a request built from fuzzed fields reads back field for field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/window/wnd_request.h"

using plat::detail::WndRequestReader;

namespace {

// Aborting makes the fuzzer report the input that broke the check, and unlike assert it also works
// with NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// The first byte picks the piece size; the rest is the stream a peer would write.
void ReadInPieces(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // Gives pieces of 1 to 64 bytes: a first byte of 63 gives 64, and 64 gives 1 again.
  const std::size_t piece = 1 + data[0] % 64;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;
  WndRequestReader reader;
  while (left > 0 && reader.state() == WndRequestReader::State::kReading) {
    const std::size_t wanted = reader.Wanted();
    // A reader that wants nothing while still reading would make take 0 and the loop endless.
    Check(wanted > 0);
    const std::size_t take = std::min({piece, left, wanted});
    reader.Feed(bytes, take);
    bytes += take;
    left -= take;
    // The payload never runs ahead of what arrived.
    Check(reader.payload().size() <= size);
  }
  if (reader.state() == WndRequestReader::State::kComplete) {
    Check(reader.payload().size() == reader.cb_data());
    // A pointer from another process means nothing to the receiver, so such a message must not
    // complete. WM_COPYDATA is the exception, as its data travels in the payload.
    Check(!plat::detail::CarriesPointer(reader.message(), reader.lparam()) ||
          reader.message() == plat::WM_COPYDATA);
    Check(reader.Wanted() == 0);
    // Comes last because it changes the state: one byte after a complete request must turn it into
    // a refused one.
    Check(reader.Feed("x", 1) == WndRequestReader::State::kRefused);
  }
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  // Bytes 0 to 7 become wparam, 8 to 15 lparam or dwData, 16 and 17 the message with the low byte
  // first, and bit 0 of byte 18 picks send or post. The payload starts at byte 20, so an input of
  // exactly 20 bytes has an empty one.
  if (size < 20) return;
  std::uint64_t fields[2] = {};
  std::memcpy(fields, data, sizeof fields);
  const auto message = static_cast<plat::UINT>(data[16] | data[17] << 8);
  const bool send = data[18] & 1;
  std::vector<char> payload(data + 20, data + size);
  plat::COPYDATASTRUCT copy{static_cast<plat::ULONG_PTR>(fields[1]), static_cast<plat::DWORD>(payload.size()),
                            payload.empty() ? nullptr : payload.data()};
  const bool copy_data = message == plat::WM_COPYDATA;
  const auto lparam = copy_data ? reinterpret_cast<plat::LPARAM>(&copy) : static_cast<plat::LPARAM>(fields[1]);
  const auto request = plat::detail::BuildWndRequest(send ? plat::detail::kWndOpSend : plat::detail::kWndOpPost,
                                                     message, static_cast<plat::WPARAM>(fields[0]), lparam);
  WndRequestReader reader;
  reader.Feed(request.data(), request.size());
  // Works out independently whether the request should be accepted: WM_COPYDATA must be sent, not
  // posted. Its lparam is the address of the local struct, so 0 is passed in its place.
  const bool served = !(copy_data && !send) && !plat::detail::CarriesPointer(message, copy_data ? 0 : lparam);
  // Comparing both sides catches a good request that is refused as well as a bad one that is
  // accepted.
  Check((reader.state() == WndRequestReader::State::kComplete) == served);
  if (!served) return;
  Check(reader.message() == message);
  Check(reader.wparam() == static_cast<plat::WPARAM>(fields[0]));
  if (copy_data) {
    Check(reader.dw_data() == copy.dwData);
    Check(reader.payload() == payload);
  } else {
    Check(reader.lparam() == lparam);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadInPieces(data, size);
  RoundTrip(data, size);
  return 0;
}
