// Windows command lines: split into argv by the rules of CommandLineToArgvW.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The program name (first argument) ends at the first blank, or at the closing quote when it
// starts with one; backslashes in it are literal. In the other arguments blanks and tabs
// separate, quotes group, 2n backslashes before a quote give n and the quote groups, 2n+1
// give n and a literal quote, other backslashes are literal, and "" inside quotes is a
// literal quote.
std::vector<std::wstring> CommandLineToArgv(std::wstring_view command_line);

}  // namespace plat
