/*
 * Reads one file in order through a descriptor opened in the constructor and closed in the
 * destructor; after a failed open, fd_ stays negative and the methods return their failure values.
 */
#include "platform/file/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/code_page.h"

namespace plat {

FileReader::FileReader(std::wstring_view path)
    : fd_(open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC)) {}

FileReader::~FileReader() {
  if (fd_ >= 0) close(fd_);
}

INT64 FileReader::Size() const {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) return -1;
  return static_cast<INT64>(info.st_size);
}

std::size_t FileReader::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  ssize_t count = 0;
  // A signal can interrupt the read before a byte arrives; trying again keeps that from looking
  // like the end of the file.
  do {
    count = read(fd_, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace plat
