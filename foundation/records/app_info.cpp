/*
 * Finds, removes and sorts apps held in a std::list. Lookup and removal share one case-blind
 * comparison of package names and stop at the first match. Names are ordered by collation keys
 * compared as plain strings: the comparison object makes two keys per call, the list sort one per
 * app.
 */
#include "foundation/records/app_info.h"

#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

namespace {

// The size test comes first because std::equal reads b for as long as a lasts.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<std::wint_t>(x)) ==
                  std::towlower(static_cast<std::wint_t>(y));
         });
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
  const CNameCollator& collator = CNameCollator::Person();
  const std::string a = collator.Key(first.Name);
  const std::string b = collator.Key(second.Name);
  // Swapping the operands, rather than negating the result, keeps equal keys "not less" both ways,
  // so ties stay in place.
  return descending ? b < a : a < b;
}

bool CSortAppInfoBySize::operator()(const AppInfo& first, const AppInfo& second) const {
  return descending ? second.Size < first.Size : first.Size < second.Size;
}

void SortAppsByName(std::list<AppInfo>* apps, bool descending, const CNameCollator& collator) {
  std::vector<std::pair<std::string, std::list<AppInfo>::iterator>> keyed;
  keyed.reserve(apps->size());
  for (auto it = apps->begin(); it != apps->end(); ++it) keyed.emplace_back(collator.Key(it->Name), it);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [descending](const auto& a, const auto& b) { return descending ? b.first < a.first : a.first < b.first; });
  // The apps move into their order; none is copied.
  for (const auto& [key, it] : keyed) apps->splice(apps->end(), *apps, it);
}
