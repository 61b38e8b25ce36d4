// Integers as the phone's agent gives them, read by the forward reader: each value of an array
// converted or refused, and a refused one stepped over so the next is read.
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

}  // namespace
