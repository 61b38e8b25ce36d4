// Work run on a page's own thread.
#include "shell/pages/pages.h"

#include "platform/window/posted_object.h"
#include "platform/window/window.h"

void CallOnPage(plat::HWND page, std::function<void()> work) {
  plat::PostObject(page, kMsgPageCall, 0, std::make_unique<std::function<void()>>(std::move(work)));
}

bool RunPageCall(plat::UINT message, plat::LPARAM lparam) {
  if (message != kMsgPageCall) return false;
  const auto work = plat::TakePostedObject<std::function<void()>>(lparam);
  if (work && *work) (*work)();
  return true;
}

void DestroyPageWindow(plat::HWND page, plat::UINT timeout_ms) {
  if (!page) return;
  auto call = std::make_unique<std::function<void()>>([page] { plat::DestroyWindow(page); });
  plat::DWORD_PTR ignored = 0;
  // Bounded: closing never hangs on a page thread that stopped answering.
  if (plat::SendMessageTimeout(page, kMsgPageCall, 0, reinterpret_cast<plat::LPARAM>(call.get()), plat::SMTO_NORMAL,
                               timeout_ms, &ignored) ||
      plat::GetLastError() == static_cast<plat::DWORD>(plat::ERROR_BUSY)) {
    call.release();  // the page ran it, or still runs it: its RunPageCall frees it
  }
}
