/*
 * Chooses the user's runtime folder, creates it and makes sure it is private. GetRuntimeDir picks
 * the path, makes the missing folders and hands the result to CheckPrivateFolder; files are
 * checked through an open descriptor instead. A refusal stores its reason in a per-thread string
 * and returns false. Success does not clear an older reason, so read it only after a failure.
 */
#include "platform/base/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

thread_local std::string t_refusal;

// Returns false so that a check can record its reason and fail in one expression.
bool Refuse(const std::string& path, const std::string& why) {
  SetRuntimeRefusal("runtime path " + path + " refused: " + why);
  return false;
}

// Creates each missing component of path with mode 0700.
bool MakeFolders(const std::string& path) {
  // The search starts at 1 so that the leading slash is not taken for a component: /run/user/5
  // yields /run, /run/user and /run/user/5.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Refuse(part, std::string("cannot be created (") + std::strerror(errno) + ")");
    }
    if (slash == std::string::npos) return true;
  }
}

// Owner and mode of what path or fd names; open to others is closed when it is ours.
bool CheckOwnerAndMode(const struct stat& info, const std::string& path, bool folder, int fd) {
  if (info.st_uid != ::getuid()) {
    return Refuse(path, "it belongs to user " + std::to_string(info.st_uid));
  }
  // Only the group and other bits count: 0755 leaves 0055 and is tightened to 0700, while 0500
  // passes unchanged.
  if ((info.st_mode & 0077) == 0) return true;
  const mode_t private_mode = folder ? 0700 : 0600;
  // With a descriptor the mode changes on the very file that fstat examined; folders come with fd
  // -1 and go by path.
  const int changed = fd >= 0 ? ::fchmod(fd, private_mode) : ::chmod(path.c_str(), private_mode);
  return changed == 0 || Refuse(path, "it is open to other users and cannot be made private");
}

}  // namespace

std::string GetRuntimeRefusal() { return t_refusal; }

void SetRuntimeRefusal(std::string reason) { t_refusal = std::move(reason); }

bool CheckPrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Refuse(path, std::string("cannot be created (") + std::strerror(errno) + ")");
  }
  struct stat info {};
  // lstat does not follow a final link, so a link is seen as one and refused even when it leads to
  // a proper folder.
  if (::lstat(path.c_str(), &info) != 0) return Refuse(path, std::strerror(errno));
  if (S_ISLNK(info.st_mode)) return Refuse(path, "it is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return Refuse(path, "it is not a folder");
  return CheckOwnerAndMode(info, path, true, -1);
}

bool CheckPrivateFile(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Refuse(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Refuse(path, "it is not a plain file");
  return CheckOwnerAndMode(info, path, false, fd);
}

std::string GetRuntimeDir() {
  std::string dir;
  // A variable that is set but empty counts as unset, and the next choice is tried.
  if (const char* own = std::getenv("QUIL_RUNTIME_DIR"); own && *own) {
    dir = own;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/quil";
  } else {
    dir = "/tmp/quil-" + std::to_string(::getuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!MakeFolders(dir) || !CheckPrivateFolder(dir)) return {};
  return dir;
}

std::string XdgRuntimeDirOfUser(unsigned uid) {
  const std::string folder = "/run/user/" + std::to_string(uid);
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid ? folder : std::string();
}

std::string RuntimeDirOfUser(unsigned uid) {
  const std::string xdg = XdgRuntimeDirOfUser(uid);
  return xdg.empty() ? "/tmp/quil-" + std::to_string(uid) : xdg + "/quil";
}

}  // namespace plat
