/*
 * Compares two version texts field by field through one template for wide and narrow text. Compare
 * takes a field from each side with NextField, and the first difference in the digits, or else in
 * the text after them, decides the result.
 */
#include "foundation/base/version_compare.h"

namespace {

template <typename Char>
struct Field {
  std::basic_string_view<Char> digits;  // without leading zeros
  std::basic_string_view<Char> rest;
};

template <typename Char>
bool IsDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
Char Lower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// The field that starts at *pos (empty past the end); *pos moves past it and its dot.
template <typename Char>
Field<Char> NextField(std::basic_string_view<Char> text, size_t* pos) {
  Field<Char> field;
  if (*pos >= text.size()) return field;
  size_t end = text.find(Char('.'), *pos);
  if (end == std::basic_string_view<Char>::npos) end = text.size();
  size_t digits_end = *pos;
  while (digits_end < end && IsDigit(text[digits_end])) ++digits_end;
  size_t first = *pos;
  while (first < digits_end && text[first] == Char('0')) ++first;
  // Views into the caller's text, nothing is copied. "007" gives "7", and "0" gives an empty run,
  // which is why a missing field equals 0.
  field.digits = text.substr(first, digits_end - first);
  field.rest = text.substr(digits_end, end - digits_end);
  *pos = end + 1;
  return field;
}

template <typename Char>
int CompareRest(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  // The first differing character decides; if there is none, the shorter text is older, so ""
  // comes before "a".
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const Char x = Lower(a[i]);
    const Char y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename Char>
int Compare(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  size_t pa = 0;
  size_t pb = 0;
  // Runs until both texts are used up; the shorter one supplies empty fields meanwhile. For "1.10"
  // and "1.9a" the second round compares "10" with "9", and the longer run wins before the "a" is
  // looked at.
  while (pa < a.size() || pb < b.size()) {
    const Field<Char> x = NextField(a, &pa);
    const Field<Char> y = NextField(b, &pb);
    // Numbers of any length: the longer digit run is the bigger number, then digit by digit.
    if (x.digits.size() != y.digits.size()) return x.digits.size() < y.digits.size() ? -1 : 1;
    if (const int digits = x.digits.compare(y.digits); digits != 0) return digits < 0 ? -1 : 1;
    if (const int rest = CompareRest(x.rest, y.rest); rest != 0) return rest;
  }
  return 0;
}

}  // namespace

int CompareVersions(std::wstring_view a, std::wstring_view b) { return Compare(a, b); }

int CompareVersions(std::string_view a, std::string_view b) { return Compare(a, b); }
