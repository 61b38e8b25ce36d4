// Reading a file piece by piece, for files that may be larger than memory (files sent to a
// phone). ReadFile on a CreateFile handle does the same in the Windows shape.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

class FileReader {
 public:
  // Opens path for reading; is_open tells whether that worked.
  explicit FileReader(std::wstring_view path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The size in bytes, -1 when unknown.
  INT64 Size() const;
  // The next piece, up to size bytes; 0 at the end of the file or on an error.
  std::size_t Read(void* buffer, std::size_t size);

 private:
  int fd_ = -1;
};

}  // namespace plat
