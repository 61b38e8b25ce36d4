/*
 * Chooses one runtime folder per user, creates it and then checks what is really there; a failure
 * at either step gives an empty string.
 */
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {
namespace {

// Creates each missing component of path with mode 0700.
bool MakeFolders(const std::string& path) {
  // For "/run/quil" this makes "/run" and then "/run/quil"; npos ends the loop once the whole path
  // has been tried.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string GetRuntimeDir() {
  std::string dir;
  if (const char* own = std::getenv("QUIL_RUNTIME_DIR"); own && *own) {
    dir = own;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/quil";
  } else {
    dir = "/tmp/quil-" + std::to_string(::getuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!MakeFolders(dir)) return {};
  struct stat info {};
  // EEXIST proves neither type nor owner, so both are checked here, and lstat keeps a link from
  // passing as its target.
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return {};
  }
  if ((info.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

}  // namespace plat
