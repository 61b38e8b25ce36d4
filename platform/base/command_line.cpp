/*
 * Splits a command line into the program name and its arguments. The program name treats
 * backslashes as plain characters; in the arguments they can escape a quote.
 */
#include "platform/base/command_line.h"

namespace plat {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> CommandLineToArgv(std::wstring_view line) {
  std::vector<std::wstring> argv;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return argv;

  std::wstring program;
  if (line[i] == L'"') {
    const size_t close = line.find(L'"', i + 1);
    const size_t end = close == std::wstring_view::npos ? line.size() : close;
    program = line.substr(i + 1, end - i - 1);
    i = close == std::wstring_view::npos ? end : close + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) program += line[i++];
  argv.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return argv;
    std::wstring argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == L'\\') {
        size_t backslashes = 0;
        while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == L'"') {
          // Each pair of backslashes before a quote gives one. Three and a quote give one
          // backslash and a literal quote; two and a quote give one backslash and leave the quote
          // to open or close quoting.
          argument.append(backslashes / 2, L'\\');
          if (backslashes % 2) {
            argument += L'"';
            ++i;
          }
        } else {
          argument.append(backslashes, L'\\');
        }
      } else if (line[i] == L'"') {
        // Inside quotes, a doubled quote gives one literal quote and quoting goes on.
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          argument += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    // Pushed even when empty, so a bare pair of quotes yields an empty argument.
    argv.push_back(std::move(argument));
  }
}

}  // namespace plat
