#include "foundation/base/byte_order.h"

#include <gtest/gtest.h>

TEST(ByteOrder, WritesMostSignificantFirstAndReadsBack) {
  const std::uint32_t values[] = {0, 2, 0x8415, 0x01020304, 0xFFFFFFFF};
  for (std::uint32_t value : values) {
    unsigned char buffer[4] = {};
    ASSERT_EQ(WriteUInt32BE(buffer, value), buffer);
    EXPECT_EQ(buffer[0], value >> 24);
    EXPECT_EQ(buffer[3], value & 0xFF);
    EXPECT_EQ(ReadUInt32BE(buffer), value);
  }
}

TEST(ByteOrder, NullBufferIsRefused) {
  EXPECT_EQ(WriteUInt32BE(nullptr, 7), nullptr);
  EXPECT_EQ(ReadUInt32BE(nullptr), 0u);
}
