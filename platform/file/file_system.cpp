/*
 * Carries out Windows-shaped path calls with POSIX ones, turning wide paths into UTF-8 for the
 * system and failures into a last error. Attribute queries and folder listings share the helpers
 * that derive attributes and split sizes, so both describe an entry alike. A listing is a
 * snapshot: FindFirstFile reads, filters, sorts and describes the matches at once, FindNextFile
 * steps through that stored list, and FindClose frees it. Files that come or go afterwards do not
 * change a running listing.
 */
#include "platform/file/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/file/fd_io.h"
#include "platform/file/file_errors.h"
#include "platform/thread/thread.h"

namespace plat {

// The state behind an HFIND: the finished list and the index of the entry FindNextFile hands out
// next. FindFirstFile allocates it and the caller owns it until FindClose.
class FindHandle {
 public:
  std::vector<WIN32_FIND_DATA> entries;
  size_t next = 0;
};

namespace {

// Splits a 64-bit size into the two halves the Windows structures hold: 5 GiB (0x140000000) gives
// high 1 and low 0x40000000.
void SplitSize(std::uint64_t size, DWORD* high, DWORD* low) {
  *high = static_cast<DWORD>(size >> 32);
  *low = static_cast<DWORD>(size & 0xFFFFFFFF);
}

// The mode bits tell only whether it is a folder; read-only comes from asking the system whether
// this process may write the path, so the same file can differ between users.
DWORD AttributesOf(const std::string& path, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

}  // namespace

DWORD GetFileAttributes(std::wstring_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesEx(path, &data) ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesEx(std::wstring_view path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (path.empty() || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = WideToUtf8(path);
  struct stat info {};
  if (stat(native.c_str(), &info) != 0) return FailWithErrno();
  data->dwFileAttributes = AttributesOf(native, info);
  // The size stat gives for a folder is that of its own record on disk, so 0 is reported instead.
  SplitSize(S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size),
            &data->nFileSizeHigh, &data->nFileSizeLow);
  return TRUE;
}

BOOL CopyFile(std::wstring_view existing, std::wstring_view target, BOOL fail_if_exists) {
  const int in = open(WideToUtf8(existing).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailWithErrno();
  // O_EXCL makes the existence check and the creation one step; without it, O_TRUNC empties an
  // existing target so that no old tail remains after a shorter copy.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  const int out = open(WideToUtf8(target).c_str(), flags, 0666);
  if (out < 0) {
    // errno is kept before close, which may overwrite it.
    const int error = errno;
    close(in);
    SetLastError(FileErrorFromErrno(error));
    return FALSE;
  }
  char buffer[65536];
  bool copied = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    // An interrupted read has moved no data, so it is simply repeated; 0 is the end of the file,
    // and a negative count with another errno ends the copy as failed.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !WriteExactly(out, buffer, static_cast<size_t>(n))) {
      copied = false;
      break;
    }
  }
  const int error = errno;
  close(in);
  // close can report a write error that was held back until then, so its result counts towards
  // success.
  if (close(out) != 0) copied = false;
  if (!copied) {
    SetLastError(FileErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileEx(std::wstring_view existing, std::wstring_view target, DWORD flags) {
  const std::string from = WideToUtf8(existing);
  const std::string to = WideToUtf8(target);
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
    // One step that fails when the target exists, so a file that appears meanwhile is kept.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // EINVAL and ENOSYS mean the file system or kernel lacks RENAME_NOREPLACE, and only they lead
    // on to the fallback; other errors are final.
    if (errno != EINVAL && errno != ENOSYS) return FailWithErrno();
    // A file system without that kind of rename: the check and the rename apart.
    if (access(to.c_str(), F_OK) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) return FailWithErrno();
  return TRUE;
}

BOOL DeleteFile(std::wstring_view path) {
  if (unlink(WideToUtf8(path).c_str()) != 0) return FailWithErrno();
  return TRUE;
}

std::wstring GetFullPathName(std::wstring_view path) {
  // An absolute path is returned unchanged, and so is a relative one when the current folder
  // cannot be determined.
  if (path.empty() || path.front() == L'/') return std::wstring(path);
  // With a null buffer getcwd allocates the result itself, which is why it is freed below.
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return std::wstring(path);
  std::wstring full = Utf8ToWide(current);
  free(current);
  if (full.empty() || full.back() != L'/') full += L'/';
  return full + std::wstring(path);
}

HFIND FindFirstFile(std::wstring_view pattern, WIN32_FIND_DATA* data) {
  const std::string native = WideToUtf8(pattern);
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  const std::string name_pattern = slash == std::string::npos ? native : native.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FIND_HANDLE;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // FNM_PERIOD makes a leading dot match only a dot written in the pattern: "*" skips ".hidden",
    // while ".*" finds it.
    if (fnmatch(name_pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  auto find = std::make_unique<FindHandle>();
  for (const std::string& name : names) {
    WIN32_FIND_DATA entry;
    entry.cFileName = Utf8ToWide(name);
    // The path is built from the raw bytes of the name, not from cFileName, whose conversion may
    // have replaced bad bytes.
    const std::string path = (folder == "." && slash == std::string::npos ? "" : folder) + name;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      entry.dwFileAttributes = AttributesOf(path, info);
      SplitSize(S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size),
                &entry.nFileSizeHigh, &entry.nFileSizeLow);
    } else {
      entry.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;  // a dangling link
    }
    find->entries.push_back(std::move(entry));
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FIND_HANDLE;
  }
  if (data != nullptr) *data = find->entries.front();
  // Entry 0 has just been handed out, so FindNextFile continues with entry 1.
  find->next = 1;
  return find.release();
}

BOOL FindNextFile(HFIND find, WIN32_FIND_DATA* data) {
  if (find == INVALID_FIND_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  if (data != nullptr) *data = find->entries[find->next];
  ++find->next;
  return TRUE;
}

BOOL FindClose(HFIND find) {
  if (find == INVALID_FIND_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete find;
  return TRUE;
}

}  // namespace plat
