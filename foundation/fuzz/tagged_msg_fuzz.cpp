// Feeds arbitrary bytes to the tagged-message reader (both builds), checks that the fields found
// in place are the ones it read, and that what the builder writes from fuzzed fields reads back
// field for field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "foundation/ipc/tagged_msg.h"

namespace {

void ReadEverything(const CTaggedMsgParser& parser) {
  for (std::uint16_t tag = 0; tag <= 320; ++tag) {
    std::uint32_t length = 0;
    if (const unsigned char* bytes = parser.GetField(tag, &length)) {
      volatile unsigned char sink = 0;
      for (std::uint32_t i = 0; i <= length; ++i) sink = sink ^ bytes[i];
    }
    CTaggedMsgParser::GetFieldInt64(&parser, tag);
  }
}

// Every field read in place is the one the reader copied.
void FindsWhatTheReaderHas(const CTaggedMsgParser& parser, const std::uint8_t* data, std::uint32_t size) {
  for (std::uint16_t tag = 0; tag <= 320; ++tag) {
    std::uint32_t length = 0;
    std::uint32_t found_length = 0;
    const unsigned char* bytes = parser.GetField(tag, &length);
    const unsigned char* found = CTaggedMsgParser::FindField(data, size, tag, &found_length);
    if ((bytes == nullptr) != (found == nullptr)) __builtin_trap();
    if (bytes != nullptr && (length != found_length || std::memcmp(bytes, found, length) != 0)) __builtin_trap();
  }
}

// Splits the input into fields: tag byte, length byte, then up to that many value bytes.
void RoundTrip(bool no_header, const std::uint8_t* data, std::size_t size) {
  CTaggedMsgBuilder builder(no_header);
  builder.Begin(static_cast<std::uint16_t>(size));
  std::map<std::uint32_t, std::string> expected;
  expected[3] = std::string{static_cast<char>(size >> 8 & 0xFF), static_cast<char>(size & 0xFF)};
  while (size >= 2) {
    const std::uint32_t tag = data[0] == 0 ? 1u : data[0];
    std::size_t length = data[1];
    data += 2, size -= 2;
    if (length > size) length = size;
    builder.AddField(tag, static_cast<std::uint32_t>(length), data);
    if (length > 0) expected.emplace(tag, std::string(reinterpret_cast<const char*>(data), length));
    data += length, size -= length;
  }
  CTaggedMsgParser parser(no_header, builder.Size(), builder.Data());
  if (parser.Parse() != 0 || parser.HasTrailingBytes()) __builtin_trap();
  for (const auto& [tag, value] : expected) {
    std::uint32_t length = 0;
    const unsigned char* bytes = parser.GetField(tag, &length);
    if (bytes == nullptr || std::string(reinterpret_cast<const char*>(bytes), length) != value) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool no_header = (data[0] & 1) != 0;
  const bool round_trip = (data[0] & 2) != 0;
  ++data, --size;
  if (round_trip) {
    RoundTrip(no_header, data, size);
    return 0;
  }
  const auto length = static_cast<std::uint32_t>(size);
  CTaggedMsgParser parser(no_header, length, data);
  ReadEverything(parser);
  parser.Parse();
  ReadEverything(parser);
  CTaggedMsgParser services(data, length);
  ReadEverything(services);
  FindsWhatTheReaderHas(services, data, length);
  return 0;
}
