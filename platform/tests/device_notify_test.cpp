// Tests of the device-change notifications.
#include "platform/usb/device_notify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/tests/support/scoped_user_folders.h"
#include "platform/window/window.h"

using namespace plat;

namespace {

// Shared by every window of the NotifyWnd class, so one change seen by two registered windows adds
// two. A check sets it to zero first when earlier counts would disturb it.
int g_changes = 0;

LRESULT NotifyProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DEVICECHANGE && wparam == DBT_DEVNODES_CHANGED) ++g_changes;
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Dispatches what is queued for this thread; the posts are already there when this runs.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

TEST(DeviceNotify, RegisteredWindowsGetDevnodesChanged) {
  ScopedUserFolders folders;
  WNDCLASS window_class;
  window_class.lpfnWndProc = NotifyProc;
  window_class.lpszClassName = L"NotifyWnd";
  RegisterClass(&window_class);
  HWND first = CreateWindowEx(0, L"NotifyWnd", L"one", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND second = CreateWindowEx(0, L"NotifyWnd", L"two", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);

  // A null window is refused with a null handle.
  EXPECT_EQ(RegisterDeviceNotification(nullptr), nullptr);
  HDEVNOTIFY a = RegisterDeviceNotification(first);
  HDEVNOTIFY b = RegisterDeviceNotification(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  g_changes = 0;
  SimulateDeviceChange();
  Pump();
  EXPECT_GE(g_changes, 2);  // a real uevent may add more

  EXPECT_TRUE(UnregisterDeviceNotification(a));
  // A handle is good for one unregistration; the second call reports failure.
  EXPECT_FALSE(UnregisterDeviceNotification(a));
  EXPECT_TRUE(UnregisterDeviceNotification(b));
  // Empties the queue of messages posted while the windows were still registered. Without this the
  // later Pump would count them and the zero below would fail.
  Pump();
  g_changes = 0;
  SimulateDeviceChange();
  Pump();
  EXPECT_EQ(g_changes, 0);

  // The listener starts again for a new registration.
  HDEVNOTIFY again = RegisterDeviceNotification(first);
  SimulateDeviceChange();
  Pump();
  EXPECT_GE(g_changes, 1);
  EXPECT_TRUE(UnregisterDeviceNotification(again));
  DestroyWindow(first);
  DestroyWindow(second);
}

TEST(DeviceNotify, OnlyUsbUeventsCount) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes that part the fields; a plain literal would end at the first
  // one. The false cases show that the whole field must be SUBSYSTEM=usb: usbmisc is longer, the
  // DEVPATH field only contains it, and a message that has it as its first field, where the others
  // have the action line, does not count. The last field needs no closing NUL.
  const struct {
    std::string message;
    bool usb;
  } cases[] = {
      {"add@/devices/pci0000:00/usb1/1-2\0ACTION=add\0DEVPATH=/devices/usb1/1-2\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, true},
      {"remove@/devices/usb1/1-2:1.1\0ACTION=remove\0SUBSYSTEM=usb"s, true},
      {"add@/devices/virtual/net/lo\0ACTION=add\0SUBSYSTEM=net\0"s, false},
      {"change@/devices/x\0SUBSYSTEM=usbmisc\0"s, false},
      {"change@/devices/x\0DEVPATH=SUBSYSTEM=usb\0"s, false},
      {"SUBSYSTEM=usb\0"s, false},
      {""s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsbUevent(c.message), c.usb) << c.message;
}

}  // namespace
