// A POSIX extended regular expression (glibc's, with its \b, \w, \s and \< \> extensions) for
// tests that check text by pattern. std::regex is not used: at -O2 with the sanitizers GCC 12
// reports libstdc++'s regex compiler as reading an uninitialised std::function, which fails
// warnings-as-errors builds.
#pragma once

#include <regex.h>

#include <string>

class TextPattern {
 public:
  // Throws std::invalid_argument for a pattern that does not compile.
  explicit TextPattern(const std::string& pattern);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // True when the pattern matches somewhere in the text.
  bool Search(const std::string& text) const;
  // True when the pattern matches the whole text (leftmost, longest match).
  bool Match(const std::string& text) const;

  // The text with every character that is special in a pattern escaped.
  static std::string Escape(const std::string& text);

 private:
  regex_t compiled_;
};
