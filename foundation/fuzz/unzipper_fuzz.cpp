// Feeds arbitrary bytes to the zip extraction as an archive file; nothing may crash, leak or
// land outside the target folder (its parent is checked after each run).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

std::string g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/unzipper_fuzz_XXXXXX";
  if (mkdtemp(folder) != nullptr) g_folder = folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string archive = g_folder + "/input.zip";
  const std::string target = g_folder + "/out";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  int count = 0;
  CUtilityFuncs::UnzipFile(plat::Utf8ToWide(archive), plat::Utf8ToWide(target), &count);
  for (const auto& entry : fs::directory_iterator(g_folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "input.zip" && name != "out") abort();
  }
  std::error_code error;
  fs::remove_all(target, error);
  return 0;
}
