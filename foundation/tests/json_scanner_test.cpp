// The forward reader: strings whose end, escape or control character falls on every place of a
// word the reader looks at together, and integers as the phone's agent gives them, each value of
// an array converted or refused, and a refused one stepped over so the next is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/json_scanner.h"

namespace {

using Integer = std::optional<std::int64_t>;

TEST(JsonScanner, IntegersOfEveryKindTheAgentSends) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::string text =
      R"([12, -3, 1.9, -1.9, 1e3, "42", "4x", "", true, false, null, {"a":[1]}, [2],)"
      R"( 9223372036854775807, -9223372036854775808, 9223372036854775808, 1e19, -1e19, 7])";
  const std::vector<Integer> expected = {12, -3, 1, -1, 1000, 42, std::nullopt, std::nullopt, 1, 0,
                                         std::nullopt, std::nullopt, std::nullopt, kMax, kMin,
                                         std::nullopt, std::nullopt, std::nullopt, 7};
  JsonScanner json(text);
  json.BeginArray();
  std::vector<Integer> read;
  while (json.NextElement()) read.push_back(ScanInteger(json));
  json.End();
  EXPECT_EQ(read, expected);
}

// Bytes next to the ones a string stops at: a blank, the neighbours of the quote, the backslash
// and the control characters, DEL, and bytes of UTF-8 and of no encoding at all.
const std::string kFiller = std::string(" !#[]a\x7f\x80\xff\xc3\xa9") + '\x20';

TEST(JsonScanner, StringsEndAndEscapeWhereverTheyStand) {
  for (std::size_t length = 0; length <= 26; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain += kFiller[i % kFiller.size()];
    std::string buffer;
    const std::string closed = "\"" + plain + "\",1";
    JsonScanner at_end(closed);
    EXPECT_EQ(at_end.Text(&buffer), plain) << length;
    EXPECT_EQ(at_end.Position(), plain.size() + 2) << length;

    const std::string with_escapes = "\"" + plain + "\\n\\\"z\"";
    JsonScanner escaped(with_escapes);
    EXPECT_EQ(escaped.Text(&buffer), plain + "\n\"z") << length;
    escaped.End();

    for (const char control : {'\x00', '\x1f', '\n'}) {
      const std::string with_control = "\"" + plain + control + "\"";
      JsonScanner broken(with_control);
      EXPECT_THROW(broken.Text(&buffer), JsonScanError) << length << " " << int(control);
    }
    const std::string unclosed = "\"" + plain;
    JsonScanner open_ended(unclosed);
    EXPECT_THROW(open_ended.Text(&buffer), JsonScanError) << length;
  }
}

TEST(JsonScanner, ShortIntegersAndTheNumbersLeftToTheFullReader) {
  struct Case {
    std::string text;
    Integer value;     // nullopt: refused, the reader not moved
    std::size_t end;   // where the reader stands after a value
  };
  const std::vector<Case> cases = {
      {"0", 0, 1},
      {"-0", 0, 2},
      {"7", 7, 1},
      {"123456789012345678,", 123456789012345678, 18},
      {"-123456789012345678]", -123456789012345678, 19},
      {"1234567890123456789", std::nullopt, 0},
      {"1.5", std::nullopt, 0},
      {"2e3", std::nullopt, 0},
      {"2E3", std::nullopt, 0},
      {"01", std::nullopt, 0},
      {"-", std::nullopt, 0},
      {"-x", std::nullopt, 0},
      {"\"5\"", std::nullopt, 0},
      {"  42 ", 42, 4},
  };
  for (const Case& c : cases) {
    JsonScanner json(c.text);
    std::int64_t value = -1;
    const bool read = json.ShortInteger(&value);
    EXPECT_EQ(read ? Integer(value) : std::nullopt, c.value) << c.text;
    if (read) {
      EXPECT_EQ(json.Position(), c.end) << c.text;
    }
  }
}

}  // namespace
