// Feeds arbitrary bytes to the install package's payload reader as the package file (a
// program with a zip archive appended); nothing may crash, leak, land outside the target
// folder, or be marked runnable outside it (the folder's parent is checked after each run).
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/package/package_install.h"
#include "platform/base/code_page.h"

namespace {

std::string g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/payload_fuzz_XXXXXX";
  if (mkdtemp(folder) != nullptr) g_folder = folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string package = g_folder + "/package";
  const std::string target = g_folder + "/out";
  std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fs::create_directories(target);
  ExtractPayload(plat::Utf8ToWide(package), plat::Utf8ToWide(target));
  for (const auto& entry : fs::directory_iterator(g_folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "package" && name != "out") abort();
  }
  // The package file itself is never made runnable.
  struct stat info {};
  if (stat(package.c_str(), &info) == 0 && (info.st_mode & 0111) != 0) abort();
  std::error_code error;
  fs::remove_all(target, error);
  return 0;
}
