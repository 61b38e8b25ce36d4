/*
 * Maps object names to files under the runtime folder and uses flock, not the file's existence, to
 * tell whether an object is alive. A caller passes the path from ObjectFilePath to HoldObjectFile,
 * which takes the folder lock, opens the file through OpenObjectFile and tests whether anyone
 * holds it. The shared lock lasts as long as the descriptor in the returned HeldObjectFile, so an
 * object ends when its last holder closes or dies. A refused folder travels as an empty path and
 * comes out as ERROR_ACCESS_DENIED.
 */
#include "platform/named/named_object_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file/locked_file.h"
#include "platform/named/named_object.h"
#include "platform/base/runtime_dir.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

bool Flock(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// obj/ is checked like the runtime folder: another user who made it while the runtime
// folder was open could otherwise hold, read or forge every object.
std::string ObjectFolder() {
  const std::string runtime = GetRuntimeDir();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "/obj";
  return CheckPrivateFolder(folder) ? folder : std::string();
}

}  // namespace

HeldObjectFile::~HeldObjectFile() {
  if (fd_ >= 0) close(fd_);
}

HeldObjectFile& HeldObjectFile::operator=(HeldObjectFile&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor also gives up this handle's hold on the old object.
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::string NamedObjectStem(std::wstring_view name) {
  for (std::wstring_view prefix : {L"Global\\", L"Global/"}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  std::string stem;
  for (wchar_t c : name) {
    // A slash becomes '_', so the name stays one path component: "Global\My App/1" gives
    // "My_App_1".
    const bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                       c == L'.' || c == L'_' || c == L'-';
    stem += plain ? static_cast<char>(c) : '_';
  }
  return stem;
}

std::string ObjectFilePath(std::wstring_view name, std::string_view suffix) {
  const std::string folder = ObjectFolder();
  if (folder.empty()) return {};
  return folder + "/" + NamedObjectStem(name) + std::string(suffix);
}

int OpenObjectFile(const std::string& path, bool create) {
  if (path.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);  // the folder was refused
    return -1;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    // Saved first, because the calls below may change errno.
    const int error = errno;
    if (error == ENOENT) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return -1;
    }
    SetRuntimeRefusal("runtime path " + path + " refused: " +
                      (error == ELOOP ? std::string("it is a symbolic link")
                                      : "it cannot be opened (" + std::string(std::strerror(error)) + ")"));
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (!CheckPrivateFile(fd, path)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

HeldObjectFile HoldObjectFile(const std::string& path, bool create,
                              const std::function<bool(int fd)>& initialise) {
  if (path.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);  // the folder was refused
    return {};
  }
  // Creators and openers take turns on the folder, so "nobody holds it" and the shared lock
  // that follows cannot be split by another process's check.
  FolderLock guard(path.substr(0, path.rfind('/')));
  if (!guard.locked()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  HeldObjectFile file(OpenObjectFile(path, create));
  if (!file.valid()) return {};
  // The exclusive lock is granted without waiting when no other open descriptor has a lock on the
  // file, which marks the object as new.
  const bool unheld = Flock(file.fd(), LOCK_EX | LOCK_NB);
  if (unheld && !create) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  // Runs under the exclusive lock; on failure the file closes on return and the lock goes with it.
  if (unheld && !initialise(file.fd())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  // Turns a creator's exclusive lock into a shared one, or joins the existing holders.
  if (!Flock(file.fd(), LOCK_SH)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  // An opener with create false gets ERROR_ALREADY_EXISTS on success, since an unheld file has
  // already been turned away.
  SetLastError(unheld ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return file;
}

}  // namespace plat
