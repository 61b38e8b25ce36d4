/*
 * Small conversions between numbers, text, digests and Base64. Failures do not leave as exceptions
 * from the regex, digest and decoding functions: they catch everything and return false or leave
 * the output as it was. The Base64 functions append to their output, while Md5Hex replaces it.
 */
#include "foundation/base/string_utils.h"

#include <Poco/Base64Decoder.h>
#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <Poco/RegularExpression.h>
#include <Poco/StreamCopier.h>

#include <array>
#include <cstring>
#include <sstream>

#include "foundation/utility/utility_funcs.h"

namespace {

constexpr std::size_t kCopyStep = 8192;

std::unique_ptr<char[]> NewCharArray(const std::string& text) {
  // One more than the text, for the closing null that is copied along.
  auto array = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(array.get(), text.c_str(), text.size() + 1);
  return array;
}

}  // namespace

std::wstring CharToWString(const char* text) {
  if (text == nullptr || *text == '\0') return L"";
  return AnsiToWString(text);
}

std::string Int64ToString(std::int64_t value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Reads a whole decimal text, signed or unsigned; an empty text, a stray character or an overflow
// gives 0. Values from 2^63 up keep their 64 bits, so "18446744073709551615" becomes -1.
std::int64_t ParseTaskId(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // The largest unsigned 64-bit value has 20 digits.
  if (text.empty() || text.size() > 20) return 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since an unsigned overflow would wrap unnoticed.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(value);
  // -2^63 is the most a signed text can hold.
  if (value > std::uint64_t{1} << 63) return 0;
  // Negated as unsigned, because negating -2^63 as a signed number would overflow.
  return static_cast<std::int64_t>(std::uint64_t{0} - value);
}

std::string IntToString(int value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::unique_ptr<char[]> Int64ToNewCharArray(std::int64_t value) { return NewCharArray(Int64ToString(value)); }

std::unique_ptr<char[]> IntToNewCharArray(int value) { return NewCharArray(IntToString(value)); }

std::wstring FormatSizeProgress(std::int64_t total, std::int64_t done) {
  std::wstring done_value, done_unit, total_value, total_unit;
  CUtilityFuncs::FormatFileSize(done, &done_value, &done_unit);
  CUtilityFuncs::FormatFileSize(total, &total_value, &total_unit);
  return done_value + done_unit + L"/" + total_value + total_unit;
}

// The match has to cover the whole text; a pattern that does not compile gives false.
bool RegexMatch(const std::string& text, const std::string& pattern) {
  try {
    const Poco::RegularExpression expression(pattern, 0, true);
    return expression.match(text);
  } catch (...) {
    return false;
  }
}

void Md5Hex(const std::string& text, std::string& out) {
  try {
    Poco::MD5Engine engine;
    Poco::DigestOutputStream digest(engine);
    std::istringstream in(text);
    Poco::StreamCopier::copyStream(in, digest, kCopyStep);
    // Pushes buffered bytes into the engine before the digest is taken.
    digest.close();
    out = Poco::DigestEngine::digestToHex(engine.digest());
  } catch (...) {
  }
}

void Base64Append(const void* bytes, std::size_t length, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The two digits of every 12 bits: a pushed megabyte is encoded two digits per look-up.
  static const auto kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kDigits[i >> 6], kDigits[i & 0x3F]};
    return pairs;
  }();
  const auto* in = static_cast<const unsigned char*>(bytes);
  const std::size_t start = out.size();
  // Four digits for every three bytes begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.resize(start + (length + 2) / 3 * 4);
  char* at = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3, at += 4) {
    // "Man" is 0x4D616E; its halves 0x4D6 and 0x16E give "TW" and "Fu".
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(at, kPairs[group >> 12].data(), 2);
    std::memcpy(at + 2, kPairs[group & 0xFFF].data(), 2);
  }
  // One or two bytes are left: "M" becomes "TQ==", "Ma" becomes "TWE=".
  if (i < length) {
    const bool two = i + 1 < length;
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (two ? std::uint32_t{in[i + 1]} << 8 : 0);
    *at++ = kDigits[group >> 18];
    *at++ = kDigits[(group >> 12) & 0x3F];
    *at++ = two ? kDigits[(group >> 6) & 0x3F] : '=';
    *at++ = '=';
  }
}

bool Base64Decode(const std::string& text, std::string& out) {
  try {
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    char c = 0;
    while (decoder.get(c)) out += c;
    // Malformed input ends the loop too, so the stream state tells it from a proper end. Bytes
    // decoded before the failure stay in out.
    return decoder.eof() && !decoder.bad();
  } catch (...) {
    return false;
  }
}
