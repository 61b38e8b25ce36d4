/*
 * Turns names into byte strings whose plain comparison gives the sorting order of a locale. The
 * constructor picks the locale and opens an ICU collator; Key then uses it, or falls back to the
 * order of UTF-16 units when there is none.
 */
#include "foundation/base/name_collator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/base/code_page.h"
#include "platform/base/environment.h"

namespace {

// The locale the person's environment names for sorting ("zh_CN.UTF-8" -> "zh_CN").
std::string PersonsLocale() {
  // Tried in order of precedence; the first variable that is set and not empty decides.
  for (const wchar_t* name : {L"LC_ALL", L"LC_COLLATE", L"LANG"}) {
    std::wstring value;
    if (plat::GetEnvironmentVariable(name, &value) == 0 || value.empty()) continue;
    const std::string locale = plat::WideToUtf8(value);
    return locale.substr(0, locale.find_first_of(".@"));
  }
  return {};
}

}  // namespace

struct CNameCollator::Collation {
  std::unique_ptr<icu::Collator> collator;
};

CNameCollator::CNameCollator(const std::string& locale) : collation_(std::make_unique<Collation>()) {
  const std::string name = locale.empty() ? PersonsLocale() : locale;
  UErrorCode status = U_ZERO_ERROR;
  collation_->collator.reset(icu::Collator::createInstance(icu::Locale(name.c_str()), status));
  // Without a collator, Key takes its fallback.
  if (U_FAILURE(status)) collation_->collator.reset();
}

CNameCollator::~CNameCollator() = default;

std::string CNameCollator::Key(std::wstring_view name) const {
  const std::u16string units = plat::WideToUtf16(name);
  const icu::Collator* collator = collation_->collator.get();
  if (!collator) {
    // No collation for the locale: UTF-16 order, the units written high byte first.
    std::string key;
    // High byte first makes byte order equal unit order: 0x007A gives 00 7A, which sorts before 01
    // 41 for 0x0141.
    for (const char16_t unit : units) {
      key += static_cast<char>(unit >> 8);
      key += static_cast<char>(unit & 0xFF);
    }
    return key;
  }
  const icu::UnicodeString text(units.data(), static_cast<int32_t>(units.size()));
  std::string key(64, '\0');
  for (;;) {
    // Returns the size needed even when the buffer is too small, so a second pass fits.
    const int32_t size =
        collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (size <= static_cast<int32_t>(key.size())) {
      key.resize(size > 0 ? static_cast<std::size_t>(size) - 1 : 0);  // without its closing 0
      return key;
    }
    key.resize(static_cast<std::size_t>(size));
  }
}

const CNameCollator& CNameCollator::Person() {
  static const CNameCollator collator;
  return collator;
}
