#include "platform/tests/support/source_text.h"

#include <cctype>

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
          out[i++] = ' ';
          if (i < out.size() && out[i] != '\n') out[i] = ' ';
          continue;
        }
        if ((state == kString && c == '"') || (state == kChar && c == '\'') || c == '\n') {
          state = kCode;
          continue;
        }
        break;
      case kRaw:
        if (out.compare(i, raw_end.size(), raw_end) == 0) {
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
