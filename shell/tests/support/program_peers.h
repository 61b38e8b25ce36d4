// The services program's worker window and the main frame, stand-ins on a thread of their
// own in the test's process, recording what reaches them: task commands (WM_COPYDATA), the
// frame's task count and notice, the device present and gone notices, the task events
// broadcast to the event windows.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/window.h"

struct Received {
  plat::UINT message = 0;
  plat::ULONG_PTR code = 0;
  plat::WPARAM wparam = 0;
  plat::INT64 value = 0;
  std::vector<unsigned char> payload;
};

class Peers {
 public:
  // with_worker false: only the frame (the real services program's worker is there).
  explicit Peers(bool with_worker = true);
  ~Peers();
  plat::HWND Frame() const { return frame_; }
  std::vector<Received> Got();
  void Clear();
  // The last message of the kind (of the code for WM_COPYDATA), if any.
  bool Last(plat::UINT message, plat::ULONG_PTR code, Received* out);
  // The worker answers only after this long (a stalled services program).
  std::atomic<int> stall_ms{0};

 private:
  static plat::LRESULT Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam);
  plat::HWND Make(const wchar_t* class_name, const wchar_t* title);
  void Run();

  bool with_worker_;
  std::thread thread_;
  std::atomic<plat::DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
  plat::HWND frame_ = nullptr;
  std::mutex mutex_;
  std::vector<Received> got_;
};
