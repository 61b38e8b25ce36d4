// Tests of the one comparison of version texts.
#include "foundation/base/version_compare.h"

#include <gtest/gtest.h>

#include "platform/base/code_page.h"

// Runs a table of version pairs through both the narrow and the wide CompareVersions. Missing
// fields count as 0, leading zeros do not matter, and text after the digits breaks ties without
// regard to case. Digit runs too long for a 64-bit integer must still compare exactly.
TEST(VersionCompare, FieldsCompareAsNumbersWithTextAfterTheDigitsBreakingTies) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"2.1.40", "2.1.5", 1},
      {"1.10", "1.9a", 1},
      {"1.10", "1.9", 1},
      {"1.13", "1.13.0", 0},
      {"2.1", "2.1.0.0", 0},
      {"1.9a", "1.9", 1},
      {"2.1.5b", "2.1.5A", 1},
      {"2.1.5a", "2.1.5A", 0},
      {"", "0.0.1", -1},
      {"", "0", 0},
      {"3", "2.99.99", 1},
      {"1.007", "1.7", 0},
      {"1.99999999999999999999999", "1.99999999999999999999998", 1},
      {"1.100000000000000000000", "1.99999999999999999999", 1},
      {"1..2", "1.0.2", 0},
      {"v2", "1", -1},  // no leading digits: the field is 0 with text "v"
  };
  for (const auto& c : cases) {
    for (const bool swapped : {false, true}) {
      // Swapping the sides negates the expected sign, which catches a comparison that is not
      // symmetric.
      const char* a = swapped ? c.b : c.a;
      const char* b = swapped ? c.a : c.b;
      const int want = swapped ? -c.sign : c.sign;
      const int narrow = CompareVersions(std::string_view(a), std::string_view(b));
      const int wide = CompareVersions(plat::Utf8ToWide(a), plat::Utf8ToWide(b));
      // Results are reduced to -1, 0 or 1, because just the sign is compared.
      EXPECT_EQ((narrow > 0) - (narrow < 0), want) << a << " vs " << b;
      EXPECT_EQ((wide > 0) - (wide < 0), want) << a << " vs " << b << " (wide)";
    }
  }
}
