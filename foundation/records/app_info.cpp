#include "foundation/records/app_info.h"

#include <algorithm>
#include <cwctype>

namespace {

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<std::wint_t>(x)) ==
                  std::towlower(static_cast<std::wint_t>(y));
         });
}

// Wide text holds code points here; UTF-16 puts the characters above U+FFFF (surrogates,
// D800-DFFF) before U+E000-U+FFFF, so those move to the top of the order.
std::uint32_t Utf16Rank(wchar_t ch) {
  const auto code = static_cast<std::uint32_t>(ch);
  return code >= 0xE000 && code <= 0xFFFF ? code + 0x110000 : code;
}

bool Utf16Less(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return Utf16Rank(x) < Utf16Rank(y); });
}

}  // namespace

bool FindAppInList(const std::wstring& package_name, const std::list<AppInfo>& apps,
                   AppInfo* found) {
  for (const AppInfo& app : apps) {
    if (EqualsNoCase(app.PackageName, package_name)) {
      if (found != nullptr) *found = app;
      return true;
    }
  }
  return false;
}

void RemoveAppFromList(const std::wstring& package_name, std::list<AppInfo>* apps) {
  if (apps == nullptr) return;
  for (auto it = apps->begin(); it != apps->end(); ++it) {
    if (EqualsNoCase(it->PackageName, package_name)) {
      apps->erase(it);
      return;
    }
  }
}

bool CSortAppInfoByName::operator()(const AppInfo& first, const AppInfo& second) const {
  return descending ? Utf16Less(second.Name, first.Name) : Utf16Less(first.Name, second.Name);
}

bool CSortAppInfoBySize::operator()(const AppInfo& first, const AppInfo& second) const {
  return descending ? second.Size < first.Size : first.Size < second.Size;
}
