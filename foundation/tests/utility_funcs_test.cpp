// Tests of CUtilityFuncs' text and platform helpers.
#include "foundation/utility/utility_funcs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/base/code_page.h"

// The ANSI conversions are expected to leave UTF-8 text unchanged, so the ANSI code page is UTF-8
// here. The emoji lies outside the 16-bit range and takes four bytes.
TEST(UtilityText, CodePageConversionsRoundTripChineseText) {
  const std::wstring text = L"手机助手 \U0001F600";
  const std::string utf8 = "\xE6\x89\x8B\xE6\x9C\xBA\xE5\x8A\xA9\xE6\x89\x8B \xF0\x9F\x98\x80";
  EXPECT_EQ(plat::WideToUtf8(text), utf8);
  EXPECT_EQ(UTF8ToWString(utf8), text);
  EXPECT_EQ(AnsiToWString(plat::WideToUtf8(text)), text);
  EXPECT_EQ(UTF8ToAnsiString(utf8), utf8);
  EXPECT_EQ(AnsiToUTF8String(utf8), utf8);
  // A lone surrogate is no character: it becomes U+FFFD on the way to the ANSI code page too.
  EXPECT_EQ(UTF8ToAnsiString("a\xED\xA0\x80" "b"), "a\xEF\xBF\xBD" "b");

  std::unique_ptr<wchar_t[]> wide;
  // The two Alloc functions report differently: this one returns 1 for success, the narrow one
  // returns the byte count without the terminating zero, 17 here. Both hand over a zero-terminated
  // buffer that the caller's unique_ptr owns.
  ASSERT_EQ(UTF8ToWideAlloc(utf8, &wide), 1);
  EXPECT_EQ(std::wstring(wide.get()), text);
  std::unique_ptr<char[]> narrow;
  EXPECT_EQ(AnsiToUTF8Alloc(utf8, &narrow), static_cast<int>(utf8.size()));
  EXPECT_EQ(std::string(narrow.get()), utf8);
}

TEST(UtilityText, FileNamesAndSplitting) {
  // "stale" shows that the output is always replaced in these calls: a path without a separator
  // empties it.
  std::string name = "stale";
  CUtilityFuncs::GetFileNameAfterSlash("/sdcard/DCIM/照片.jpg", &name);
  EXPECT_EQ(name, "照片.jpg");
  CUtilityFuncs::GetFileNameAfterSlash("no-separator", &name);
  EXPECT_EQ(name, "");
  // Despite its name the function also accepts a forward slash.
  CUtilityFuncs::GetFileNameAfterBackslash("/home/user/a.apk", &name);
  EXPECT_EQ(name, "a.apk");
  EXPECT_EQ(CUtilityFuncs::FindLastChar("", '/'), -1);
  EXPECT_EQ(CUtilityFuncs::FindLastChar("a/b/c", '/'), 3);

  // SplitString appends to what the vector holds and drops empty pieces, so the leading, doubled
  // and trailing separators add nothing. Spaces inside a piece stay.
  std::vector<std::string> pieces{"kept"};
  CUtilityFuncs::SplitString(&pieces, ";/sdcard/a.jpg;;/sdcard/b c.mp3;", ";");
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "/sdcard/a.jpg", "/sdcard/b c.mp3"}));
}

TEST(UtilityPlatforms, NamesAndCodes) {
  // Letter case does not matter but the whole name must match: "androidx" gives 0, as do empty and
  // null names.
  const struct {
    const char* name;
    int code;
  } names[] = {{"ANDROID", 3}, {"Android_UnSupport", 3}, {"iOS", 4},      {"wince", 1},
               {"WinPhone", 5}, {"symbian", 2},          {"", 0},         {"androidx", 0},
               {nullptr, 0}};
  // The code is printed on failure, not the name, because one name is null and must not be
  // streamed.
  for (const auto& n : names) EXPECT_EQ(CUtilityFuncs::GetOSTypeFromName(n.name), n.code) << n.code;

  // For 1 to 5 both name functions agree and the name leads back to its code. Outside that range
  // they part: 12 is empty in one and "Android_Unsupport" in the other.
  for (int code = 1; code <= 5; ++code) {
    const std::wstring name = CUtilityFuncs::GetOSTypeName(code);
    EXPECT_EQ(CUtilityFuncs::GetOSTypeFromName(plat::WideToUtf8(name).c_str()), code);
    EXPECT_EQ(CUtilityFuncs::GetOSTypeNameW(code), name);
  }
  EXPECT_EQ(CUtilityFuncs::GetOSTypeName(4), L"IOS");
  EXPECT_EQ(CUtilityFuncs::GetOSTypeName(0), L"");
  EXPECT_EQ(CUtilityFuncs::GetOSTypeName(12), L"");
  EXPECT_EQ(CUtilityFuncs::GetOSTypeNameW(10), L"Unknown");
  EXPECT_EQ(CUtilityFuncs::GetOSTypeNameW(12), L"Android_Unsupport");
  EXPECT_EQ(CUtilityFuncs::GetOSTypeNameW(13), L"");
}

TEST(UtilitySystem, InitSystemInfoReportsThisMachine) {
  // LC_ALL overrides the other locale variables, so the outcome does not depend on the machine's
  // settings. InitSystemInfo runs after each change and before the language class is read.
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(CUtilityFuncs::InitSystemInfo(), 0x04);
  EXPECT_EQ(CUtilityFuncs::GetUILanguageClass(), 2);
  EXPECT_EQ(CUtilityFuncs::GetWindowsBitness(), sizeof(void*) == 8 ? 64 : 32);
  EXPECT_EQ(CUtilityFuncs::GetWindowsVersionName(), L"");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(CUtilityFuncs::InitSystemInfo(), 0x09);
  EXPECT_EQ(CUtilityFuncs::GetUILanguageClass(), 3);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  CUtilityFuncs::InitSystemInfo();
  EXPECT_EQ(CUtilityFuncs::GetUILanguageClass(), 1);
  unsetenv("LC_ALL");
}

TEST(UtilityFormats, FileSizes) {
  // The unit is chosen from the byte count before rounding: 1048575 is still KB and rounds up to
  // 1024.0. GB shows two decimals, KB and MB one; zero and negative sizes give a plain "0".
  const struct {
    std::int64_t bytes;
    const wchar_t* value;
    const wchar_t* unit;
  } sizes[] = {{0, L"0", L"KB"},           {-5, L"0", L"KB"},           {512, L"0.5", L"KB"},
               {1048575, L"1024.0", L"KB"}, {1048576, L"1.0", L"MB"},    {1572864, L"1.5", L"MB"},
               {1073741824, L"1.00", L"GB"}, {5368709120, L"5.00", L"GB"}};
  for (const auto& s : sizes) {
    std::wstring value, unit;
    CUtilityFuncs::FormatFileSize(s.bytes, &value, &unit);
    EXPECT_EQ(value, s.value) << s.bytes;
    EXPECT_EQ(unit, s.unit) << s.bytes;
  }

  // Here KB starts at 100 bytes (100 / 1024 rounds to 0.1) and exactly 1024 * 1024 still reads
  // 1024KB. Trailing zeros are dropped, and above TB the number just grows.
  const struct {
    std::int64_t bytes;
    const wchar_t* text;
  } units[] = {{0, L"0B"},           {99, L"99B"},          {100, L"0.1KB"},
               {1536, L"1.5KB"},     {1024 * 1024, L"1024KB"}, {1024 * 1024 + 1024 * 10, L"1.01MB"},
               {3LL << 30, L"3GB"},  {5LL << 40, L"5TB"},   {5LL << 50, L"5120TB"}};
  for (const auto& u : units) EXPECT_EQ(CUtilityFuncs::FormatSizeUnit(u.bytes), u.text) << u.bytes;
}

TEST(UtilityFormats, DurationsAndDates) {
  std::wstring text = L"time ";
  // Milliseconds: 3723999 is 3600 + 120 + 3 seconds, and the remaining 999 ms are cut off, not
  // rounded. The result is appended to the text.
  CUtilityFuncs::FormatDuration(3723999, &text);
  EXPECT_EQ(text, L"time 01:02:03");

  setenv("TZ", "CST-8", 1);
  tzset();
  std::wstring month = L"untouched";
  // 2019-12-31 16:00:02 UTC is the next day in UTC+8.
  EXPECT_EQ(CUtilityFuncs::FormatDate(1577808002000, &month), L"2020-01-01");
  // The month is the first seven characters of the same local date, so it moves to the new year as
  // well.
  EXPECT_EQ(month, L"2020-01");
  // Microseconds (2^48 and above) are divided once more.
  EXPECT_EQ(CUtilityFuncs::FormatDate(1577808002000000, &month), L"2020-01-01");

  std::wstring stamp;
  // Takes seconds, unlike FormatDate. The time is written with dashes because Windows file names
  // cannot hold a colon.
  EXPECT_TRUE(CUtilityFuncs::FormatFileNameTime(1614805568, &stamp));
  EXPECT_EQ(stamp, L"2021-03-04 05-06-08");
  EXPECT_FALSE(CUtilityFuncs::FormatFileNameTime(1614805568, nullptr));
  unsetenv("TZ");
  tzset();
}

TEST(UtilityHashes, BKDRHash64OverUtf16Units) {
  // Expected values computed independently over UTF-16LE code units.
  const struct {
    std::wstring text;
    std::uint64_t hash;
  } hashes[] = {{L"", 0},
                {L"a", 97},
                {L"ab", 12805},
                {L"com.daskapp.assistant", 5391605343646480987ULL},
                {L"手机助手", 57025007673ULL},
                {L"emoji \U0001F600", 67423515128958733ULL}};
  for (const auto& h : hashes) EXPECT_EQ(CUtilityFuncs::BKDRHash64(h.text), h.hash);

  EXPECT_EQ(CUtilityFuncs::MakeAppTaskId(12345, L"微信", L"com.tencent.mm", 67890),
            12754892737742920794ULL);
  // Equals the BKDR hash of "-1xy0": the arguments as text, in order, with nothing between them.
  EXPECT_EQ(CUtilityFuncs::MakeAppTaskId(-1, L"x", L"y", 0), 13364728123ULL);
}
