/*
 * Gives processes that share files a lock for each folder, a bounded whole-file read and a
 * replacement by rename. A writer holds a FolderLock from its read to its ReplaceFile, because
 * neither function takes the lock itself.
 */
#include "platform/file/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file/fd_io.h"

namespace plat {

// A failed open or flock leaves fd_ at -1, so the caller has to ask locked() before it relies on
// the lock.
FolderLock::FolderLock(const std::string& folder) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t max_size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // The size is checked before the append, so a file of exactly max_size bytes passes and one
    // byte more fails. Reading goes on to the end because /proc files report a size of 0.
    if (n > 0 && content.size() + static_cast<size_t>(n) <= max_size) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (n > 0 || errno != EINTR) {
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return content;
}

bool ReplaceFile(const std::string& path, const std::string& content, bool durable) {
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  // The name is this process's own: one an earlier run of the same id left goes; a link there is
  // never written through.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The flush comes before the rename, else a power cut could leave the new name on incomplete
  // content.
  const bool written = WriteExactly(fd, content.data(), content.size()) && (!durable || fsync(fd) == 0);
  if (close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace plat
