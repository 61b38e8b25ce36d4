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

void DestroyPageWindow(plat::HWND page) {
  if (!page) return;
  auto* heap = new std::function<void()>([page] { plat::DestroyWindow(page); });
  plat::DWORD_PTR ignored = 0;
  // Bounded: closing never hangs on a page thread that stopped answering.
  if (!plat::SendMessageTimeout(page, kMsgPageCall, 0, reinterpret_cast<plat::LPARAM>(heap), plat::SMTO_NORMAL,
                                kPageCloseTimeoutMs, &ignored)) {
    delete heap;  // not run, so not freed
  }
}
