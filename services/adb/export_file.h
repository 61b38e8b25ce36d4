// One phone file on its way into a PC folder. It is written under a hidden temporary name of
// its own and takes its real name only when complete, and that name is always a free one: a
// file that is there is never replaced ("IMG_1 (1).jpg" beside the person's "IMG_1.jpg").
// Until then nothing under the real name is touched; an export that is not kept leaves nothing.
// A piece is written while the next one is received: each write runs on a thread of its own,
// one at a time, with the buffer the piece arrived in.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "platform/base/win_types.h"

class ExportFile {
 public:
  // folder ends with '/'; name is a plain file name (no separators).
  ExportFile(std::string folder, std::string name);
  // Removes the temporary file unless the file was kept.
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Creates the temporary file; false when the folder takes none.
  bool Open();
  // Starts writing length bytes of buffer from skip on, after the piece before; false when a
  // piece before could not be written.
  bool Write(std::unique_ptr<char[]> buffer, plat::DWORD skip, plat::DWORD length);
  // Once every piece is written, closes the file and gives it the first free name; the path
  // it now has, empty on failure (the temporary file is then removed).
  std::string Keep();

 private:
  // Waits for the piece being written; whether every piece so far was.
  bool Written();
  void Discard();

  std::string folder_;
  std::string name_;
  std::string temp_path_;
  plat::HANDLE file_ = nullptr;
  std::future<bool> writing_;
};

// The n-th name tried for a file: the name itself for 0, else "stem (n).ext" ("IMG_1 (2).jpg",
// "notes (1)", ".profile (1)").
std::string NumberedFileName(const std::string& name, int n);
