#include "shell/tests/support/program_peers.h"

#include <chrono>
#include <memory>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/thread/thread.h"
#include "shell/frame/device_event_wnd_list.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/shell_defs.h"

Peers::Peers(bool with_worker) : with_worker_(with_worker) {
  // Started in the body, when the members declared after thread_ are already built, because Run
  // uses them at once.
  thread_ = std::thread([this] { Run(); });
  while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Peers::~Peers() {
  // WM_QUIT makes GetMessage return 0, which ends the loop in Run; the windows are then destroyed
  // on the thread that made them.
  plat::PostThreadMessage(thread_id_, plat::WM_QUIT, 0, 0);
  thread_.join();
}

std::vector<Received> Peers::Got() {
  std::lock_guard lock(mutex_);
  return got_;
}

void Peers::Clear() {
  std::lock_guard lock(mutex_);
  got_.clear();
}

bool Peers::Last(plat::UINT message, plat::ULONG_PTR code, Received* out) {
  std::lock_guard lock(mutex_);
  for (auto it = got_.rbegin(); it != got_.rend(); ++it) {
    // Searches from the newest entry back. The code is compared for WM_COPYDATA alone and ignored
    // for other messages; out is left untouched when nothing matches.
    if (it->message == message && (message != plat::WM_COPYDATA || it->code == code)) {
      *out = *it;
      return true;
    }
  }
  return false;
}

plat::LRESULT Peers::Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  auto* self = reinterpret_cast<Peers*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
  // The copies the IPC window posts to the frame belong to it.
  std::unique_ptr<unsigned char[]> block;
  // Taken over before the filter below, so a block is freed even if its message is not recorded.
  // WM_COPYDATA is excluded because its data belongs to the sender.
  if (message != plat::WM_COPYDATA && self && hwnd == self->frame_ && RouterPostsBlock(IpcTarget::MainFrame, message)) {
    block.reset(reinterpret_cast<unsigned char*>(lparam));
  }
  // self is null for messages sent during CreateWindowEx, as Make stores the pointer afterwards.
  if (!self || (message != plat::WM_COPYDATA && message != WM_APPTASK_EVENT && message != kMsgTaskCount &&
                message != kMsgTaskNeedsPhone && message != kMsgFrameDevicePresent &&
                message != kMsgFrameDeviceGone)) {
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }
  Received r;
  r.message = message;
  r.wparam = wparam;
  if (message == plat::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
    const auto* bytes = static_cast<const unsigned char*>(data->lpData);
    r.code = data->dwData;
    // Copied now, since the sender's data is valid only during the call.
    if (bytes) r.payload.assign(bytes, bytes + data->cbData);
  } else if (message == WM_APPTASK_EVENT && lparam) {
    r.value = *reinterpret_cast<const plat::INT64*>(lparam);
  }
  {
    std::lock_guard lock(self->mutex_);
    self->got_.push_back(r);
  }
  // Sleeps after the lock is released, so the test can read the entry while the sender is still
  // waiting for its answer.
  if (message == plat::WM_COPYDATA && self->stall_ms > 0) plat::Sleep(self->stall_ms);
  return message == plat::WM_COPYDATA ? 1 : 0;
}

plat::HWND Peers::Make(const wchar_t* class_name, const wchar_t* title) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &Peers::Proc;
  window_class.lpszClassName = class_name;
  plat::RegisterClass(&window_class);
  const plat::HWND hwnd = plat::CreateWindowEx(0, class_name, title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  plat::SetWindowLongPtr(hwnd, plat::GWLP_USERDATA, reinterpret_cast<plat::LONG_PTR>(this));
  return hwnd;
}

void Peers::Run() {
  thread_id_ = plat::GetCurrentThreadId();
  const plat::HWND worker = with_worker_ ? Make(kWorkerWndClass, kWorkerWndTitle) : nullptr;
  frame_ = Make(kMainFrameClass, kMainFrameTitle);
  CDeviceEventWndList::GetInstance()->Add(frame_);
  // Set last: frame_ is a plain member, and this atomic store is what lets the constructor's
  // thread read it, along with the thread id.
  ready_ = true;
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  if (worker) plat::DestroyWindow(worker);
  plat::DestroyWindow(frame_);
  if (worker) plat::UnregisterClass(kWorkerWndClass, nullptr);
  plat::UnregisterClass(kMainFrameClass, nullptr);
}
