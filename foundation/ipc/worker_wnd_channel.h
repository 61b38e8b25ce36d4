// The sending end of the channel between the two main programs: it finds the services
// program's worker window and the GUI's IPC window by class and title, caches their handles,
// and sends WM_COPYDATA (wParam and dwData = the message code) or plain messages to them.
#pragma once

#include <atomic>

#include "foundation/base/singleton.h"
#include "platform/window/window.h"

// The services program's worker window.
inline constexpr wchar_t kWorkerWndClass[] = L"{78F43A0D-31C8-46BE-932E-E6CAC346BB0E}";
inline constexpr wchar_t kWorkerWndTitle[] = L"QUILPHONEWORKERWINDOW";
// The GUI's IPC window.
inline constexpr wchar_t kUiWndClass[] = L"{18C534CE-099B-43C1-A677-D42DE696ED38}";
inline constexpr wchar_t kUiWndTitle[] = L"QUILPHONEUIWINDOW";

// The services program's single-instance mutex (the GUI waits for it to appear).
inline constexpr wchar_t kServicesMutexName[] =
    L"Global/QUILUSBDaemon-A8843640-B0BF-4171-AA2B-AB1056ECB462";

// Every sender returns E_FAIL when its window cannot be found and sends nothing. Otherwise the
// time-out senders return non-zero when the message was delivered and 0 on time-out or
// failure; SendCopyDataToWorker returns the receiver's result. A payload of length 0 or a null
// payload is sent as an empty one (cbData 0, lpData null).
class CWorkerWndChannel : public CDHSingleton<CWorkerWndChannel> {
 public:
  static constexpr plat::UINT kSendTimeoutMs = 3000;

  // Blocks until the worker window handled the message (the GUI's media requests).
  plat::LRESULT SendCopyDataToWorker(plat::DWORD length, plat::DWORD code, const void* payload);
  // answer (when given) receives the worker window's result of a delivered message.
  plat::LRESULT SendCopyDataToWorkerTimeout(plat::DWORD length, plat::DWORD code,
                                            const void* payload, plat::DWORD_PTR* answer = nullptr);
  plat::LRESULT SendCopyDataToUI(plat::DWORD length, plat::DWORD code, const void* payload);
  // The message with wParam and lParam 0.
  plat::LRESULT SendMessageToUI(plat::UINT message);
  plat::LRESULT PostMessageToUI(plat::UINT message);

  // Tests shorten the time-out of the time-out senders.
  void SetSendTimeout(plat::UINT milliseconds) { timeout_ms_ = milliseconds; }

 private:
  friend class CDHSingleton<CWorkerWndChannel>;
  CWorkerWndChannel() = default;
  ~CWorkerWndChannel() = default;

  plat::LRESULT SendCopyData(std::atomic<plat::HWND>& cached, const wchar_t* class_name,
                             const wchar_t* title, plat::DWORD length, plat::DWORD code,
                             const void* payload, bool timeout,
                             plat::DWORD_PTR* answer = nullptr);

  std::atomic<plat::HWND> worker_wnd_{nullptr};
  std::atomic<plat::HWND> ui_wnd_{nullptr};
  std::atomic<plat::UINT> timeout_ms_{kSendTimeoutMs};
};
