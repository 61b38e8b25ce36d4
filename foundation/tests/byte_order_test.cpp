// Tests of the big-endian values of tagged messages and agent frames.
#include "foundation/base/byte_order.h"

#include <gtest/gtest.h>

#include <array>

TEST(ByteOrder, WritesAndReadsExactlyFourBytesMostSignificantFirst) {
  const struct {
    std::uint32_t value;
    std::array<unsigned char, 4> bytes;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},
      {2, {0x00, 0x00, 0x00, 0x02}},
      {0x8415, {0x00, 0x00, 0x84, 0x15}},
      {0x01020304, {0x01, 0x02, 0x03, 0x04}},
      {0x80FF7F01, {0x80, 0xFF, 0x7F, 0x01}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    // Guard bytes on both sides show a write that strays from its four bytes.
    std::array<unsigned char, 6> buffer;
    buffer.fill(0xA5);
    ASSERT_EQ(WriteUInt32BE(buffer.data() + 1, c.value), buffer.data() + 1);
    EXPECT_EQ(buffer, (std::array<unsigned char, 6>{0xA5, c.bytes[0], c.bytes[1], c.bytes[2],
                                                      c.bytes[3], 0xA5}))
        << std::hex << c.value;
    EXPECT_EQ(ReadUInt32BE(c.bytes.data()), c.value) << std::hex << c.value;
  }
}

TEST(ByteOrder, NullBufferIsRefused) {
  EXPECT_EQ(WriteUInt32BE(nullptr, 7), nullptr);
  EXPECT_EQ(ReadUInt32BE(nullptr), 0u);
}
