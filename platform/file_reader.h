// A file read in pieces from its start (the PC side of a transfer to the phone).
#pragma once

#include <string_view>

#include "platform/win_types.h"

namespace plat {

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens an existing file for reading; FALSE with the last error set (a folder included).
  BOOL Open(std::wstring_view path);
  // The file's size when it was opened.
  UINT64 Size() const { return size_; }
  // Up to size bytes at the current position; *read is 0 at the end. FALSE on a read error.
  BOOL Read(void* buffer, DWORD size, DWORD* read);
  void Close();

 private:
  int fd_ = -1;
  UINT64 size_ = 0;
};

}  // namespace plat
