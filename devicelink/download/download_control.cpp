#include "devicelink/download/download_control.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <algorithm>
#include <vector>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_utils.h"
#include "platform/file/file_handle.h"

namespace {

constexpr int kMaxRedirects = 5;
// A stalled server ends the transfer after this long without data.
constexpr int kReceiveTimeoutSeconds = 60;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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

void AddText(CTaggedMsgBuilder& builder, std::uint32_t tag, const std::string& text) {
  builder.AddField(tag, static_cast<std::uint32_t>(text.size()), text.data());
}

}  // namespace

CDownloadControl::CDownloadControl(const std::wstring& label, const std::wstring& url,
                                   const std::wstring& file_path, plat::HWND progress_window,
                                   AppTaskInfo* task, std::int64_t expected_size, int base_percent,
                                   IAppTaskCommandSink* task_sink)
    : label_(label),
      url_(url),
      file_path_(file_path),
      progress_window_(progress_window),
      task_(task),
      total_size_(expected_size),
      base_percent_(base_percent),
      task_sink_(task_sink) {}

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

bool CDownloadControl::Download() {
  const plat::HWND window = window_.load();
  if (!window) return false;
  const std::string path = WStringToAnsi(file_path_);
  const std::string url = WStringToUTF8(url_);
  try {
    Poco::URI uri(EncodeUrlBytes(url));
    start_time_ = plat::GetTickCount();
    for (int redirects = 0;; ++redirects) {
      auto session = OpenHttpSession(uri);
      if (!session || uri.getHost().empty()) {
        throw Poco::InvalidArgumentException("only http and https are fetched");
      }
      session->setTimeout(Poco::Timespan(kReceiveTimeoutSeconds, 0));
      const std::string target = uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery();
      Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                     Poco::Net::HTTPMessage::HTTP_1_1);
      session->sendRequest(request);
      Poco::Net::HTTPResponse response;
      std::istream& input = session->receiveResponse(response);
      const int status = response.getStatus();
      if (IsRedirect(status) && response.has("Location") && redirects < kMaxRedirects) {
        uri.resolve(response.get("Location"));
        continue;
      }
      if (status != Poco::Net::HTTPResponse::HTTP_OK) {
        throw Poco::Net::HTTPException("HTTP status " + std::to_string(status));
      }
      const std::int64_t length = response.hasContentLength() ? response.getContentLength64() : -1;
      if (length > 0) total_size_.store(length);
      CopyToFile(window, input, length);
      return true;
    }
  } catch (const Poco::Exception& error) {
    TraceLog("download url exception=[%s],error=[%s]", url.c_str(), error.displayText().c_str());
    return false;
  } catch (...) {
    return false;
  }
}

// The block copy: WM_DOWNLOAD_SIZE once the transfer has begun, WM_DOWNLOAD_PROGRESS after each
// block written, and exactly one WM_DOWNLOAD_COPY_END. A body shorter (or longer) than its
// Content-Length, a failed read or write, or a cancel end it as failed.
std::int64_t CDownloadControl::CopyToFile(plat::HWND window, std::istream& input,
                                          std::int64_t content_length) {
  plat::HANDLE file = plat::INVALID_HANDLE_VALUE;
  {
    std::lock_guard guard(write_lock_);
    if (!cancelled_) {
      file = plat::CreateFile(file_path_, plat::GENERIC_WRITE, plat::FILE_SHARE_READ, plat::CREATE_ALWAYS);
    }
  }
  bool failed = file == plat::INVALID_HANDLE_VALUE;
  plat::PostMessage(window, WM_DOWNLOAD_SIZE, 0, 0);
  std::vector<char> block(kDownloadBlockSize);
  std::int64_t count = 0;
  while (!failed) {
    input.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(input.gcount());
    if (got > 0) {
      if (!WriteBlock(file, block.data(), got)) {
        failed = true;
        break;
      }
      count += static_cast<std::int64_t>(got);
      plat::PostMessage(window, WM_DOWNLOAD_PROGRESS, 0, static_cast<plat::LPARAM>(count));
    }
    if (!input) break;
  }
  if (file != plat::INVALID_HANDLE_VALUE) plat::CloseHandle(file);
  if (input.bad() || (content_length >= 0 && count != content_length)) failed = true;
  plat::PostMessage(window, WM_DOWNLOAD_COPY_END, failed ? 1 : 0, static_cast<plat::LPARAM>(count));
  return count;
}

bool CDownloadControl::WriteBlock(plat::HANDLE file, const char* data, std::size_t size) {
  std::lock_guard guard(write_lock_);
  if (cancelled_) return false;
  plat::DWORD written = 0;
  return plat::WriteFile(file, data, static_cast<plat::DWORD>(size), &written) != plat::FALSE;
}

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
  if (!task_ || !task_sink_) return;
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdDownloadStarted);
  AddText(builder, kTagAppId, Int64ToString(task_->Key));
  AddText(builder, kTagSize, Int64ToString(total_size_.load()));
  task_sink_->HandleCommand(kMsgUpdateTaskSize, builder.Data(), builder.Size());
}

void CDownloadControl::OnProgress(std::int64_t done) {
  const std::int64_t total = total_size_.load();
  std::int64_t shown = 0;
  last_percent_ = ProgressPercent(done, total, base_percent_, &shown);
  if (task_) {
    task_->Progress = last_percent_;
    CTaggedMsgBuilder builder;
    builder.Begin(kCmdDownloadProgress);
    AddText(builder, kTagAppId, Int64ToString(task_->Key));
    AddText(builder, kTagPercent, IntToString(last_percent_));
    AddText(builder, kTagSize, WStringToAnsi(FormatSizeProgress(total, shown)));
    CWorkerWndChannel::GetInstance()->SendCopyDataToUI(builder.Size(), kMsgDownloadProgress,
                                                       builder.Data());
  }
  PostProgressNotice(kTaskDownloading, last_percent_);
}

void CDownloadControl::PostProgressNotice(int state, int percent) {
  if (!progress_window_) return;
  auto* record = new AppTaskInfo;
  record->Key = task_ ? task_->Key : 0;
  record->State = state;
  record->Size = total_size_.load();
  record->Progress = percent;
  if (!plat::PostMessage(progress_window_, kMsgDownloadProgressNotice, 0,
                         reinterpret_cast<plat::LPARAM>(record))) {
    delete record;
  }
}

plat::LRESULT CDownloadControl::WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                                        plat::LPARAM lparam) {
  if (message == plat::WM_NCCREATE) {
    const auto* create = reinterpret_cast<const plat::CREATESTRUCT*>(lparam);
    auto* control = create ? static_cast<CDownloadControl*>(create->lpCreateParams) : nullptr;
    if (control) {
      plat::HWND none = nullptr;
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
      control->window_.compare_exchange_strong(self, nullptr);
      break;
    }
    default:
      break;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}
