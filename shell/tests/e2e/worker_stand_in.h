// The services program's worker window, stood in for by the test process: records what the
// GUI sends it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

// Records what reaches a worker window of this process (the services program's stand-in).
class WorkerStandIn {
 public:
  WorkerStandIn() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~WorkerStandIn() {
    plat::PostThreadMessage(thread_id_, plat::WM_QUIT, 0, 0);
    thread_.join();
  }
  // Waits for the times-th message of the code; its payload.
  bool WaitFor(plat::DWORD code, std::vector<unsigned char>* payload, int timeout_ms, size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      size_t seen = 0;
      for (const auto& [got, bytes] : received_) {
        if (got == code && ++seen == times) {
          if (payload) *payload = bytes;
          return true;
        }
      }
      return false;
    });
  }

 private:
  static plat::LRESULT Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
    if (message == plat::WM_COPYDATA && lparam) {
      const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
      auto* self = reinterpret_cast<WorkerStandIn*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
      const auto* bytes = static_cast<const unsigned char*>(data->lpData);
      {
        std::lock_guard lock(self->mutex_);
        self->received_.emplace_back(static_cast<plat::DWORD>(data->dwData),
                                     std::vector<unsigned char>(bytes, bytes + (bytes ? data->cbData : 0)));
      }
      self->changed_.notify_all();
      return 1;
    }
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }
  void Run() {
    thread_id_ = plat::GetCurrentThreadId();
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = &WorkerStandIn::Proc;
    window_class.lpszClassName = kWorkerWndClass;
    plat::RegisterClass(&window_class);
    const plat::HWND hwnd = plat::CreateWindowEx(0, kWorkerWndClass, kWorkerWndTitle, 0, 0, 0, 0, 0,
                                                 nullptr, nullptr, nullptr, nullptr);
    plat::SetWindowLongPtr(hwnd, plat::GWLP_USERDATA, reinterpret_cast<plat::LONG_PTR>(this));
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    plat::MSG msg;
    while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
    plat::DestroyWindow(hwnd);
    plat::UnregisterClass(kWorkerWndClass, nullptr);
  }

  std::thread thread_;
  plat::DWORD thread_id_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::pair<plat::DWORD, std::vector<unsigned char>>> received_;
};
