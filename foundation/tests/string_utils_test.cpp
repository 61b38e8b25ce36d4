// Tests of the text and number conversions, MD5 and Base64.
#include "foundation/base/string_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

// The input bytes are UTF-8, three for each Chinese character; a null pointer counts as empty
// text.
TEST(StringUtils, ConvertsAnsiText) {
  EXPECT_EQ(CharToWString("\xE6\x89\x8B\xE6\x9C\xBA app"), L"手机 app");
  EXPECT_EQ(CharToWString(nullptr), L"");
  EXPECT_EQ(CharToWString(""), L"");
}

TEST(StringUtils, NumbersAsDecimalText) {
  const struct {
    std::int64_t value;
    // The value 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through
    // floating point would change the last digit.
    const char* text;
  } cases[] = {{0, "0"}, {-1, "-1"}, {9007199254740993LL, "9007199254740993"}, {INT64_MIN, "-9223372036854775808"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Int64ToString(c.value), c.text);
    const auto array = Int64ToNewCharArray(c.value);
    EXPECT_STREQ(array.get(), c.text);
  }
  EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
  EXPECT_STREQ(IntToNewCharArray(2147483647).get(), "2147483647");
}

// Accepted text is an optional minus and digits, from -2^63 up to 2^64 - 1. Values above the
// signed maximum keep their 64 bits, so 18446744073709551615 and -1 give the same id. Everything
// else, including a plus sign, spaces or a value out of range, gives 0, which a caller cannot tell
// from a real "0".
TEST(StringUtils, TaskIdsReadTheSameFromSignedAndUnsignedText) {
  const struct {
    const char* text;
    std::uint64_t bits;
  } cases[] = {{"0", 0},
               {"9223372036854775807", 0x7FFFFFFFFFFFFFFFULL},
               {"9223372036854775808", 0x8000000000000000ULL},
               {"-9223372036854775808", 0x8000000000000000ULL},
               {"18446744073709551615", 0xFFFFFFFFFFFFFFFFULL},
               {"-1", 0xFFFFFFFFFFFFFFFFULL},
               {"00042", 42},
               {"18446744073709551616", 0},
               {"-9223372036854775809", 0},
               {"99999999999999999999999", 0},
               {"", 0},
               {"-", 0},
               {"+5", 0},
               {" 5", 0},
               {"5 ", 0},
               {"5x", 0},
               {"--5", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint64_t>(ParseTaskId(c.text)), c.bits) << c.text;
  }
  // What the services write is read back as the same id.
  for (const std::uint64_t bits : {0ULL, 0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    const auto id = static_cast<std::int64_t>(bits);
    EXPECT_EQ(ParseTaskId(Int64ToString(id)), id);
    // The same bits written as unsigned text must lead to the same signed id.
    EXPECT_EQ(ParseTaskId(std::to_string(bits)), id);
  }
}

// The total is the first argument but is printed second. Units step by 1024: 1572864 / 1048576 is
// 1.5MB and 512000 / 1024 is 500.0KB. Each side picks its own unit, GB shows two decimals, and
// zero is a bare 0KB.
TEST(StringUtils, SizeProgressInFileSizeUnits) {
  EXPECT_EQ(FormatSizeProgress(10695475, 1572864), L"1.5MB/10.2MB");
  EXPECT_EQ(FormatSizeProgress(0, 0), L"0KB/0KB");
  EXPECT_EQ(FormatSizeProgress(2147483648LL, 512000), L"500.0KB/2.00GB");
}

// A partial hit is not a match even without anchors, and a malformed pattern gives false instead
// of an exception.
TEST(StringUtils, RegexMatchesTheWholeText) {
  const struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a.c", true},
      {"abcd", "a.c", false},
      {"xabc", "a.c", false},
      {"com.example.app", "^[a-z.]+$", true},
      {"1.2.30", "\\d+(\\.\\d+)*", true},
      {"abc", "(", false},  // bad pattern
  };
  for (const auto& c : cases) EXPECT_EQ(RegexMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(StringUtils, Md5AsLowercaseHex) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(10000, 'a'), "0d0c9c4db6953fee9e03f528cafd7d3e"},  // more than one copy step
  };
  for (const auto& c : cases) {
    std::string out;
    Md5Hex(c.text, out);
    EXPECT_EQ(out, c.hex);
  }
}

// Decoded bytes go after what the output already holds, and line breaks inside the text are
// skipped.
TEST(StringUtils, Base64DecodeAppendsAndRefusesGarbage) {
  std::string out = "x";
  EXPECT_TRUE(Base64Decode("aGVs\r\nbG8=", out));
  EXPECT_EQ(out, "xhello");
  std::string binary;
  EXPECT_TRUE(Base64Decode("AP8A", binary));
  // The explicit length keeps the zero bytes, which would otherwise end the literal at once.
  EXPECT_EQ(binary, std::string("\x00\xFF\x00", 3));
  std::string bad;
  EXPECT_FALSE(Base64Decode("a!b@c#", bad));
}

// One leftover byte gives two padding signs and two give one. The last case reaches the / and + of
// the standard alphabet.
TEST(StringUtils, Base64AppendWritesPaddedTextWithoutBreaks) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\x00\xFF\xFE", 3), "AP/+"}};
  for (const auto& c : cases) {
    std::string out = "x";
    Base64Append(c.bytes.data(), c.bytes.size(), out);
    EXPECT_EQ(out, "x" + c.text) << c.text;
  }
  // Long text has no line breaks and reads back whole.
  std::string bytes;
  // Steps of 7 run through all 256 byte values before repeating, and i / 256 shifts each later
  // round. The 1000 bytes become 1336 characters, far beyond a usual line length.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 + i / 256);
  std::string text;
  Base64Append(bytes.data(), bytes.size(), text);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  std::string back;
  EXPECT_TRUE(Base64Decode(text, back));
  EXPECT_EQ(back, bytes);
}
