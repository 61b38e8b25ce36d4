#include "platform/tests/support/scoped_user_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

ScopedUserFolders::ScopedUserFolders() {
  for (const std::string& folder : {appdata(), home(), registry(), runtime()}) {
    std::filesystem::create_directories(folder);
  }
  Set("HOME", home());
  Set("QUIL_SYSFS_ROOT", sysfs());
  // What a root process writes for every account lands here, never in the machine's folders.
  Set("QUIL_SYSTEM_ROOT", system_root());
  Repoint();
  Set("QUIL_PROGRAM_DIR", std::nullopt);
}

void ScopedUserFolders::Repoint() {
  Set("QUIL_APPDATA", appdata());
  Set("QUIL_REGISTRY", registry());
  Set("QUIL_RUNTIME_DIR", runtime());
}

ScopedUserFolders::~ScopedUserFolders() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

std::string ScopedUserFolders::UseProgramFolder() {
  const std::string program = *this / "program";
  std::filesystem::create_directories(program);
  Set("QUIL_PROGRAM_DIR", program);
  return program;
}

void ScopedUserFolders::Set(const char* name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
