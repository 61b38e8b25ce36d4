// The hidden worker window of the services program: the program's front door. USB change
// notifications are debounced here and start a host-controller walk; every request of the GUI
// (and of this program's own scan thread) arrives as WM_COPYDATA and is routed by its code.
#pragma once

#include "platform/usb/device_notify.h"
#include "platform/base/win_types.h"
#include "services/runtime/thread_control.h"

// Debounce timer of USB change notifications.
constexpr plat::UINT_PTR kUsbDebounceTimerId = 0xABC;
constexpr plat::UINT kUsbDebounceMs = 200;

class CUsbListenWnd : public IThreadControl {
 public:
  // The process's one window object, created on first use; main thread only.
  static CUsbListenWnd* GetInstance();

  CUsbListenWnd() = default;
  ~CUsbListenWnd() override;

  // Waits (at most 4.4 s) for the USB scan thread, then creates the hidden window with the
  // worker class and the given title. False when the class or the window cannot be created.
  bool Create(const wchar_t* title);
  void Stop();
  void StopForExit() override { Stop(); }
  plat::HWND GetHWND() const { return hwnd_; }

 private:
  static plat::LRESULT WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                               plat::LPARAM lparam);
  void OnDestroyed();
  static void EnumerateAndCompare();
  // The GUI's rescan request: every phone present is reported again.
  static void Rescan();
  // The answer of a task command (kTaskCommandTaken or kTaskCommandRefused), else 0.
  static plat::LRESULT OnCopyData(const plat::COPYDATASTRUCT& data);

  plat::HWND hwnd_ = nullptr;
  plat::HDEVNOTIFY notify_ = nullptr;
};
