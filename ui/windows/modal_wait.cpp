/*
 * Blocks the caller until the done function is called, dispatching the thread's messages
 * meanwhile. The atomic flag decides when to stop; the posted thread message only wakes GetMessage
 * so that the loop looks at the flag.
 */
#include "ui/windows/modal_wait.h"

#include <atomic>
#include <memory>

#include "platform/thread/thread.h"
#include "platform/window/window.h"

namespace ui {
namespace {

// Private thread message: the awaited work finished.
constexpr plat::UINT kMsgModalDone = 0xC012;

}  // namespace

void WaitPumpingMessages(const std::function<void(std::function<void()> done)>& start) {
  const plat::DWORD me = plat::GetCurrentThreadId();
  plat::MSG msg;
  plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);  // the queue exists from here
  // Shared with the done function, which may outlive this call when a GetMessage error ends the
  // loop early.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  start([me, finished] {
    if (finished->exchange(true)) return;
    plat::PostThreadMessage(me, kMsgModalDone, 0, 0);
  });
  bool quit = false;
  int quit_code = 0;
  while (!finished->load()) {
    const plat::BOOL got = plat::GetMessage(&msg, nullptr, 0, 0);
    if (got < 0) break;
    if (got == 0) {
      quit = true;
      quit_code = static_cast<int>(msg.wParam);
      // WM_QUIT does not end the wait; its code is kept for the caller's loop.
      continue;
    }
    if (msg.message == kMsgModalDone && !msg.hwnd) continue;
    plat::DispatchMessage(&msg);
  }
  if (quit) plat::PostQuitMessage(quit_code);
}

}  // namespace ui
