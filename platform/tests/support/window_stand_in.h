// A top-level window of a given class and title on a thread of its own, standing in for another
// program's window (the services' worker window, the GUI's IPC window): every WM_COPYDATA that
// reaches it is recorded and, when a handler is given, handed to it on the window's thread. Its
// replies can be held, as a busy program's are: the sender then waits until they are released.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/win_types.h"

class WindowStandIn {
 public:
  // code: the message's dwData; bytes: its payload.
  using Message = std::pair<plat::DWORD, std::string>;
  // The handler's result is the send's answer (else 1).
  using Handler = std::function<plat::LRESULT(plat::DWORD code, const std::string& bytes)>;

  // Returns once the window exists (and is published to other processes).
  WindowStandIn(const wchar_t* class_name, const wchar_t* title, Handler handler = nullptr);
  ~WindowStandIn();
  WindowStandIn(const WindowStandIn&) = delete;
  WindowStandIn& operator=(const WindowStandIn&) = delete;

  plat::HWND hwnd() const { return hwnd_; }

  // Waits up to timeout_ms for the times-th message of this code; its payload in *bytes when
  // given.
  bool WaitFor(plat::DWORD code, std::string* bytes, int timeout_ms, std::size_t times = 1);
  // The messages received so far (since the last ForgetReceived), in order.
  std::vector<Message> Received();
  void ForgetReceived();

  // While held, a message is recorded at once but its send is answered only on release.
  void HoldReplies();
  void ReleaseReplies();

 private:
  static plat::LRESULT WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam);
  void Run();

  std::wstring class_name_;
  std::wstring title_;
  Handler handler_;
  std::thread thread_;
  plat::DWORD thread_id_ = 0;
  plat::HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool holding_ = false;
  std::vector<Message> received_;
};
