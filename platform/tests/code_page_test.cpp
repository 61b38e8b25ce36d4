// Tests of the text conversions and code pages.
#include "platform/base/code_page.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(CodePage, ChineseAndAstralTextRoundTrips) {
  const std::wstring texts[] = {L"", L"abc", L"手机保存文件失败，请检查存储卡", L"emoji \U0001F600 end"};
  for (const auto& text : texts) {
    // Each conversion is checked by coming back to the same text. The empty string is among the
    // samples, so nothing in must give nothing out rather than an error.
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    // CP_ACP reads the same UTF-8 bytes as Utf8ToWide, so the default page here is UTF-8.
    EXPECT_EQ(MultiByteToWide(CP_ACP, WideToUtf8(text)), text);
    EXPECT_EQ(Utf16ToWide(WideToUtf16(text)), text);
  }
  EXPECT_EQ(WideToUtf8(L"助手"), "\xE5\x8A\xA9\xE6\x89\x8B");
  // Above U+FFFF one character takes two units: 0x1F600 - 0x10000 = 0xF600, whose top ten bits
  // 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
  EXPECT_EQ(WideToUtf16(L"\U0001F600"), std::u16string(u"\xD83D\xDE00"));
}

TEST(CodePage, InvalidSequencesBecomeReplacementCharacters) {
  const struct {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xE5\x8A", L"\uFFFD"},            // truncated sequence
      {"\xC0\xAF", L"\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD"},        // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.text);
  EXPECT_EQ(Utf16ToWide(std::u16string(1, u'\xD800')), L"\uFFFD");
}

// A surrogate is never joined with its neighbour, even in the right order, so the pair gives two
// replacements and not U+1F600.
TEST(CodePage, WideValuesThatAreNoCharacterEncodeAsReplacementCharacters) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::wstring text;
    std::string utf8;
  } cases[] = {
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", "a" + kReplacement + "b"},  // lone high surrogate
      {std::wstring(1, wchar_t(0xDFFF)), kReplacement},                        // lone low surrogate
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, kReplacement + kReplacement},  // a UTF-16 pair
      {std::wstring(1, wchar_t(0x110000)), kReplacement},                      // beyond Unicode
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.text), c.utf8);
}
