// A file read in pieces from its start, for files that may be larger than memory (crash dumps,
// the PC side of a transfer to the phone).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win_types.h"

namespace plat {

class FileReader {
 public:
  FileReader() = default;
  // Opens path for reading; is_open tells whether that worked.
  explicit FileReader(std::wstring_view path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens an existing file for reading; FALSE with the last error set (a folder included).
  BOOL Open(std::wstring_view path);
  bool is_open() const { return fd_ >= 0; }
  // The file's size when it was opened, -1 when no file is open.
  INT64 Size() const { return fd_ >= 0 ? static_cast<INT64>(size_) : -1; }
  // The next piece, up to size bytes; 0 at the end of the file or on an error.
  std::size_t Read(void* buffer, std::size_t size);
  // Up to size bytes at the current position; *read is 0 at the end. FALSE on a read error.
  BOOL Read(void* buffer, DWORD size, DWORD* read);
  void Close();

 private:
  int fd_ = -1;
  UINT64 size_ = 0;
};

}  // namespace plat
