// CUtilityFuncs: sizes, durations and dates as text, hashes and task ids.
#include <cinttypes>
#include <cmath>
#include <cwchar>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/base/local_time.h"

namespace {

// swprintf returns a negative value when the text does not fit into the 64 characters, and the
// result is then empty rather than cut.
template <typename... Args>
std::wstring Format(const wchar_t* format, Args... args) {
  wchar_t buffer[64];
  const int length = std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args...);
  return length < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(length));
}

// wcsftime returns 0 when the buffer is too small, which also gives an empty text.
std::wstring FormatLocalTime(const std::tm& local, const wchar_t* format) {
  wchar_t buffer[64];
  const size_t length = std::wcsftime(buffer, sizeof(buffer) / sizeof(buffer[0]), format, &local);
  return std::wstring(buffer, length);
}

}  // namespace

// Each step divides by 1024 and stops at the first unit below 1024: 1536 bytes give "1.5" KB and
// 5242880 give "5.0" MB. Zero and negative sizes give "0" KB.
void CUtilityFuncs::FormatFileSize(std::int64_t bytes, std::wstring* value, std::wstring* unit) {
  if (!value || !unit) return;
  const float kilobytes = static_cast<float>(bytes) / 1024.0f;
  if (kilobytes < 1024.0f) {
    *value = kilobytes > 0.0f ? Format(L"%.1f", static_cast<double>(kilobytes)) : L"0";
    *unit = L"KB";
    return;
  }
  const float megabytes = kilobytes / 1024.0f;
  if (megabytes < 1024.0f) {
    *value = Format(L"%.1f", static_cast<double>(megabytes));
    *unit = L"MB";
    return;
  }
  *value = Format(L"%.2f", static_cast<double>(megabytes / 1024.0f));
  *unit = L"GB";
}

std::wstring CUtilityFuncs::FormatSizeUnit(std::int64_t bytes) {
  if (bytes < 100) return Format(L"%" PRId64 "B", bytes);
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // The bound on unit keeps the index inside kUnits, so larger sizes all stay in TB.
  while (value > 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // Two decimals, cut after adding 0.005; trailing zeros are not shown.
  const auto hundredths = static_cast<std::int64_t>(std::floor((value + 0.005) * 100.0));
  std::wstring text;
  if (hundredths == 0) {
    text = L"0";
  } else if (hundredths % 100 == 0) {
    text = Format(L"%" PRId64, hundredths / 100);
  } else if (hundredths % 10 == 0) {
    // 1536 bytes are 1.5 KB, so hundredths is 150 and the text "1.5KB"; 100 bytes give 10
    // hundredths, "0.1KB".
    text = Format(L"%" PRId64 ".%" PRId64, hundredths / 100, (hundredths % 100) / 10);
  } else {
    // The padding keeps the zero of 105 hundredths, which would otherwise read 1.5 instead of
    // 1.05.
    text = Format(L"%" PRId64 ".%02" PRId64, hundredths / 100, hundredths % 100);
  }
  return text + kUnits[unit];
}

void CUtilityFuncs::FormatDuration(std::int64_t milliseconds, std::wstring* text) {
  if (!text) return;
  // Part seconds are dropped, and hours do not wrap at a day: 3661000 gives "01:01:01" and
  // 360000000 gives "100:00:00".
  const std::int64_t seconds = milliseconds / 1000;
  *text += Format(L"%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

bool CUtilityFuncs::LocalDate(std::int64_t milliseconds, std::tm* local) {
  return plat::LocalTime(static_cast<std::time_t>(DateSeconds(milliseconds)), local);
}

// Values from 2^48 up are taken as microseconds, since as milliseconds they would lie thousands of
// years ahead. Both 1700000000000000 and 1700000000000 give 1700000000.
std::int64_t CUtilityFuncs::DateSeconds(std::int64_t milliseconds) {
  // Some phones report microseconds.
  if (milliseconds >= (std::int64_t{1} << 48)) milliseconds /= 1000;
  return milliseconds / 1000;
}

std::wstring CUtilityFuncs::FormatDate(std::int64_t milliseconds, std::wstring* month,
                                       const std::wstring& default_text) {
  std::tm local{};
  // On failure month is left untouched, and only the return value carries the default text.
  if (!LocalDate(milliseconds, &local)) return default_text;
  if (month) *month = FormatLocalTime(local, L"%Y-%m");
  return FormatLocalTime(local, L"%Y-%m-%d");
}

// The time part uses dashes because Windows file names cannot hold a colon.
bool CUtilityFuncs::FormatFileNameTime(std::time_t time, std::wstring* text) {
  std::tm local{};
  if (!text || !plat::LocalTime(time, &local)) return false;
  *text = FormatLocalTime(local, L"%Y-%m-%d %H-%M-%S");
  return true;
}

std::uint64_t CUtilityFuncs::BKDRHash64(std::wstring_view text) {
  std::uint64_t hash = 0;
  // Hashing UTF-16 units keeps the value independent of the width of wchar_t; a character outside
  // the basic plane counts as two units. "ab" gives 97 * 131 + 98 = 12805.
  for (char16_t unit : plat::WideToUtf16(text)) hash = hash * 131 + unit;
  return hash;
}

std::uint64_t CUtilityFuncs::MakeAppTaskId(std::int64_t id, const std::wstring& name,
                                           const std::wstring& package_name, std::int64_t size) {
  // Id 7, name "A", package "b.c" and size 10 are hashed as "7Ab.c10"; another order of the pieces
  // would give other ids.
  return BKDRHash64(std::to_wstring(id) + name + package_name + std::to_wstring(size));
}
