// One phone file on its way into a PC folder. It is written under a hidden temporary name of
// its own and takes its real name only when complete, and that name is always a free one: a
// file that is there is never replaced ("IMG_1 (1).jpg" beside the person's "IMG_1.jpg").
// Until then nothing under the real name is touched; an export that is not kept leaves nothing.
// A piece is written on the file's own writer thread while the next one is received, from the
// buffer it arrived in; written buffers come back for later pieces, so a file of a thousand
// pieces needs three buffers, not a thousand.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/win_types.h"

class ExportFile {
 public:
  // folder ends with '/'; name is a plain file name (no separators).
  ExportFile(std::string folder, std::string name);
  // Removes the temporary file unless the file was kept; ends the writer.
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Creates the temporary file and starts its writer; false when the folder takes none.
  bool Open();
  // A buffer for the next piece (of *capacity bytes), or null (*capacity 0) when none is free.
  std::unique_ptr<char[]> TakeBuffer(plat::DWORD* capacity);
  // Hands length bytes of buffer (of capacity bytes) from skip on to the writer, after the piece
  // before; waits only while an earlier piece still waits. False when a piece before could not
  // be written.
  bool Write(std::unique_ptr<char[]> buffer, plat::DWORD capacity, plat::DWORD skip, plat::DWORD length);
  // Once every piece is written, closes the file and gives it the first free name; the path
  // it now has, empty on failure (the temporary file is then removed).
  std::string Keep();

 private:
  struct Piece {
    std::unique_ptr<char[]> buffer;
    plat::DWORD capacity = 0;
    plat::DWORD skip = 0;
    plat::DWORD length = 0;
  };

  void WriteLoop();
  // Waits until every piece is written and ends the writer; whether every piece was.
  bool Written();
  void Discard();

  std::string folder_;
  std::string name_;
  std::string temp_path_;
  plat::HANDLE file_ = nullptr;

  std::mutex lock_;
  std::condition_variable changed_;
  Piece waiting_;   // the next piece to write (no buffer: none)
  Piece spare_;     // a written piece's buffer, for the next piece to come in
  bool writing_ = false;
  bool failed_ = false;
  bool ending_ = false;
  std::thread writer_;
};

// The n-th name tried for a file: the name itself for 0, else "stem (n).ext" ("IMG_1 (2).jpg",
// "notes (1)", ".profile (1)").
std::string NumberedFileName(const std::string& name, int n);
