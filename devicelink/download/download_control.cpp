/*
 * Downloads one URL into one file and reports on it through a message-only window.
 * CreateDownloadWindow must come first, since Download returns false without a window; SetFile and
 * SetPartialFile decide beforehand whether bytes already on disk are kept. Download opens the body
 * and copies it on its caller's thread, posting messages that WndProc handles on the thread that
 * created the window, where the observer is called and progress notices are sent. write_lock_
 * guards the file and cancelled_, so a cancel from another thread takes effect between two blocks.
 */
#include "devicelink/download/download_control.h"

#include <Poco/Exception.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <vector>

#include "devicelink/download/download_file.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_download.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/window/posted_object.h"

namespace {

void RegisterDownloadClass() {
  static const bool registered = [] {
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = &CDownloadControl::WndProc;
    window_class.lpszClassName = kDownloadWndClass;
    // A class that already exists is accepted.
    plat::RegisterClass(&window_class);
    return true;
  }();
  (void)registered;
}

}  // namespace

// Reads the limit as bytes per second, a slash and seconds: "2048/10" gives 2048 and 10. Both
// values must be positive or the defaults stay, so "2048" alone, which leaves seconds at 0,
// changes nothing.
DownloadLimits DownloadLimitsFromEnvironment() {
  DownloadLimits limits;
  std::wstring value;
  if (plat::GetEnvironmentVariable(L"QUIL_DOWNLOAD_LOW_SPEED", &value) > 0) {
    wchar_t* rest = nullptr;
    const long long limit = std::wcstoll(value.c_str(), &rest, 10);
    const long seconds = rest && *rest == L'/' ? std::wcstol(rest + 1, nullptr, 10) : 0;
    if (limit > 0 && seconds > 0) {
      limits.low_speed_limit = limit;
      limits.low_speed_seconds = static_cast<int>(seconds);
    }
  }
  return limits;
}

CDownloadControl::CDownloadControl(const std::wstring& label, const std::wstring& url,
                                   const std::wstring& file_path, plat::HWND progress_window,
                                   std::int64_t expected_size, int base_percent,
                                   IDownloadObserver* observer, std::int64_t notice_id)
    : label_(label),
      url_(url),
      file_path_(file_path),
      progress_window_(progress_window),
      total_size_(expected_size),
      base_percent_(base_percent),
      observer_(observer),
      notice_id_(notice_id) {}

CDownloadControl::~CDownloadControl() = default;

int CDownloadControl::CreateDownloadWindow(const std::wstring& title) {
  RegisterDownloadClass();
  const plat::HWND window = plat::CreateWindowEx(0, kDownloadWndClass, title.c_str(), 0, 0, 0, 1, 1,
                                                 plat::HWND_MESSAGE, nullptr, nullptr, this);
  if (!window) return 0;
  window_.store(window);
  return 1;
}

void CDownloadControl::DestroyDownloadWindow() {
  const plat::HWND window = window_.exchange(nullptr);
  if (window) plat::DestroyWindow(window);
}

void CDownloadControl::Cancel() {
  std::lock_guard guard(write_lock_);
  cancelled_ = true;
}

// Cancelling and removing share one lock hold, so a running copy cannot write a block or open the
// file in between.
void CDownloadControl::DiscardFile() {
  std::lock_guard guard(write_lock_);
  cancelled_ = true;
  if (file_) file_->Remove();
}

void CDownloadControl::RequestStop() {
  stop_requested_.store(true);
  // A window has to be destroyed by the thread that created it, so the request is posted; the
  // default handling of WM_CLOSE then destroys it there.
  if (const plat::HWND window = window_.load()) plat::PostMessage(window, plat::WM_CLOSE, 0, 0);
}

void CDownloadControl::SetFile(std::shared_ptr<CDownloadFile> file) {
  std::lock_guard guard(write_lock_);
  if (file) file_path_ = file->Path();
  file_ = std::move(file);
}

bool CDownloadControl::FileLostItsName() const {
  std::lock_guard guard(write_lock_);
  return file_ && !file_->AtPath();
}

void CDownloadControl::SetPartialFile(PartialFile use) {
  partial_ = use;
  // A resumed copy counts from the kept length, so its progress already includes those bytes and
  // needs no base share on top.
  if (use != PartialFile::kDiscard) base_percent_ = 0;
}

// True means that a copy was attempted and WM_DOWNLOAD_COPY_END tells its result; false means that
// no copy began and no message was posted.
bool CDownloadControl::Download() {
  const plat::HWND window = window_.load();
  if (!window) return false;
  const std::string url = plat::WideToUtf8(url_);
  std::int64_t from = 0;
  if (partial_ == PartialFile::kResume) {
    {
      std::lock_guard guard(write_lock_);
      if (file_) from = std::max<std::int64_t>(file_->Length(), 0);
    }
    // A file as long as the whole body, or longer, is no start of it.
    const std::int64_t expected = total_size_.load();
    if (expected > 0 && from >= expected) from = 0;
  }
  CHttpDownload http;
  start_time_ = plat::GetTickCount();
  // OpenBody sets from to 0 on an exception, so only a refused range, which leaves from above 0,
  // gets the second request.
  if (!OpenBody(url, http, &from)) {
    // The range did not fit: the whole body, from a new request.
    if (from <= 0) return false;
    from = 0;
    CHttpDownload whole;
    if (!OpenBody(url, whole, &from)) return false;
    return Copy(window, whole, from);
  }
  return Copy(window, http, from);
}

bool CDownloadControl::Copy(plat::HWND window, CHttpDownload& http, std::int64_t from) {
  const std::int64_t length = http.ContentLength();
  // The answer to a range announces just the rest: from 400 with a length of 600 makes 1000. An
  // unknown length leaves the expected size in place.
  if (length > 0) total_size_.store(from + length);
  std::int64_t count = 0;
  const bool copied = CopyBody(window, http, from, &count);
  // Posted after the block messages, so it arrives behind them; wparam is 0 for success and lparam
  // is the count reached.
  plat::PostMessage(window, WM_DOWNLOAD_COPY_END, copied ? 0 : 1, static_cast<plat::LPARAM>(count));
  return true;
}

// from is both request and answer. True with from unchanged means the body continues there; true
// with 0 means a whole body, as when a 200 ignores the range. False with from above 0 is a refused
// range, false with 0 an exception.
bool CDownloadControl::OpenBody(const std::string& url, CHttpDownload& http, std::int64_t* from) {
  try {
    // A read that waits the whole low-speed window has stayed below any speed.
    http.Open(url, Poco::Timespan(limits_.low_speed_seconds, 0), *from);
  } catch (const Poco::Exception& error) {
    TraceLog("download url exception=[%s],error=[%s]", url.c_str(), error.displayText().c_str());
    *from = 0;
    return false;
  } catch (...) {
    *from = 0;
    return false;
  }
  if (*from <= 0) return true;
  if (http.Status() == 200) {
    TraceLog("download url range ignored, whole body=[%s]", url.c_str());
    *from = 0;
    return true;
  }
  // The rest must start where the file ends and belong to a body of the expected size.
  const std::int64_t expected = total_size_.load();
  const std::int64_t length = http.ContentLength();
  // Prefers the total the range itself names, else adds up from and length, else takes -1 for
  // unknown. With from 400, length 600 and a named total of 1000 the sum agrees, but an expected
  // size of 1200 would still refuse the range.
  const std::int64_t total = http.RangeTotal() > 0 ? http.RangeTotal() : (length >= 0 ? *from + length : -1);
  const bool fits = http.Status() == 206 && http.RangeFirst() == *from &&
                    (length < 0 || total < 0 || *from + length == total) &&
                    (expected <= 0 || total == expected);
  if (fits) return true;
  TraceLog("download url range refused=[%s],status=[%d],from=[%lld],total=[%lld]", url.c_str(), http.Status(),
           static_cast<long long>(*from), static_cast<long long>(total));
  return false;
}

// The block copy: WM_DOWNLOAD_SIZE once the transfer has begun and WM_DOWNLOAD_PROGRESS after
// each block written. A body cut short, one past the size limit, a transfer that stays below
// the low-speed limit for its window, a failed read or write, or a cancel end it as failed.
bool CDownloadControl::CopyBody(plat::HWND window, CHttpDownload& http, std::int64_t from, std::int64_t* count) {
  // This shared pointer keeps the file object alive for the whole copy, even if SetFile replaces
  // file_ meanwhile.
  const std::shared_ptr<CDownloadFile> file = PrepareFile(from);
  if (!file) return false;
  *count = from;
  plat::PostMessage(window, WM_DOWNLOAD_SIZE, 0, 0);
  const auto window_length = std::chrono::seconds(limits_.low_speed_seconds);
  const std::int64_t window_minimum = limits_.low_speed_limit * limits_.low_speed_seconds;
  auto window_start = std::chrono::steady_clock::now();
  std::int64_t window_bytes = 0;
  std::vector<char> block(kDownloadBlockSize);
  std::size_t filled = 0;
  try {
    for (;;) {
      const std::size_t got = http.Read(block.data() + filled, block.size() - filled);
      filled += got;
      window_bytes += static_cast<std::int64_t>(got);
      const auto now = std::chrono::steady_clock::now();
      if (now - window_start >= window_length) {
        if (window_bytes < window_minimum) {
          TraceLog("download url too slow=[%s]", plat::WideToUtf8(url_).c_str());
          return false;
        }
        window_start = now;
        window_bytes = 0;
      }
      // Short reads gather until the block is full; a read of 0 ends the body and lets the last
      // partial block through to be written.
      if (got != 0 && filled < block.size()) continue;
      if (filled > 0) {
        // Tested before the write, with resumed bytes included in the count, so the copy does not
        // take the file past max_bytes.
        if (*count + static_cast<std::int64_t>(filled) > limits_.max_bytes) return false;
        if (!WriteBlock(*file, block.data(), filled)) return false;
        *count += static_cast<std::int64_t>(filled);
        filled = 0;
        plat::PostMessage(window, WM_DOWNLOAD_PROGRESS, 0, static_cast<plat::LPARAM>(*count));
      }
      if (got == 0) return true;
    }
  } catch (const Poco::Exception& error) {
    TraceLog("download url exception=[%s],error=[%s]", plat::WideToUtf8(url_).c_str(),
             error.displayText().c_str());
  } catch (...) {
  }
  return false;
}

std::shared_ptr<CDownloadFile> CDownloadControl::PrepareFile(std::int64_t from) {
  std::lock_guard guard(write_lock_);
  if (cancelled_) return nullptr;
  if (!file_) {
    // Nothing to go on from: the body goes into the path, opened once, here.
    if (from > 0) return nullptr;
    file_ = CDownloadFile::Replace(file_path_);
    if (!file_) {
      TraceLog("download file not opened=[%s]", plat::WideToUtf8(file_path_).c_str());
      return nullptr;
    }
    return file_;
  }
  // A file already held is reused, so the fallback to the whole body goes on in the same file, cut
  // to 0, instead of opening the path again.
  return file_->CutTo(from) ? file_ : nullptr;
}

bool CDownloadControl::WriteBlock(CDownloadFile& file, const char* data, std::size_t size) {
  // Cancel takes the same lock, so once it has returned no further block is written.
  std::lock_guard guard(write_lock_);
  if (cancelled_) return false;
  return file.Write(data, size);
}

// The download fills the share that base_percent leaves. For 300 of 1000 bytes and a base of 40, p
// is 30, percent is 40 + 0.6 * 30 + 0.5 cut to 58, and shown_bytes becomes 580 to match. A total
// of 0 or less gives 0 percent with the plain byte count, and the clamp holds a count beyond the
// total at 100.
int CDownloadControl::ProgressPercent(std::int64_t done, std::int64_t total, int base_percent,
                                      std::int64_t* shown_bytes) {
  *shown_bytes = done;
  if (total <= 0) return 0;
  const std::int64_t p = done * 100 / total;
  std::int64_t percent = p;
  if (base_percent > 0) {
    const float b = static_cast<float>(base_percent);
    percent = static_cast<std::int64_t>(b + (1.0f - b / 100.0f) * static_cast<float>(p) + 0.5f);
  }
  percent = std::clamp<std::int64_t>(percent, 0, 100);
  if (base_percent > 0) {
    *shown_bytes = static_cast<std::int64_t>(static_cast<double>(percent * total) / 100.0);
  }
  return static_cast<int>(percent);
}

void CDownloadControl::OnSizeKnown() {
  if (observer_) observer_->OnDownloadSize(total_size_.load());
}

void CDownloadControl::OnProgress(std::int64_t done) {
  const std::int64_t total = total_size_.load();
  std::int64_t shown = 0;
  last_percent_ = ProgressPercent(done, total, base_percent_, &shown);
  if (observer_) observer_->OnDownloadProgress(last_percent_, shown, total);
  PostProgressNotice(kTaskDownloading, last_percent_);
}

void CDownloadControl::PostProgressNotice(int state, int percent) {
  if (!progress_window_) return;
  auto record = std::make_unique<AppTaskInfo>();
  record->Key = notice_id_;
  record->State = state;
  record->Size = total_size_.load();
  record->Progress = percent;
  plat::PostObject(progress_window_, kMsgDownloadProgressNotice, 0, std::move(record));
}

plat::LRESULT CDownloadControl::WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                                        plat::LPARAM lparam) {
  if (message == plat::WM_NCCREATE) {
    const auto* create = reinterpret_cast<const plat::CREATESTRUCT*>(lparam);
    auto* control = create ? static_cast<CDownloadControl*>(create->lpCreateParams) : nullptr;
    if (control) {
      plat::HWND none = nullptr;
      // Sets the handle during creation, before CreateWindowEx returns, and leaves one already
      // stored alone.
      control->window_.compare_exchange_strong(none, hwnd);
      plat::SetProp(hwnd, kDownloadControlProp, reinterpret_cast<plat::HANDLE>(control));
    }
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }
  auto* control = reinterpret_cast<CDownloadControl*>(plat::GetProp(hwnd, kDownloadControlProp));
  if (!control) return plat::DefWindowProc(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_DOWNLOAD_SIZE:
      control->OnSizeKnown();
      return 0;
    case WM_DOWNLOAD_PROGRESS:
      control->OnProgress(static_cast<std::int64_t>(lparam));
      return 0;
    case WM_DOWNLOAD_COPY_END:
      plat::PostMessage(hwnd, wparam == 0 ? WM_DOWNLOAD_DONE : WM_DOWNLOAD_FAILED, wparam, lparam);
      return 0;
    case plat::WM_NCDESTROY: {
      plat::RemoveProp(hwnd, kDownloadControlProp);
      plat::HWND self = hwnd;
      // Clears the handle only if it is still this window's, so the handle of a newer window
      // survives.
      control->window_.compare_exchange_strong(self, nullptr);
      break;
    }
    default:
      break;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}
