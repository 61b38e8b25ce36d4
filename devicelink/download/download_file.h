// The file a download writes, held by the descriptor that made or opened it: the bytes go into
// that file whatever happens to its name meanwhile, a link is never followed, and the name is
// removed only while it still names this file. Shared by whoever keeps the file (a task between
// its transfers) and the transfer writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/win_types.h"

class CDownloadFile {
 public:
  // Makes path as a new file; a file or link already there is left alone. Null when it could
  // not be made: the last error is ERROR_FILE_EXISTS when the name is taken.
  static std::shared_ptr<CDownloadFile> Claim(const std::wstring& path);
  // Opens path for a new body, emptying a file that is there; a link there is refused. Null
  // on failure.
  static std::shared_ptr<CDownloadFile> Replace(const std::wstring& path);

  ~CDownloadFile();
  CDownloadFile(const CDownloadFile&) = delete;
  CDownloadFile& operator=(const CDownloadFile&) = delete;

  const std::wstring& Path() const { return path_; }
  // True while the path still names this file (not a link to it, nor a file put in its place).
  bool AtPath() const;
  // The file's length, read through its descriptor; -1 when it cannot be read.
  std::int64_t Length() const;
  // Cuts the file to length bytes; the next write goes there.
  bool CutTo(std::int64_t length);
  // Writes every byte at the write position; false when not all were written.
  bool Write(const char* data, std::size_t size);
  // Removes the name when it still names this file; anything else there stays.
  void Remove();

 private:
  CDownloadFile(std::wstring path, plat::HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  static std::shared_ptr<CDownloadFile> Open(const std::wstring& path, plat::DWORD disposition);

  const std::wstring path_;
  const plat::HANDLE handle_;
};
