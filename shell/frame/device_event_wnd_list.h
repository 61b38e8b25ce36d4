// The process-wide list of windows that hear of task changes made on other UI threads:
// a broadcast sends message 25601 (wParam = event, lParam = the sender's data, valid during the
// send) to each listed live window in turn, 1000 ms each at most.
#pragma once

#include <vector>

#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "platform/base/win_types.h"

class CDeviceEventWndList : public CDHSingleton<CDeviceEventWndList> {
 public:
  static constexpr plat::UINT kSendTimeoutMs = 1000;

  // A live window not yet listed is appended; null and dead handles are ignored.
  void Add(plat::HWND hwnd);
  // Holds the list's lock while it sends: a receiver must not Add or Broadcast from its handler.
  void Broadcast(int event, void* data);

 private:
  friend class CDHSingleton<CDeviceEventWndList>;
  CDeviceEventWndList() = default;
  ~CDeviceEventWndList() = default;

  CDHCriticalSection lock_;
  std::vector<plat::HWND> windows_;
};
