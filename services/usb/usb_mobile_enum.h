// The walk over every USB root hub, the hubs behind it and their ports, and the comparison
// of one walk with the one before, which files arrived, changed and removed devices.
#pragma once

#include <string>
#include <vector>

#include "devicelink/device/usb_control.h"
#include "foundation/records/usb_device_info.h"

// Where the comparison files what it found (the USB manager).
class IUsbDeviceReporter {
 public:
  virtual ~IUsbDeviceReporter() = default;
  virtual void ReportNew(const USBDeviceInfo& info) = 0;
  virtual void ReportChanged(const USBDeviceInfo& info) = 0;
  virtual void ReportLeft(const USBDeviceInfo& info) = 0;
};

// Change kinds the comparison leaves on the previous list.
constexpr int kEnumNotFoundAgain = 1;
constexpr int kEnumIdentityChanged = 2;
constexpr int kEnumUnchanged = 3;

class CUSBMobileEnum {
 public:
  // The process's one enumerator, created on first use and never released; main thread only.
  static CUSBMobileEnum* GetInstance();

  CUSBMobileEnum() = default;
  virtual ~CUSBMobileEnum() = default;

  // Walks every hub and port; the result becomes the current list. Always true.
  bool EnumHostControllers();
  // Files the differences between the current and the previous list; true when it filed any.
  bool CompareDeviceLists(IUsbDeviceReporter& reporter);
  // Empties the current list, so the next walk and comparison report every device as arrived.
  void Clear();

  const std::vector<USBDeviceInfo>& CurrentDevices() const { return current_; }

 private:
  void WalkHub(const std::wstring& hub_name);
  void WalkPorts(const plat::UsbHub& hub, const std::wstring& hub_path);

  std::vector<USBDeviceInfo> current_;
  std::vector<USBDeviceInfo> previous_;
  CUSBControl control_;
};
