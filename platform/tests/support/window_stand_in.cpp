/*
 * Runs a window on its own thread and records the WM_COPYDATA messages sent to it. The constructor
 * blocks until Run has created the window; from then on WndProc appends to the received list and
 * wakes WaitFor. One mutex guards that list and the ready and holding flags, and one condition
 * variable announces changes to them. The destructor releases held replies before it posts the
 * quit and joins.
 */
#include "platform/tests/support/window_stand_in.h"

#include <chrono>

#include "platform/thread/thread.h"
#include "platform/window/window.h"

WindowStandIn::WindowStandIn(const wchar_t* class_name, const wchar_t* title, Handler handler)
    : class_name_(class_name), title_(title), handler_(std::move(handler)) {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
}

WindowStandIn::~WindowStandIn() {
  // A WndProc blocked on held replies never returns to the message loop, so without this the quit
  // would go unread and the join would hang.
  ReleaseReplies();
  plat::PostThreadMessage(thread_id_, plat::WM_QUIT, 0, 0);
  thread_.join();
}

bool WindowStandIn::WaitFor(plat::DWORD code, std::string* bytes, int timeout_ms, std::size_t times) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    std::size_t seen = 0;
    for (const auto& [got, payload] : received_) {
      // Counting restarts at each wake over the whole list, so messages that came before the call
      // count too. With times 2, the second entry of this code supplies the payload.
      if (got == code && ++seen == times) {
        if (bytes != nullptr) *bytes = payload;
        return true;
      }
    }
    return false;
  });
}

std::vector<WindowStandIn::Message> WindowStandIn::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void WindowStandIn::ForgetReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

void WindowStandIn::HoldReplies() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void WindowStandIn::ReleaseReplies() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  changed_.notify_all();
}

plat::LRESULT WindowStandIn::WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                                     plat::LPARAM lparam) {
  auto* self = reinterpret_cast<WindowStandIn*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
  if (message != plat::WM_COPYDATA || lparam == 0 || self == nullptr) {
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }
  const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
  const auto code = static_cast<plat::DWORD>(data->dwData);
  const std::string bytes = data->lpData != nullptr && data->cbData > 0
                                ? std::string(static_cast<const char*>(data->lpData), data->cbData)
                                : std::string();
  {
    std::unique_lock lock(self->mutex_);
    self->received_.emplace_back(code, bytes);
    self->changed_.notify_all();
    // The wait gives up the mutex, so a test can see the message through WaitFor and then release
    // it.
    self->changed_.wait(lock, [self] { return !self->holding_; });
  }
  // Called after the lock is dropped, so a handler may itself use Received or ForgetReceived.
  return self->handler_ ? self->handler_(code, bytes) : 1;
}

void WindowStandIn::Run() {
  thread_id_ = plat::GetCurrentThreadId();
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &WindowStandIn::WndProc;
  window_class.lpszClassName = class_name_.c_str();
  plat::RegisterClass(&window_class);  // fails harmlessly when an earlier stand-in registered it
  const plat::HWND hwnd = plat::CreateWindowEx(0, class_name_.c_str(), title_.c_str(), 0, 0, 0, 0, 0, nullptr,
                                               nullptr, nullptr, nullptr);
  // WndProc finds its object through this pointer; messages that arrive during creation find null
  // and get the default handling.
  plat::SetWindowLongPtr(hwnd, plat::GWLP_USERDATA, reinterpret_cast<plat::LONG_PTR>(this));
  {
    // The constructor reads ready under the same mutex, so once it returns, the thread id and
    // window handle written earlier are visible to it.
    std::lock_guard lock(mutex_);
    hwnd_ = hwnd;
    ready_ = true;
  }
  changed_.notify_all();
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  plat::DestroyWindow(hwnd);
  plat::UnregisterClass(class_name_.c_str(), nullptr);
}
