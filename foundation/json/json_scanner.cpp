/*
 * Walks a JSON text with one cursor, pos_, which each value reader moves past what it accepts. A
 * caller Peeks at the kind and calls the matching reader; Open pushes a flag for each container,
 * and Next uses it to demand commas and pops it at the closer. A string without escapes comes back
 * as a view into the text, so the text must outlive it; a backslash switches to decoding into a
 * buffer. Grammar faults go through Fail, which throws with the cursor's offset. ScanInteger
 * stands on top and reduces a value to a 64-bit integer or nullopt.
 */
#include "foundation/json/json_scanner.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first place at or after from that holds a quote, a backslash or a control character (the
// text's size when none does). Eight bytes are looked at together: a list's strings are long.
std::size_t StringStop(std::string_view text, std::size_t from) {
  // Little-endian only: there the lowest flagged byte of the word is also the earliest in the
  // text.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // A byte of v is flagged when it is zero; bytes above a flagged one may be flagged too, so
    // only the lowest flag counts.
    const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // from must not exceed the text's size, or the unsigned difference wraps round.
    for (; text.size() - from >= 8; from += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + from, sizeof(word));
      // The XOR turns each sought character into a zero byte. The last term flags bytes below
      // 0x20, whose subtraction borrows into the high bit (0x0A - 0x20 gives 0xEA); ~word leaves
      // out bytes of 0x80 and above, so UTF-8 text passes.
      const std::uint64_t stops = zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) |
                                  ((word - kOnes * 0x20) & ~word & kHighs);
      // A flag is the top bit of its byte: for byte 2 that is bit 23, and 23 / 8 is 2.
      if (stops != 0) return from + static_cast<std::size_t>(std::countr_zero(stops) / 8);
    }
  }
  while (from < text.size() && text[from] != '"' && text[from] != '\\' && static_cast<unsigned char>(text[from]) >= 0x20) {
    ++from;
  }
  return from;
}

// c is at most 0x10FFFF and no surrogate, which AppendEscape sees to. U+20AC, for example, takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void JsonScanner::Fail(const char* what) const {
  throw JsonScanError(std::string(what) + " at " + std::to_string(pos_));
}

void JsonScanner::SkipMoreBlanks() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
}

void JsonScanner::Expect(char c) {
  SkipBlanks();
  if (pos_ >= text_.size() || text_[pos_] != c) Fail("unexpected character");
  ++pos_;
}

// What follows the word is not looked at: in "truex" the x is left for the next Expect or End to
// refuse.
void JsonScanner::ExpectWord(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) Fail("unknown word");
  pos_ += word.size();
}

JsonScanner::Kind JsonScanner::Peek() {
  SkipBlanks();
  if (pos_ >= text_.size()) Fail("value missing");
  switch (text_[pos_]) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
      return Kind::True;
    case 'f':
      return Kind::False;
    case 'n':
      return Kind::Null;
    default:
      if (text_[pos_] == '-' || IsDigit(text_[pos_])) return Kind::Number;
      Fail("not a value");
  }
}

void JsonScanner::Open(char opener) {
  // Skip calls itself once per open container, so this limit bounds the call stack as well.
  if (first_.size() >= kMaxDepth) Fail("nested too deep");
  Expect(opener);
  first_.push_back(1);
}

// For "[1,2]" the first call clears the flag, the second takes the comma, the third takes the
// bracket and returns false. After the comma of "[1,]" it returns true, and the read of the
// missing element then throws.
bool JsonScanner::Next(char closer) {
  if (first_.empty()) Fail("no open container");
  SkipBlanks();
  if (pos_ < text_.size() && text_[pos_] == closer) {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (first_.back() != 0) {
    first_.back() = 0;
  } else {
    Expect(',');
  }
  return true;
}

void JsonScanner::BeginObject() { Open('{'); }

bool JsonScanner::NextKey(std::string_view* key) {
  if (!Next('}')) return false;
  SkipBlanks();
  if (pos_ >= text_.size() || text_[pos_] != '"') Fail("key missing");
  // One key_ serves all nesting levels: a NextKey inside the value overwrites an outer key that
  // was decoded here.
  key_.clear();
  // The pointer is tested rather than the length, because an empty key without escapes is a valid
  // view of length 0.
  const std::string_view raw = ScanString(&key_);
  *key = raw.data() != nullptr ? raw : std::string_view(key_);
  Expect(':');
  return true;
}

void JsonScanner::BeginArray() { Open('['); }

bool JsonScanner::NextElement() { return Next(']'); }

// The caller has checked that the cursor is on the opening quote.
std::string_view JsonScanner::ScanString(std::string* out) {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  // The usual string has no escapes: it is its own span of the text.
  pos_ = StringStop(text_, pos_);
  if (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '"') return text_.substr(start, pos_++ - start);
    if (c != '\\') Fail("control character in a string");
  }
  // The part before the first backslash is copied as it stands; assign also drops what a reused
  // buffer held.
  out->assign(text_.data() + start, pos_ - start);
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
    if (c == '\\') {
      AppendEscape(out);
    } else {
      *out += c;
      ++pos_;
    }
  }
  Fail("string not closed");
}

// High digit first, so the result is at most 0xFFFF.
unsigned JsonScanner::ReadHex4() {
  if (text_.size() - pos_ < 4) Fail("short \\u escape");
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    value <<= 4;
    if (IsDigit(c)) {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      Fail("bad \\u escape");
    }
  }
  return value;
}

void JsonScanner::AppendEscape(std::string* out) {
  ++pos_;  // the backslash
  if (pos_ >= text_.size()) Fail("string not closed");
  const char c = text_[pos_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      *out += c;
      return;
    case 'b':
      *out += '\b';
      return;
    case 'f':
      *out += '\f';
      return;
    case 'n':
      *out += '\n';
      return;
    case 'r':
      *out += '\r';
      return;
    case 't':
      *out += '\t';
      return;
    case 'u':
      break;
    default:
      Fail("bad escape");
  }
  char32_t unit = ReadHex4();
  // A surrogate pair is one character; a lone surrogate becomes U+FFFD.
  if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
    const std::size_t back = pos_;
    pos_ += 2;
    const char32_t low = ReadHex4();
    if (low >= 0xDC00 && low <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else {
      pos_ = back;
    }
  }
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
  AppendUtf8(unit, out);
}

// The view may point into buffer, so it holds only while buffer is left unchanged.
std::string_view JsonScanner::Text(std::string* buffer) {
  if (Peek() != Kind::String) Fail("not a string");
  const std::string_view raw = ScanString(buffer);
  return raw.data() != nullptr ? raw : std::string_view(*buffer);
}

std::string JsonScanner::String() {
  std::string buffer;
  return std::string(Text(&buffer));
}

std::string_view JsonScanner::NumberText() {
  if (Peek() != Kind::Number) Fail("not a number");
  const std::size_t start = pos_;
  const auto digits = [this] {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    if (pos_ == from) Fail("digits missing");
  };
  if (text_[pos_] == '-') ++pos_;
  // A leading zero stands alone: "012" reads as "0", and the "12" left over is refused by whatever
  // is expected next.
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else {
    digits();
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    digits();
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    digits();
  }
  return text_.substr(start, pos_ - start);
}

// Works on a copy of the cursor, stored back only on success, so that NumberText can start again
// at the same value.
bool JsonScanner::ShortInteger(std::int64_t* value) {
  SkipBlanks();
  std::size_t at = pos_;
  const bool negative = at < text_.size() && text_[at] == '-';
  if (negative) ++at;
  const std::size_t first = at;
  std::int64_t digits = 0;
  for (; at < text_.size() && at - first < kShortDigits && IsDigit(text_[at]); ++at) digits = digits * 10 + (text_[at] - '0');
  if (at == first) return false;
  // More digits, a fraction, an exponent or a leading zero: NumberText reads (or refuses) it.
  if (at < text_.size() && (IsDigit(text_[at]) || text_[at] == '.' || text_[at] == 'e' || text_[at] == 'E')) return false;
  if (text_[first] == '0' && at - first > 1) return false;
  pos_ = at;
  *value = negative ? -digits : digits;
  return true;
}

bool JsonScanner::Bool() {
  const Kind kind = Peek();
  if (kind == Kind::True) {
    ExpectWord("true");
    return true;
  }
  if (kind != Kind::False) Fail("not a boolean");
  ExpectWord("false");
  return false;
}

void JsonScanner::Null() {
  if (Peek() != Kind::Null) Fail("not null");
  ExpectWord("null");
}

// Skipped values are read by the ordinary readers, so faults inside them still throw.
void JsonScanner::Skip() {
  switch (Peek()) {
    case Kind::Object: {
      BeginObject();
      std::string_view key;
      while (NextKey(&key)) Skip();
      return;
    }
    case Kind::Array:
      BeginArray();
      while (NextElement()) Skip();
      return;
    case Kind::String: {
      // Needed even though the text is dropped: escapes are checked by decoding them.
      std::string ignored;
      ScanString(&ignored);
      return;
    }
    case Kind::Number:
      NumberText();
      return;
    case Kind::True:
    case Kind::False:
      Bool();
      return;
    case Kind::Null:
      Null();
      return;
  }
}

void JsonScanner::End() {
  SkipBlanks();
  if (pos_ != text_.size() || !first_.empty()) Fail("text after the value");
}

namespace {

// The integer must fill the whole text: "12a", "1.5", " 12" and "+12" fail, as does a value beyond
// 64 bits.
bool WholeInteger(std::string_view text, std::int64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<std::int64_t> ScanInteger(JsonScanner& json) {
  std::int64_t value = 0;
  switch (json.Peek()) {
    case JsonScanner::Kind::Number: {
      // A list holds millions of numbers: the usual one is read in one step.
      if (json.ShortInteger(&value)) return value;
      const std::string_view number = json.NumberText();
      // Integers of 19 digits are caught here, since a double would round them.
      if (WholeInteger(number, &value)) return value;
      // strtod needs a terminating zero, which a view into the text lacks, hence the copy. "1.9e3"
      // becomes 1900 and "-2.7" is cut to -2.
      const double real = std::strtod(std::string(number).c_str(), nullptr);
      // 2^63 as a double: every double below it, and at least -2^63, is a 64-bit integer once cut.
      constexpr double kLimit = 9223372036854775808.0;
      // Tested before the cast, which is undefined for a double out of range; "1e999" becomes
      // infinity and is refused.
      if (!(real >= -kLimit && real < kLimit)) return std::nullopt;
      return static_cast<std::int64_t>(real);
    }
    case JsonScanner::Kind::String:
      // Strings get no detour through a double: "12.5" in quotes gives nullopt, while the bare
      // number gives 12.
      return WholeInteger(json.String(), &value) ? std::optional<std::int64_t>(value) : std::nullopt;
    case JsonScanner::Kind::True:
    case JsonScanner::Kind::False:
      return json.Bool() ? 1 : 0;
    default:
      json.Skip();
      return std::nullopt;
  }
}
