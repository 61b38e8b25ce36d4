/*
 * Provides Windows file calls on top of POSIX descriptors. CreateFile turns access and disposition
 * into open flags and registers a FileObject, which owns the descriptor and closes it when
 * destroyed. The other calls get the descriptor back from the handle through Descriptor, which has
 * already set the last error when it returns -1, so they simply fail; errors of system calls go
 * through FailWithErrno instead.
 */
#include "platform/file/file_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/base/code_page.h"
#include "platform/file/fd_io.h"
#include "platform/file/file_errors.h"
#include "platform/base/kernel_object.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;

class FileObject : public KernelObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override { close(fd_); }
  bool TryAcquire() override { return false; }
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// The number returned carries no ownership: it is valid while the file object lives, so callers
// must not close it or keep it longer than the handle.
int Descriptor(HANDLE file) {
  const auto object = GetKernelObjectAs<FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return object->fd();
}

timespec ToTimespec(const FILETIME* time) {
  // UTIME_OMIT makes futimens leave that time as it is, so a null pointer means no change.
  if (time == nullptr) return timespec{0, UTIME_OMIT};
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
  // Ticks of 100 ns split into seconds and a rest: 15000000 ticks after 1970 give 1 second and
  // 500000000 ns.
  const std::int64_t since_1970 = static_cast<std::int64_t>(ticks - kEpochDifference);
  return timespec{static_cast<time_t>(since_1970 / 10000000),
                  static_cast<long>((since_1970 % 10000000) * 100)};
}

}  // namespace

FILETIME TimeToFileTime(std::time_t time) {
  // Second 1 of 1970 becomes 116444736010000000. Times before 1970 work too, as the unsigned sum
  // wraps back below kEpochDifference.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(time) * 10000000) + kEpochDifference;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

HANDLE CreateFile(std::wstring_view path, DWORD access, DWORD /*share*/, DWORD disposition, DWORD options) {
  int flags = O_CLOEXEC;
  // With this flag, a path whose last part is a symbolic link fails with ELOOP, reported as
  // ERROR_ACCESS_DENIED.
  if (options & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    // Access with neither read nor write also lands here, since open needs one of the modes.
    flags |= O_RDONLY;
  }
  switch (disposition) {
    // O_EXCL makes the existence check and the creation one step, so of two callers creating the
    // same file only one succeeds.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  const int fd = open(WideToUtf8(path).c_str(), flags, 0666);
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  return RegisterKernelObject(std::make_shared<FileObject>(fd));
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written) {
  // Cleared first, so that a failure reports 0 even when some of the bytes reached the file.
  if (written != nullptr) *written = 0;
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  if (!WriteExactly(fd, buffer, size)) return FailWithErrno();
  if (written != nullptr) *written = size;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, INT64* size) {
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  struct stat info {};
  if (fstat(fd, &info) != 0) return FailWithErrno();
  if (size != nullptr) *size = static_cast<INT64>(info.st_size);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  const int fd = Descriptor(file);
  if (fd < 0) return INVALID_SET_FILE_POINTER;
  off_t offset = distance;
  if (distance_high != nullptr) {
    // The low half is made unsigned before the halves are joined, or its sign would spread over
    // the high half. High 1 with low -1 gives 0x1FFFFFFFF. Without a high half, distance alone is
    // a signed offset.
    offset = static_cast<off_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distance_high)) << 32) |
                                static_cast<DWORD>(distance));
  }
  const off_t position = lseek(fd, offset, method == FILE_END ? SEEK_END : SEEK_SET);
  if (position < 0) {
    FailWithErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(position >> 32);
  return static_cast<DWORD>(position & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE file) {
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  // ftruncate wants a length, so the current position is asked for first. A position past the end
  // makes the file longer, filled with zeros.
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(fd, position) != 0) return FailWithErrno();
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation*/, const FILETIME* last_access,
                 const FILETIME* last_write) {
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  const timespec times[2] = {ToTimespec(last_access), ToTimespec(last_write)};
  if (futimens(fd, times) != 0) return FailWithErrno();
  return TRUE;
}

BOOL LockFileEx(HANDLE file, DWORD flags) {
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  int operation = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? LOCK_EX : LOCK_SH;
  if (flags & LOCKFILE_FAIL_IMMEDIATELY) operation |= LOCK_NB;
  // The lock belongs to the opened file, not the process, so two handles from separate CreateFile
  // calls exclude each other even within one process. A wait broken off by a signal starts again.
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return FailWithErrno();
  }
  return TRUE;
}

BOOL UnlockFileEx(HANDLE file) {
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  if (flock(fd, LOCK_UN) != 0) return FailWithErrno();
  return TRUE;
}

BOOL IsFileAtPath(HANDLE file, std::wstring_view path) {
  const int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  struct stat opened {};
  struct stat named {};
  // lstat looks at the name itself, so a symbolic link put at path does not pass for the file it
  // points to.
  if (fstat(fd, &opened) != 0 || lstat(WideToUtf8(path).c_str(), &named) != 0) return FailWithErrno();
  // Inode numbers are unique only within one file system, so the device must match as well.
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? TRUE : FALSE;
}

int FileDescriptor(HANDLE file) { return Descriptor(file); }

}  // namespace plat
