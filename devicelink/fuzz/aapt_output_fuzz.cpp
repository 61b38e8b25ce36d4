// Feeds arbitrary bytes as aapt's "d badging" text (its values come from the APK, a file from
// the web) to the badging parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devicelink/adb/apk_info.h"
#include "foundation/utility/utility_funcs.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The runner reads aapt's output as UTF-8.
  const std::wstring text = UTF8ToWString(std::string_view(reinterpret_cast<const char*>(data), size));
  BadgingResult result;
  ParseBadgingText(text, &result);
  // Every value is a piece of the text.
  for (const std::wstring* value : {&result.package_name, &result.version_name, &result.version_code, &result.label,
                                    &result.icon, &result.min_sdk, &result.target_sdk}) {
    Check(text.find(*value) != std::wstring::npos);
  }
  return 0;
}
