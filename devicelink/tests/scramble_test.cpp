// Tests of the store-app update check's scrambler.
#include "devicelink/download/scramble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// room goes in as the capacity of out and comes back as the length written, the data plus
// kScrambleOverhead. The caller fixes the tick, so the message can be compared with the script's
// or with one of another tick.
Bytes ScrambleAt(const char* key, std::uint32_t tick, const Bytes& data, int flag = 31) {
  Bytes out(data.size() + kScrambleOverhead);
  int room = static_cast<int>(out.size());
  EXPECT_EQ(ScrambleWithKey(key, tick, &room, out.data(), flag, data.data(), static_cast<int>(data.size())),
            kScrambleOk);
  EXPECT_EQ(room, static_cast<int>(data.size()) + kScrambleOverhead);
  return out;
}

// The independent reference kept beside the tests.
std::string Golden(const char* key, std::uint32_t tick, const Bytes& data, int flag = 31) {
  // The hex stands in quotes so that empty data still reaches the script as an argument. The key
  // is not quoted, so it must hold no character that the shell treats specially.
  const std::string command = std::string("python3 ") + QUIL_SOURCE_DIR +
                              "/devicelink/tests/scramble_golden.py " + key + " " +
                              std::to_string(tick) + " " + std::to_string(flag) + " '" + Hex(data) + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

Bytes Sequence(std::size_t n) {
  Bytes bytes(n);
  // 37 is odd, so the values run through all 256 bytes before repeating: 11, 48, 85, and at i = 7
  // the sum 270 wraps to 14.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// The ticks include both ends of the 32-bit range and the top bit alone; the lengths include
// empty, one byte, both sides of 8, and 300.
TEST(ScrambleTest, MatchesTheReferenceScriptAtFixedTicks) {
  struct Case {
    const char* key;
    std::uint32_t tick;
    Bytes data;
  } cases[] = {
      {kScrambleRequestKey, 0, {}},
      {kScrambleRequestKey, 1, {0x00}},
      {kScrambleRequestKey, 123456789, Sequence(7)},
      {kScrambleRequestKey, 0xFFFFFFFF, Sequence(8)},
      {kScrambleResponseKey, 0x80000000, Sequence(9)},
      {kScrambleResponseKey, 4242, Sequence(300)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(ScrambleAt(c.key, c.tick, c.data)), Golden(c.key, c.tick, c.data))
        << "tick " << c.tick << ", " << c.data.size() << " bytes";
  }
}

TEST(ScrambleTest, RoundTripsAndRejectsAnyChangedByte) {
  const Bytes plain = Sequence(100);
  Bytes message = ScrambleAt(kScrambleResponseKey, 99, plain);
  Bytes out(plain.size());
  int room = static_cast<int>(out.size());
  ASSERT_EQ(Unscramble(&room, out.data(), message.data(), static_cast<int>(message.size())), kScrambleOk);
  EXPECT_EQ(room, 100);
  EXPECT_EQ(out, plain);

  // Offset 8 is the first byte after the head, and the last is offset 109 of the 110-byte message;
  // one flipped bit at each must give the check error.
  for (std::size_t at : {std::size_t{8}, std::size_t{50}, message.size() - 1}) {
    Bytes changed = message;
    changed[at] ^= 0x01;
    // Unscramble writes to room, so the capacity is set again for each try.
    room = static_cast<int>(out.size());
    EXPECT_EQ(Unscramble(&room, out.data(), changed.data(), static_cast<int>(changed.size())),
              kScrambleBadCheck)
        << at;
  }
}

// With no data the message is just the ten bytes of overhead: an eight-byte head, then the two
// check bytes at offsets 8 and 9.
TEST(ScrambleTest, EmptyMessagesCarryTheKeysFirstBytesAsCheck) {
  const Bytes empty = ScrambleAt(kScrambleResponseKey, 777, {});
  ASSERT_EQ(empty.size(), 10u);
  EXPECT_EQ(empty[8], static_cast<std::uint8_t>(kScrambleResponseKey[0]));
  EXPECT_EQ(empty[9], static_cast<std::uint8_t>(kScrambleResponseKey[1]));
  std::uint8_t none = 0;
  int room = 0;
  EXPECT_EQ(Unscramble(&room, &none, empty.data(), 10), kScrambleOk);
  EXPECT_EQ(room, 0);
}

TEST(ScrambleTest, ErrorsAndTheFallback) {
  const Bytes data = Sequence(20);
  Bytes out(40);
  int room = static_cast<int>(out.size());
  EXPECT_EQ(Scramble(&room, out.data(), -1, data.data(), 20), kScrambleBadFlag);
  // 20 data bytes need 20 + 10 = 30, so 29 is one byte short.
  room = 29;
  EXPECT_EQ(Scramble(&room, out.data(), 31, data.data(), 20), kScrambleNoRoom);

  // Without the "m90" head (also at 10 bytes or more) the fallback decodes.
  Bytes fallback(22);
  // The fallback adds two bytes, not ten: 20 become 22.
  room = static_cast<int>(fallback.size());
  ASSERT_EQ(ScrambleFallback(&room, fallback.data(), data.data(), 20), kScrambleOk);
  room = 20;
  ASSERT_EQ(Unscramble(&room, out.data(), fallback.data(), 22), kScrambleOk);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), data);
  // The room of len - 10 that a reply decoder gives is too small for the fallback.
  room = 12;
  EXPECT_EQ(Unscramble(&room, out.data(), fallback.data(), 22), kScrambleNoRoom);
  room = 10;
  EXPECT_EQ(Unscramble(&room, out.data(), fallback.data(), 1), kScrambleTooShort);

  // Messages of two ticks differ after the head.
  const Bytes a = ScrambleAt(kScrambleRequestKey, 1000, data);
  const Bytes b = ScrambleAt(kScrambleRequestKey, 2000, data);
  int same = 0;
  for (std::size_t i = 8; i < a.size(); ++i) same += a[i] == b[i];
  // 22 bytes are compared, and unrelated bytes agree about once in 256, so even one match is
  // unlikely; the limit leaves room for two.
  EXPECT_LT(same, 3);
}

}  // namespace
