/*
 * Takes one large string out of a JSON request and decodes Base64, without building a tree.
 * CutStringMember makes one pass over the text, tracking nesting depth and whether a key may come
 * next, and StringEnd carries it over whole strings. DecodeBase64 works on the cut text by itself,
 * using a lookup table built at compile time.
 */
#include "tools/phonesim/push_request.h"

#include <array>
#include <cstdint>

namespace phonesim {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string that opens at text[open] (just past its closing quote), or npos.
size_t StringEnd(std::string_view text, size_t open) {
  // A backslash skips the character after it, so an escaped quote does not end the string.
  for (size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> values{};
  // -1 marks bytes outside the alphabet; '=' is among them and is accepted only where DecodeBase64
  // allows padding.
  values.fill(-1);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}();

}  // namespace

bool CutStringMember(std::string* json, std::string_view key, std::string* value) {
  const std::string_view text(*json);
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at == text.size() || text[at] != '{') return false;
  // Top-level members are found by walking the text: strings are stepped over whole, so a key
  // inside a string or a nested object is never taken for one.
  int depth = 0;
  bool expect_key = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '{' || c == '[') {
      ++depth;
      expect_key = c == '{' && depth == 1;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return false;
    } else if (c == ',') {
      expect_key = depth == 1;
    } else if (c == '"') {
      const size_t end = StringEnd(text, at);
      if (end == std::string_view::npos) return false;
      // In {"buf":"QUJD"} the key opens at 1 and end is 6, so the 3 characters from 2 are
      // compared. Keys are compared as written, without decoding escapes.
      const bool is_key = expect_key && text.substr(at + 1, end - at - 2) == key;
      expect_key = false;
      // The loop's ++at then lands just past the string.
      at = end - 1;
      if (!is_key) continue;
      size_t open = end;
      while (open < text.size() && IsBlank(text[open])) ++open;
      if (open == text.size() || text[open] != ':') return false;
      ++open;
      while (open < text.size() && IsBlank(text[open])) ++open;
      if (open == text.size() || text[open] != '"') return false;
      const size_t close = StringEnd(text, open);
      if (close == std::string_view::npos) return false;
      const std::string_view content = text.substr(open + 1, close - open - 2);
      if (content.find('\\') != std::string_view::npos) return false;
      // content points into *json, so it must be copied out before the erase shifts that text.
      value->assign(content);
      json->erase(open + 1, content.size());
      return true;
    }
  }
  return false;
}

bool DecodeBase64(std::string_view text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Four characters carry three bytes, less one per '='. "QUI=" gives 3 - 1 = 2 bytes, "AB". Empty
  // text gives no bytes and succeeds.
  out->resize(text.size() / 4 * 3 - padding);
  char* bytes = out->data();
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += 4) {
    uint32_t group = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      // Padding counts as zero bits, and only in the last places of the last group; an '='
      // elsewhere fails the decode.
      const bool padded = c == '=' && at + 4 == text.size() && i >= 4 - padding;
      const int8_t digit = padded ? 0 : kBase64Values[static_cast<unsigned char>(c)];
      if (digit < 0) return false;
      group = (group << 6) | static_cast<uint32_t>(digit);
    }
    // The size limit drops the zero bytes that padding would add to the last group.
    for (int shift = 16; shift >= 0 && written < out->size(); shift -= 8) {
      bytes[written++] = static_cast<char>((group >> shift) & 0xFF);
    }
  }
  return true;
}

}  // namespace phonesim
