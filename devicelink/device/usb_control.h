// USB identity and driver state of a phone, read from the system itself: the device on a
// hub port with its descriptors, whether it is still attached, and whether the system has
// a working driver for it (the guide state of its USBDeviceInfo).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/records/device_record.h"
#include "foundation/records/usb_device_info.h"
#include "platform/usb/usb.h"
#include "platform/usb/usb_pnp.h"
#include "platform/base/win_types.h"

// What the driver checks use of the device worker and of the rest of the system.
class IDriverCheckHost {
 public:
  virtual ~IDriverCheckHost() = default;
  // A copy of the worker's record, taken under the worker's record lock.
  virtual void GetDeviceRecord(DeviceRecord& record) = 0;
  // Stores the guide state into the worker's USBDeviceInfo under the worker's record lock.
  virtual void SetGuideState(int guide_state) = 0;
  // Posts a UI code to Quillmate's IPC window, whether or not the worker is stopping.
  virtual void PostMessageToUI(plat::UINT code) = 0;
  // The SpecialDriver table has a row for the ids.
  virtual bool IsSpecialDriver(plat::WORD vendor_id, plat::WORD product_id) = 0;
};

class CUSBControl {
 public:
  // recheck_sleep_ms: the pause before each repeated driver check (1000 ms); pending_poll_ms:
  // one wait for pending device set-ups on older systems (2000 ms).
  explicit CUSBControl(plat::DWORD recheck_sleep_ms = 1000, plat::DWORD pending_poll_ms = 2000)
      : recheck_sleep_ms_(recheck_sleep_ms), pending_poll_ms_(pending_poll_ms) {}
  virtual ~CUSBControl() = default;

  // The worker's driver check; leaves the result in the worker's guide state.
  bool FirstCheckDriver(IDriverCheckHost& worker);
  bool SecondCheckDriver(IDriverCheckHost& worker, bool found);
  // Repeated checks, the driver-file scan as last resort; the result goes into the worker.
  bool UpdateDriverState(IDriverCheckHost& worker);
  // One pass over the present devices; sets record.Info.GuideState. Always true.
  bool CheckSystemDriverState(IDriverCheckHost& worker, DeviceRecord& record, bool& found, bool strict);
  // The entry's driver runs (for the adb interface: its device node is accessible).
  bool TestDriverRunState(const plat::UsbPnpDevice& device);
  // Waits while the system still sets devices up, as the system's version code selects: two
  // long waits on newer systems, up to 92 short ones on older ones. wait_result is the last
  // wait's result.
  void WaitPendingInstalls(IDriverCheckHost& worker, plat::DWORD& wait_result);
  // An installed driver file in the driver search folders names the device.
  bool TestSystemINF(plat::WORD vendor_id, plat::WORD product_id);
  bool TestSystemINFInner(plat::WORD vendor_id, plat::WORD product_id);
  // The file holds text1 or text2 (UTF-16LE after a byte-order mark, else ANSI bytes).
  bool FileContainsText(const std::wstring& path, const std::wstring& text1, const std::wstring& text2);

  // Re-reads the identity of the device on u's hub (u.UsbCtrlName) and port: 1 when a device
  // that is not a hub is attached there, else 0.
  int GetDeviceInfo(USBDeviceInfo& u);
  // The whole configuration descriptor 0 of the device on the port; nothing on failure.
  std::optional<std::vector<plat::BYTE>> GetConfigDescriptor(const plat::UsbHub& hub, plat::ULONG port);
  // Fills u's interface tables; true when the device descriptor names at least one string.
  bool ParseInterfaceTables(const std::vector<plat::BYTE>& config, const plat::USB_DEVICE_DESCRIPTOR& device,
                            USBDeviceInfo& u);
  // Manufacturer, product and serial number strings into u (empty for a failed request).
  void ReadStringDescriptors(const plat::UsbHub& hub, plat::ULONG port, const plat::USB_DEVICE_DESCRIPTOR& device,
                             USBDeviceInfo& u);
  // A string descriptor, head included; false when the answer is not a sound one.
  bool GetStringDescriptor(const plat::UsbHub& hub, std::vector<plat::BYTE>& descriptor, plat::ULONG port,
                           plat::BYTE index, plat::WORD language);
  // 1 when a device is still attached to the port of the hub at path, else 0.
  int ReCheckUSBDeviceLeave(const std::wstring& path, int port);

 private:
  plat::DWORD recheck_sleep_ms_;
  plat::DWORD pending_poll_ms_;
};
