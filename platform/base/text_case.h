// Case-insensitive text, the way the layer compares names (registry keys, INI sections,
// program names, folders): character by character, lower case.
#pragma once

#include <string>
#include <string_view>

namespace plat {

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);

// The text in lower case, for maps keyed case-insensitively.
std::wstring FoldCase(std::wstring_view text);

}  // namespace plat
