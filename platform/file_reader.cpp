/*
 * Reads a regular file from front to back through a descriptor the object owns until Close, the
 * next Open or its destruction. Both forms of Read move the same position, so calls to them can be
 * mixed.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/code_page.h"
#include "platform/thread.h"

namespace plat {

FileReader::FileReader(std::wstring_view path) { Open(path); }

FileReader::~FileReader() { Close(); }

BOOL FileReader::Open(std::wstring_view path) {
  // Closing first means that after a failed Open the reader is closed, not still on the earlier
  // file.
  Close();
  const int fd = open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat info {};
  // A folder can be opened for reading too, so it is turned away here, as are pipes and devices.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  fd_ = fd;
  size_ = static_cast<UINT64>(info.st_size);
  return TRUE;
}

std::size_t FileReader::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  ssize_t count = 0;
  do {
    count = ::read(fd_, buffer, size);
  } while (count < 0 && errno == EINTR);
  // An error looks like the end of the file here; the other Read tells them apart.
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

BOOL FileReader::Read(void* buffer, DWORD size, DWORD* read) {
  *read = 0;
  if (fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *read = static_cast<DWORD>(n);
  return TRUE;
}

void FileReader::Close() {
  if (fd_ >= 0) close(fd_);
  // Without the reset, a second Close could close a descriptor number that has since been given to
  // another file.
  fd_ = -1;
  size_ = 0;
}

}  // namespace plat
