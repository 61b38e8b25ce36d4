/*
 * Streams a file to disk through a one-slot handoff between the caller and a writer thread, then
 * renames it. Open comes first, then rounds of TakeBuffer and Write, then Keep; the destructor
 * discards what was not kept. The slot, the spare buffer and the flags are shared under lock_, and
 * each change one side may wait for is announced on changed_. Ending the writer is final, so no
 * piece is accepted afterwards.
 */
#include "services/adb/export_file.h"

#include <algorithm>
#include <utility>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/thread/thread.h"

namespace {

// Names tried before a file is given up: temporary names, and free names for the real one.
constexpr int kTemporaryNamesMax = 1000;
constexpr int kFreeNamesMax = 10000;
// Writes of this size: larger ones make the system look for large runs of free memory for the
// file's cache, which costs a busy machine more than the copy itself.
constexpr plat::DWORD kWriteChunk = 64 * 1024;

}  // namespace

std::string NumberedFileName(const std::string& name, int n) {
  if (n == 0) return name;
  // The extension starts at the last dot, unless that dot starts the name.
  const size_t dot = name.rfind('.');
  // Only the last extension is split off: "a.tar.gz" with n = 2 gives "a.tar (2).gz".
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  return stem + " (" + std::to_string(n) + ")" + extension;
}

ExportFile::ExportFile(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

ExportFile::~ExportFile() { Discard(); }

bool ExportFile::Open() {
  // The temporary name does not come from the phone, so it fits whatever the phone's name is.
  for (int n = 0; n < kTemporaryNamesMax; ++n) {
    const std::string path = folder_ + ".quil-export-" + std::to_string(n) + ".part";
    // CREATE_NEW fails on an existing name, so finding a free name and claiming it are one step.
    file_ = plat::CreateFile(AnsiToWString(path), plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::CREATE_NEW);
    if (file_ != plat::INVALID_HANDLE_VALUE) {
      temp_path_ = path;
      writer_ = std::thread(&ExportFile::WriteLoop, this);
      return true;
    }
    file_ = nullptr;
    const plat::DWORD error = plat::GetLastError();
    // Only a taken name is worth another number; other errors would recur, so they end the search.
    if (error != static_cast<plat::DWORD>(plat::ERROR_FILE_EXISTS) &&
        error != static_cast<plat::DWORD>(plat::ERROR_ALREADY_EXISTS)) {
      return false;
    }
  }
  return false;
}

std::unique_ptr<char[]> ExportFile::TakeBuffer(plat::DWORD* capacity) {
  std::lock_guard lock(lock_);
  *capacity = spare_.capacity;
  spare_.capacity = 0;
  return std::move(spare_.buffer);
}

bool ExportFile::Write(std::unique_ptr<char[]> buffer, plat::DWORD capacity, plat::DWORD skip, plat::DWORD length) {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return waiting_.buffer == nullptr || failed_; });
  // Without a running writer nobody would empty the slot, so the piece is refused; its buffer is
  // freed on return.
  if (failed_ || !writer_.joinable()) return false;
  waiting_ = Piece{std::move(buffer), capacity, skip, length};
  changed_.notify_all();
  return true;
}

void ExportFile::WriteLoop() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return waiting_.buffer != nullptr || ending_; });
    // An empty slot here means ending_ is set; a piece still waiting is written first, even when
    // the end was already asked for.
    if (waiting_.buffer == nullptr) return;
    Piece piece = std::move(waiting_);
    waiting_ = Piece{};
    // Set before the lock is released, so Written cannot see an empty slot and take the piece in
    // hand for finished.
    writing_ = true;
    changed_.notify_all();
    lock.unlock();
    bool whole = true;
    for (plat::DWORD done = 0; done < piece.length && whole;) {
      // A piece of 150000 bytes goes out as 65536, 65536 and 18928; a short write counts as a
      // failure and stops the piece.
      const plat::DWORD size = std::min(piece.length - done, kWriteChunk);
      plat::DWORD written = 0;
      whole = plat::WriteFile(file_, piece.buffer.get() + piece.skip + done, size, &written) && written == size;
      done += size;
    }
    lock.lock();
    writing_ = false;
    failed_ = failed_ || !whole;
    // One spare is kept; if it has not been taken yet, this piece's buffer is freed at the end of
    // the round.
    if (spare_.buffer == nullptr) spare_ = std::move(piece);
    changed_.notify_all();
  }
}

bool ExportFile::Written() {
  {
    std::unique_lock lock(lock_);
    // The joinable test lets this return at once when no writer was started or it has already been
    // joined, so repeated calls do not hang.
    changed_.wait(lock, [this] { return (waiting_.buffer == nullptr && !writing_) || !writer_.joinable(); });
    ending_ = true;
    changed_.notify_all();
  }
  // Joined outside the lock, which the writer needs to wake up and see ending_. After the join
  // failed_ can be read without it.
  if (writer_.joinable()) writer_.join();
  return !failed_;
}

std::string ExportFile::Keep() {
  if (file_ == nullptr) return std::string();
  if (!Written()) {
    Discard();
    return std::string();
  }
  const bool closed = plat::CloseHandle(file_) != plat::FALSE;
  file_ = nullptr;
  // A failed close counts as a failed write; file_ is already null, so Discard does not close it
  // twice.
  if (!closed) {
    Discard();
    return std::string();
  }
  for (int n = 0; n < kFreeNamesMax; ++n) {
    const std::string path = folder_ + NumberedFileName(name_, n);
    // Without a replace flag the move fails on a taken name, and the next number is tried.
    if (plat::MoveFileEx(AnsiToWString(temp_path_), AnsiToWString(path), 0)) {
      // An empty temp_path_ tells the later Discard in the destructor that there is nothing to
      // delete.
      temp_path_.clear();
      return path;
    }
    if (plat::GetLastError() != static_cast<plat::DWORD>(plat::ERROR_ALREADY_EXISTS)) break;
  }
  TraceLog("ExportFile no free name for %s", name_.c_str());
  Discard();
  return std::string();
}

void ExportFile::Discard() {
  // The writer must be finished before its handle is closed and the file deleted.
  Written();
  if (file_ != nullptr) plat::CloseHandle(file_);
  file_ = nullptr;
  if (!temp_path_.empty()) plat::DeleteFile(AnsiToWString(temp_path_));
  temp_path_.clear();
}
