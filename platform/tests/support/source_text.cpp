/*
 * Reduces C++ source to its code for textual checks. WithoutCommentsAndLiterals walks the text
 * once as a state machine and overwrites comments and literal contents with spaces, never adding
 * or removing a character, so offsets and lines match the source. QuotedIncludes relies on that to
 * read both versions side by side.
 */
#include "platform/tests/support/source_text.h"

#include <cctype>
#include <sstream>

std::string WithoutCommentsAndLiterals(const std::string& source) {
  std::string out = source;
  enum { kCode, kLine, kBlock, kString, kChar, kRaw } state = kCode;
  std::string raw_end;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const char next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') {
          state = kLine;
        } else if (c == '/' && next == '*') {
          state = kBlock;
          out[i++] = ' ';
          out[i] = ' ';
          continue;
        } else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1])))) {
          const size_t open = out.find('(', i + 2);
          if (open == std::string::npos) break;
          // For R"x(a)x" this is )x", the only text that ends the literal; quotes and backslashes
          // inside mean nothing.
          raw_end = ")" + out.substr(i + 2, open - i - 2) + "\"";
          state = kRaw;
          i = open;
          continue;
        } else if (c == '"') {
          state = kString;
          continue;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1])))) {
          state = kChar;
          continue;
        }
        // Plain code is kept. A line comment that just began falls through, so its first slash is
        // blanked too.
        if (state == kCode) continue;
        break;
      case kLine:
        if (c == '\n') {
          state = kCode;
          continue;
        }
        break;
      case kBlock:
        if (c == '*' && next == '/') {
          out[i++] = ' ';
          out[i] = ' ';
          state = kCode;
          continue;
        }
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          // An escape is taken as a pair, so \" doesn't end the string. An escaped line break is
          // kept and the literal goes on.
          out[i++] = ' ';
          if (i < out.size() && out[i] != '\n') out[i] = ' ';
          continue;
        }
        // A line break also ends the state, so a stray quote can't blank the rest of the file.
        if ((state == kString && c == '"') || (state == kChar && c == '\'') || c == '\n') {
          state = kCode;
          continue;
        }
        break;
      case kRaw:
        if (out.compare(i, raw_end.size(), raw_end) == 0) {
          // One less than the length, because the loop adds one.
          i += raw_end.size() - 1;
          state = kCode;
          continue;
        }
        break;
    }
    if (c != '\n') out[i] = ' ';
  }
  return out;
}

std::vector<std::string> QuotedIncludes(const std::string& source) {
  std::vector<std::string> found;
  std::istringstream original(source);
  std::istringstream code(WithoutCommentsAndLiterals(source));
  std::string line;
  std::string code_line;
  // Line breaks survive the blanking, so both streams stay on the same line.
  while (std::getline(original, line) && std::getline(code, code_line)) {
    const auto hash = code_line.find_first_not_of(" \t");
    // A directive inside a comment is only spaces in code_line and is skipped here.
    if (hash == std::string::npos || code_line[hash] != '#') continue;
    const auto word = code_line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || code_line.compare(word, 7, "include") != 0) continue;
    // The header's name is a literal: take it from the original line.
    const auto open = line.find('"', word + 7);
    // An include in angle brackets has no quote to find, so close stays npos and nothing is added.
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) found.push_back(line.substr(open + 1, close - open - 1));
  }
  return found;
}
