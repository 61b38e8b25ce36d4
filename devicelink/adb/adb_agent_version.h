// Version texts compared as numbers, field by field ("1.13" is newer than "1.9").
#pragma once

#include <string>

// Negative when a is older than b, 0 when equal, positive when newer. Missing fields count as
// 0; a field's leading digits are its number.
int CompareVersionText(const std::wstring& a, const std::wstring& b);
