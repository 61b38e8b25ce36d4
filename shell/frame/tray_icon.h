// The tray icon of the main frame. A click on the icon reaches the frame as the tray callback
// message 17409 (lParam WM_LBUTTONDOWN); the menu's items as WM_COMMAND with the item's id.
#pragma once

#include <memory>
#include <string>

#include "platform/base/win_types.h"

class ITrayIcon {
 public:
  virtual ~ITrayIcon() = default;
  // Adds the icon with its tip and menu; false when the desktop has no tray.
  virtual bool Add(plat::HWND frame, const std::wstring& tip) = 0;
  // Removes it; false when there was none.
  virtual bool Remove() = 0;
};

// The desktop's StatusNotifier icon; it cannot be added without a display or a StatusNotifier
// host on the session bus.
std::unique_ptr<ITrayIcon> CreateDesktopTrayIcon();
