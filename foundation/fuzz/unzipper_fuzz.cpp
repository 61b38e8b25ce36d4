// Feeds arbitrary bytes to the zip extraction as an archive file; nothing may crash, leak or
// land outside the target folder (its parent is checked after each run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/fuzz/extraction_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ExtractionFuzzFolder folder("unzipper_fuzz", "input.zip");
  const std::string archive = folder.WriteInput(data, size);
  int count = 0;
  CUtilityFuncs::UnzipFile(plat::Utf8ToWide(archive), plat::Utf8ToWide(folder.Target()), &count);
  folder.CheckAndClear();
  return 0;
}
