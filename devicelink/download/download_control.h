// One transfer of a URL into a file: its hidden message-only window (class
// "QuilDownloadWndClass", titled with the transfer's name, by default its URL, so FindWindow
// tells that the URL is being fetched and WM_CLOSE to it cancels), the worker's copy, and the
// reports its window procedure sends. The file is written only through the descriptor that
// made or opened it (CDownloadFile): a link at its name is never followed.
//
// Ownership: the calling thread and the worker each hold a shared_ptr, so the control outlives
// whichever of them ends last. After Cancel the worker writes nothing more to the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window/window.h"

class CDownloadFile;
class CHttpDownload;

inline constexpr wchar_t kDownloadWndClass[] = L"QuilDownloadWndClass";
inline constexpr wchar_t kDownloadControlProp[] = L"THISDownloadControl";

// Messages between the worker, the window and the waiting loop.
inline constexpr plat::UINT WM_DOWNLOAD_SIZE = plat::WM_USER + 1;      // total size known
inline constexpr plat::UINT WM_DOWNLOAD_PROGRESS = plat::WM_USER + 2;  // lParam: bytes so far
inline constexpr plat::UINT WM_DOWNLOAD_COPY_END = plat::WM_USER + 3;  // wParam 0: complete
inline constexpr plat::UINT WM_DOWNLOAD_DONE = plat::WM_USER + 4;      // lParam: bytes
inline constexpr plat::UINT WM_DOWNLOAD_FAILED = plat::WM_USER + 5;

inline constexpr std::size_t kDownloadBlockSize = 204800;

// Bounds of one transfer: it fails when its average speed stays below low_speed_limit bytes
// a second for low_speed_seconds (a read that waits that long ends it too), or when its body
// grows past max_bytes.
struct DownloadLimits {
  std::int64_t low_speed_limit = 512;
  int low_speed_seconds = 30;
  std::int64_t max_bytes = std::int64_t{4} << 30;
};

// The limits above; QUIL_DOWNLOAD_LOW_SPEED ("<bytes a second>/<seconds>") replaces the speed
// limit and its window (tests).
DownloadLimits DownloadLimitsFromEnvironment();

// What a transfer tells whoever bound it to a record of their own (the task queue): the total
// size once the transfer has begun, and each progress step. Called on the thread that waits
// for the transfer.
class IDownloadObserver {
 public:
  virtual ~IDownloadObserver() = default;
  virtual void OnDownloadSize(std::int64_t total) = 0;
  virtual void OnDownloadProgress(int percent, std::int64_t shown_bytes, std::int64_t total) = 0;
};

class CDownloadControl {
 public:
  // observer may be null (nobody to tell); progress_window may be null (no progress notices;
  // notice_id is the id they carry). expected_size <= 0 means unknown.
  CDownloadControl(const std::wstring& label, const std::wstring& url, const std::wstring& file_path,
                   plat::HWND progress_window, std::int64_t expected_size, int base_percent = 0,
                   IDownloadObserver* observer = nullptr, std::int64_t notice_id = 0);
  virtual ~CDownloadControl();
  CDownloadControl(const CDownloadControl&) = delete;
  CDownloadControl& operator=(const CDownloadControl&) = delete;

  // Registers the class (once per process) and creates the window with this title; 1 on
  // success, 0 on failure. Call on the thread that will wait for the transfer.
  int CreateDownloadWindow(const std::wstring& title);
  void DestroyDownloadWindow();

  // The worker's transfer: opens the URL (http or https), empties the file and copies in
  // blocks within the limits, telling the window. A kResume transfer whose file holds the
  // start of the body asks only for the rest (a Range request) and appends it; when the
  // server sends the whole body instead, or its range does not fit the file or the expected
  // size, the file is fetched anew. False when the URL could not be opened (no copy end
  // message then).
  bool Download();
  // From the waiting thread: no write to the file after this returns.
  void Cancel();
  // Cancel, then removes the file's name while it still names the transfer's file (a failed,
  // cancelled or wrong download leaves nothing behind).
  void DiscardFile();
  // Asks the transfer to stop (WM_CLOSE to its window, now or as soon as it has one).
  void RequestStop();
  bool StopRequested() const { return stop_requested_.load(); }

  // The file to write, made by the caller (a task's own file, kept between its transfers);
  // without one the transfer opens its path when the body arrives, emptying a file there.
  void SetFile(std::shared_ptr<CDownloadFile> file);
  // True when the transfer's file is no longer at its path (a link or another file was put in
  // its place): what was written cannot be reached by its name.
  bool FileLostItsName() const;
  // The name the transfer is known by (its window's title, what the manager finds it by):
  // empty for its URL, when one download of a URL runs at a time.
  void SetTransferName(const std::wstring& name) { name_ = name; }
  const std::wstring& TransferName() const { return name_; }

  plat::HWND Window() const { return window_.load(); }
  const std::wstring& Url() const { return url_; }
  const std::wstring& FilePath() const { return file_path_; }
  const std::wstring& Label() const { return label_; }
  std::int64_t TotalSize() const { return total_size_.load(); }
  void SetLimits(const DownloadLimits& limits) { limits_ = limits; }
  // What a transfer does with its file's bytes: kDiscard truncates the file and deletes it when
  // stopped (the default); kKeep truncates it and keeps what it wrote when stopped; kResume
  // goes on from what an earlier, stopped transfer left and keeps it when stopped. Kept files
  // count in the percent (no base percent).
  enum class PartialFile { kDiscard, kKeep, kResume };
  void SetPartialFile(PartialFile use);
  bool KeepsPartialFile() const { return partial_ != PartialFile::kDiscard; }

  // Window procedure of the class; the control is the window's "THISDownloadControl".
  static plat::LRESULT WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                               plat::LPARAM lparam);

  // Percent and shown bytes of a progress step: p = done * 100 / total; with a base percent
  // b > 0, P = b + (1 - b/100) * p, rounded; clamped to 0..100. No total: 0.
  static int ProgressPercent(std::int64_t done, std::int64_t total, int base_percent,
                             std::int64_t* shown_bytes);

 private:
  friend class CDownloadManager;

  // Opens the URL, asking for the bytes from *from on when *from > 0; *from becomes 0 when the
  // answer is the whole body. False when no usable answer came.
  bool OpenBody(const std::string& url, CHttpDownload& http, std::int64_t* from);
  // The copy of an opened body and its end message; true.
  bool Copy(plat::HWND window, CHttpDownload& http, std::int64_t from);
  // Copies the body into the file after its first `from` bytes (0: the file is truncated);
  // false when it failed, was cut or passed a limit. *count ends as the file's length.
  bool CopyBody(plat::HWND window, CHttpDownload& http, std::int64_t from, std::int64_t* count);
  // The file the copy writes, from `from` on (0: emptied); null when it cannot be had.
  std::shared_ptr<CDownloadFile> PrepareFile(std::int64_t from);
  bool WriteBlock(CDownloadFile& file, const char* data, std::size_t size);
  void OnProgress(std::int64_t done);
  void OnSizeKnown();
  void PostProgressNotice(int state, int percent);

  std::atomic<plat::HWND> window_{nullptr};
  std::atomic<bool> stop_requested_{false};
  std::wstring label_;
  std::wstring url_;
  std::wstring name_;
  std::wstring file_path_;
  plat::HWND progress_window_;
  std::atomic<std::int64_t> total_size_;
  plat::DWORD start_time_ = 0;
  int base_percent_;
  PartialFile partial_ = PartialFile::kDiscard;
  int last_percent_ = 0;
  IDownloadObserver* observer_;
  std::int64_t notice_id_;
  DownloadLimits limits_ = DownloadLimitsFromEnvironment();

  // Guards the file and its writes against Cancel.
  mutable std::mutex write_lock_;
  bool cancelled_ = false;
  std::shared_ptr<CDownloadFile> file_;
};
