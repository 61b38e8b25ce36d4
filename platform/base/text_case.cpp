/*
 * Folds wide text one character at a time with towlower, so results depend on the process's
 * LC_CTYPE locale and the length stays the same.
 */
#include "platform/base/text_case.h"

#include <cwctype>

namespace plat {

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

std::wstring FoldCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

}  // namespace plat
