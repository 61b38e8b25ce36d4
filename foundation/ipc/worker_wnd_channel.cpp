/*
 * Delivers messages to the windows of the two programs. Each sender first resolves its target
 * through a cached handle and stops with E_FAIL if there is none, then sends and waits, sends with
 * a time limit, or posts. The copy-data senders share one routine, and the atomic members hold the
 * two handles and the time limit for all callers.
 */
#include "foundation/ipc/worker_wnd_channel.h"

namespace {

// The cached window when it is still a window, else a fresh lookup (cached again); null when
// no such window exists.
plat::HWND FindTarget(std::atomic<plat::HWND>& cached, const wchar_t* class_name,
                      const wchar_t* title) {
  plat::HWND hwnd = cached.load();
  // A cached handle goes stale when the other program closes its window, for instance on a
  // restart, so it is checked before use and looked up again if needed.
  if (hwnd == nullptr || !plat::IsWindow(hwnd)) {
    hwnd = plat::FindWindow(class_name, title);
    // A failed lookup stores null, which makes the next call search again.
    cached.store(hwnd);
  }
  if (hwnd == nullptr || !plat::IsWindow(hwnd)) return nullptr;
  return hwnd;
}

}  // namespace

plat::LRESULT CWorkerWndChannel::SendCopyData(std::atomic<plat::HWND>& cached,
                                              const wchar_t* class_name, const wchar_t* title,
                                              plat::DWORD length, plat::DWORD code,
                                              const void* payload, bool timeout,
                                              plat::DWORD_PTR* answer) {
  plat::HWND hwnd = FindTarget(cached, class_name, title);
  if (hwnd == nullptr) return plat::E_FAIL;
  plat::COPYDATASTRUCT data;
  data.dwData = code;
  if (length != 0 && payload != nullptr) {
    data.cbData = length;
    data.lpData = const_cast<void*>(payload);
  }
  const auto lparam = reinterpret_cast<plat::LPARAM>(&data);
  // This path has no time limit and returns the receiver's own result; answer is not filled in
  // here.
  if (!timeout) return plat::SendMessage(hwnd, plat::WM_COPYDATA, code, lparam);
  plat::DWORD_PTR result = 0;
  const plat::LRESULT sent = plat::SendMessageTimeout(hwnd, plat::WM_COPYDATA, code, lparam,
                                                      plat::SMTO_NORMAL, timeout_ms_.load(), &result);
  // The receiver's result is stored only after delivery, so on a time-out the caller's variable
  // keeps its earlier value.
  if (sent != 0 && answer != nullptr) *answer = result;
  return sent;
}

plat::LRESULT CWorkerWndChannel::SendCopyDataToWorker(plat::DWORD length, plat::DWORD code,
                                                      const void* payload) {
  return SendCopyData(worker_wnd_, kWorkerWndClass, kWorkerWndTitle, length, code, payload, false);
}

plat::LRESULT CWorkerWndChannel::SendCopyDataToWorkerTimeout(plat::DWORD length, plat::DWORD code,
                                                             const void* payload,
                                                             plat::DWORD_PTR* answer) {
  return SendCopyData(worker_wnd_, kWorkerWndClass, kWorkerWndTitle, length, code, payload, true,
                      answer);
}

plat::LRESULT CWorkerWndChannel::SendCopyDataToUI(plat::DWORD length, plat::DWORD code,
                                                  const void* payload) {
  return SendCopyData(ui_wnd_, kUiWndClass, kUiWndTitle, length, code, payload, true);
}

plat::LRESULT CWorkerWndChannel::SendMessageToUI(plat::UINT message) {
  plat::HWND hwnd = FindTarget(ui_wnd_, kUiWndClass, kUiWndTitle);
  if (hwnd == nullptr) return plat::E_FAIL;
  plat::DWORD_PTR result = 0;
  // The receiver's result is dropped; the return value tells only whether the message was
  // delivered in time.
  return plat::SendMessageTimeout(hwnd, message, 0, 0, plat::SMTO_NORMAL, timeout_ms_.load(),
                                  &result);
}

plat::LRESULT CWorkerWndChannel::PostMessageToUI(plat::UINT message) {
  plat::HWND hwnd = FindTarget(ui_wnd_, kUiWndClass, kUiWndTitle);
  if (hwnd == nullptr) return plat::E_FAIL;
  // Posting returns without waiting, so non-zero means the message was queued, not that it was
  // handled.
  return plat::PostMessage(hwnd, message, 0, 0);
}
