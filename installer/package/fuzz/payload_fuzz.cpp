// Feeds arbitrary bytes to the install package's payload reader as the package file (a
// program with a zip archive appended); nothing may crash, leak, land outside the target
// folder, or be marked runnable outside it (the folder's parent is checked after each run).
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "installer/package/package_install.h"
#include "platform/base/code_page.h"
#include "platform/fuzz/extraction_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ExtractionFuzzFolder folder("payload_fuzz", "package");
  const std::string package = folder.WriteInput(data, size);
  std::filesystem::create_directories(folder.Target());
  ExtractPayload(plat::Utf8ToWide(package), plat::Utf8ToWide(folder.Target()));
  // The package file itself is never made runnable.
  struct stat info {};
  if (stat(package.c_str(), &info) == 0 && (info.st_mode & 0111) != 0) abort();
  folder.CheckAndClear();
  return 0;
}
