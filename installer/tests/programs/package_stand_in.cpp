// Stands in for the install package in setup tests. QUIL_TEST_PACKAGE_MODE says what it does:
//   "fail"     exits 1 at once
//   "hang"     makes its work folder with a partial file, then sleeps until it is ended
//   "install"  puts a Quillmate that writes $QUIL_TEST_MARKER into "<folder>/Dunmerra", exits 0
//   "broken-services"  as "install", records the install, and adds a QuilmServices that ends
//              at once (exit code 3)
// The folder is the "/D=<folder>" argument, else $QUIL_PROGRAM_FILES.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/utility/utility_funcs.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const char* mode_text = std::getenv("QUIL_TEST_PACKAGE_MODE");
  const std::string mode = mode_text ? mode_text : "fail";
  std::string folder = std::getenv("QUIL_PROGRAM_FILES") ? std::getenv("QUIL_PROGRAM_FILES") : "";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("/D=", 0) == 0) folder = arg.substr(3);
  }
  if (mode == "hang") {
    const fs::path work = fs::path(folder) / (".Dunmerra.install-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::ofstream(work / "Quillmate") << "partial";
    for (;;) pause();
  }
  if (mode != "install" && mode != "broken-services") return 1;
  const fs::path programs = fs::path(folder) / "Dunmerra";
  fs::create_directories(programs);
  const char* marker = std::getenv("QUIL_TEST_MARKER");
  std::ofstream(programs / "Quillmate") << "#!/bin/sh\necho started > '" << (marker ? marker : "/dev/null") << "'\n";
  fs::permissions(programs / "Quillmate", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  if (mode == "broken-services") {
    std::ofstream(programs / "QuilmServices") << "#!/bin/sh\nexit 3\n";
    // Runnable by the person a root install acts for.
    fs::permissions(programs / "QuilmServices", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read | fs::perms::others_exec);
    CUtilityFuncs::WriteProductRegString(L"InstallPath", programs.wstring());
  }
  return 0;
}
