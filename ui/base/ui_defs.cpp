/*
 * Turns attribute text into geometry, colours, flags and numbers, and compares names without
 * regard to case. The parsers report no errors: text they cannot read gives a default or partial
 * value.
 */
#include "ui/base/ui_defs.h"

#include <cwctype>
#include <vector>

namespace ui {
namespace {

// Collects each decimal number and steps over characters that cannot start one, so "10, -5" gives
// 10 and -5 whatever the separator.
std::vector<long> Numbers(const std::wstring& value) {
  std::vector<long> numbers;
  const wchar_t* p = value.c_str();
  while (*p) {
    wchar_t* end = nullptr;
    const long n = std::wcstol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    numbers.push_back(n);
    p = end;
  }
  return numbers;
}

}  // namespace

// Numbers past the fourth are ignored, and sides without a number keep RECT's initial value.
RECT ParseRect(const std::wstring& value) {
  const auto n = Numbers(value);
  RECT rect;
  if (n.size() > 0) rect.left = static_cast<plat::LONG>(n[0]);
  if (n.size() > 1) rect.top = static_cast<plat::LONG>(n[1]);
  if (n.size() > 2) rect.right = static_cast<plat::LONG>(n[2]);
  if (n.size() > 3) rect.bottom = static_cast<plat::LONG>(n[3]);
  return rect;
}

SIZE ParseSize(const std::wstring& value) {
  const auto n = Numbers(value);
  SIZE size;
  if (n.size() > 0) size.cx = static_cast<plat::LONG>(n[0]);
  if (n.size() > 1) size.cy = static_cast<plat::LONG>(n[1]);
  return size;
}

Colour ParseColour(const std::wstring& value) {
  std::wstring digits = value;
  if (!digits.empty() && digits[0] == L'#') digits.erase(0, 1);
  if (digits.size() > 2 && digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
    digits.erase(0, 2);
  }
  const auto colour = static_cast<Colour>(std::wcstoul(digits.c_str(), nullptr, 16));
  // Up to six digits carry no alpha and become opaque: "#2D8CF0" gives 0xFF2D8CF0, while
  // "#802D8CF0" keeps its 0x80.
  return digits.size() <= 6 ? (colour | 0xFF000000u) : colour;
}

bool ParseBool(const std::wstring& value) { return NameEquals(value, L"true") || value == L"1"; }

int ParseInt(const std::wstring& value) {
  return static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
}

bool NameEquals(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  // Both must end together, so a name that is only a prefix of the other does not match.
  return i == a.size() && b[i] == 0;
}

}  // namespace ui
