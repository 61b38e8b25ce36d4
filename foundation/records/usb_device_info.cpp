/*
 * Tells whether two records name the same plugged-in device.
 */
#include "foundation/records/usb_device_info.h"

bool DeviceInfoEquals(const USBDeviceInfo& first, const USBDeviceInfo& second) {
  if (first.VendorID != second.VendorID || first.UsbCtrlName != second.UsbCtrlName ||
      first.UsbPort != second.UsbPort) {
    return false;
  }
  // Not symmetric: an empty serial matches "A1" only when it is first's.
  return first.SerialNum.empty() || first.SerialNum == second.SerialNum;
}
