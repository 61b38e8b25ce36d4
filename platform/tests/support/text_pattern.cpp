/*
 * Holds one compiled POSIX regex for the object's whole life: the constructor compiles it or
 * throws, both matching methods only read it, and the destructor frees it.
 */
#include "platform/tests/support/text_pattern.h"

#include <cstring>
#include <stdexcept>

TextPattern::TextPattern(const std::string& pattern) {
  const int error = regcomp(&compiled_, pattern.c_str(), REG_EXTENDED | REG_NEWLINE);
  if (error != 0) {
    char message[256];
    regerror(error, &compiled_, message, sizeof message);
    throw std::invalid_argument("pattern " + pattern + ": " + message);
  }
}

TextPattern::~TextPattern() { regfree(&compiled_); }

bool TextPattern::Search(const std::string& text) const {
  return regexec(&compiled_, text.c_str(), 0, nullptr, 0) == 0;
}

bool TextPattern::Match(const std::string& text) const {
  // regexec stops at the first NUL, so a text containing one cannot be checked whole.
  if (text.find('\0') != std::string::npos) return false;
  regmatch_t whole;
  return regexec(&compiled_, text.c_str(), 1, &whole, 0) == 0 && whole.rm_so == 0 &&
         static_cast<size_t>(whole.rm_eo) == text.size();
}

std::string TextPattern::Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // strchr also finds the terminating NUL, hence the second test.
    if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr && c != '\0') out += '\\';
    out += c;
  }
  return out;
}
