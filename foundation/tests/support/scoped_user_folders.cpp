/*
 * Gives a test its own folder tree and points the environment variables for data, home, sysfs,
 * registry and runtime into it. Set notes each old value before replacing it, and the destructor
 * plays those notes back and deletes the tree. The environment belongs to the whole process, so
 * these objects must end in reverse order of creation.
 */
#include "foundation/tests/support/scoped_user_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/code_page.h"

ScopedUserFolders::ScopedUserFolders() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quil-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::create_directories(home());
  Set("QUIL_APPDATA", appdata());
  Set("HOME", home());
  Set("QUIL_SYSFS_ROOT", sysfs());
  Set("QUIL_REGISTRY", *this / "registry");
  Set("QUIL_RUNTIME_DIR", *this / "runtime");
}

ScopedUserFolders::~ScopedUserFolders() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::wstring ScopedUserFolders::wide(const std::string& name) const {
  return plat::Utf8ToWide(*this / name);
}

void ScopedUserFolders::Set(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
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
