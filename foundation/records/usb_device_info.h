// One phone's USB identity, as the USB scan fills it and the device JSON carries it.
#pragma once

#include <string>

#include "foundation/records/platform_codes.h"
#include "platform/base/win_types.h"

// Places in each of the three interface tables.
constexpr int kInterfaceTableSize = 50;

// Connection-guide states of a device (GuideState).
constexpr int kGuideStateNew = 13;
constexpr int kGuideStateNeedDriver = 14;
constexpr int kGuideStateDriverReady = 15;
constexpr int kGuideStateServiceStopped = 16;

// What the USB manager reports for a record (ChangeKind).
constexpr int kDeviceArrived = 0;
constexpr int kDeviceRemoved = 1;
constexpr int kDeviceChanged = 2;

struct USBDeviceInfo {
  plat::WORD VendorID = 0;
  plat::WORD ProductID = 0;
  std::wstring ManufactureName;
  std::wstring ProductName;
  // Also the adb serial of the phone.
  std::wstring SerialNum;
  // Never set by the system and not part of the device JSON.
  std::wstring Reserved;
  // Device name of the hub the phone is plugged into: "\\.\" + name in the USB walk, without
  // the prefix in the device JSON.
  std::wstring UsbCtrlName;
  // 1-based port on that hub.
  int UsbPort = 0;
  // Entry i of the three tables belongs to interface i; the first 0 class ends the list.
  plat::BYTE InterfaceClass[kInterfaceTableSize] = {};
  plat::BYTE InterfaceSubClass[kInterfaceTableSize] = {};
  plat::BYTE InterfaceProtocol[kInterfaceTableSize] = {};
  // Phone OS code (CUtilityFuncs platform codes; 10-12 from the identification).
  int PDAPlatform = 0;
  int GuideState = kGuideStateNew;
  int ChangeKind = kDeviceArrived;
};

// True when both name the same plugged-in device: same vendor id, hub name and port, and the
// same serial number when `first` has one.
bool DeviceInfoEquals(const USBDeviceInfo& first, const USBDeviceInfo& second);
