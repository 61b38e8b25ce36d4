// Files that several processes read and rewrite (registry hives, INI files): whole-file reads,
// atomic replacement, and an advisory lock that serialises read-modify-write cycles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// Holds an exclusive flock on a folder for its lifetime (blocks until it is had). Writers of
// the files in one folder take it around each read-modify-write cycle.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The whole content of a file (sysfs and /proc files included); nullopt when it does not
// exist, cannot be read, or holds more than max_size bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t max_size = SIZE_MAX);

// Writes a temp file beside path, flushes it (durable: to the disk) and renames it over path,
// so readers see the old or the new content, never a part.
bool ReplaceFile(const std::string& path, const std::string& content, bool durable = true);

}  // namespace plat
