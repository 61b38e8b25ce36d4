/*
 * Turns each dotted text into a list of numbers and lets the first differing field decide; "1.9"
 * against "1.13" ties on 1, then 9 < 13 gives -1.
 */
#include "devicelink/adb/adb_agent_version.h"

#include <cwctype>
#include <vector>

namespace {

std::vector<unsigned long long> Fields(const std::wstring& text) {
  std::vector<unsigned long long> fields;
  size_t start = 0;
  // With <= an empty text, or one ending in a dot, still yields a last field of 0.
  while (start <= text.size()) {
    size_t end = text.find(L'.', start);
    if (end == std::wstring::npos) end = text.size();
    unsigned long long value = 0;
    // Digits stop being taken once value reaches 1000000000, so it stays below 10^10 and cannot
    // overflow.
    for (size_t i = start; i < end && std::iswdigit(text[i]) && value < 1000000000ULL; ++i) {
      value = value * 10 + static_cast<unsigned long long>(text[i] - L'0');
    }
    fields.push_back(value);
    start = end + 1;
  }
  return fields;
}

}  // namespace

int CompareVersionText(const std::wstring& a, const std::wstring& b) {
  const auto left = Fields(a);
  const auto right = Fields(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const unsigned long long x = i < left.size() ? left[i] : 0;
    const unsigned long long y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
