/*
 * Finds the devices on the USB ports by walking down from the root hubs, and tells a reporter how
 * the result differs from the walk before. Each walk turns the last result into the baseline and
 * builds a new list; the comparison then matches the two and leaves its marks on the baseline. One
 * comparison belongs after each walk: a second walk without it discards the older baseline, and
 * the differences against that are lost.
 */
#include "services/usb/usb_mobile_enum.h"

#include <cstring>

#include "platform/usb/usb.h"

namespace {

constexpr const wchar_t* kDevicePrefix = L"\\\\.\\";

}  // namespace

CUSBMobileEnum* CUSBMobileEnum::GetInstance() {
  static CUSBMobileEnum* instance = nullptr;
  if (instance == nullptr) instance = new CUSBMobileEnum();
  return instance;
}

bool CUSBMobileEnum::EnumHostControllers() {
  current_.swap(previous_);
  current_.clear();
  // Every old device counts as gone until the comparison matches it; the ones that keep this mark
  // are reported as left.
  for (USBDeviceInfo& info : previous_) info.ChangeKind = kEnumNotFoundAgain;
  for (const std::wstring& root_hub : plat::GetUsbRootHubNames()) WalkHub(root_hub);
  return true;
}

void CUSBMobileEnum::WalkHub(const std::wstring& hub_name) {
  const std::wstring hub_path = kDevicePrefix + hub_name;
  const std::unique_ptr<plat::UsbHub> hub = plat::UsbHub::Open(hub_path);
  if (hub) WalkPorts(*hub, hub_path);
}

void CUSBMobileEnum::WalkPorts(const plat::UsbHub& hub, const std::wstring& hub_path) {
  const plat::ULONG ports = hub.NumberOfPorts();
  // USB ports are numbered from 1, so a hub with 4 ports is asked for 1 to 4.
  for (plat::ULONG port = 1; port <= ports; ++port) {
    plat::USB_NODE_CONNECTION_INFORMATION_EX connection;
    connection.ConnectionIndex = port;
    if (!hub.GetNodeConnectionInformation(&connection)) continue;

    if (connection.DeviceIsHub) {
      // A hub on a port is walked like a root hub, so chained hubs are followed to any depth. Its
      // own port yields no device record.
      const std::wstring name = hub.GetNodeConnectionName(port);
      if (!name.empty()) WalkHub(name);
      continue;
    }
    // A single open pipe is a mouse or a keyboard, never a phone.
    if (connection.ConnectionStatus != plat::DeviceConnected || connection.NumberOfOpenPipes == 1) continue;
    const plat::USB_DEVICE_DESCRIPTOR& device = connection.DeviceDescriptor;
    if (device.idVendor == 0 && device.idProduct == 0) continue;
    USBDeviceInfo info;
    info.VendorID = device.idVendor;
    info.ProductID = device.idProduct;
    info.UsbCtrlName = hub_path;
    info.UsbPort = static_cast<int>(port);

    const auto config = control_.GetConfigDescriptor(hub, port);
    // Without a configuration descriptor the device stays off the list. When only the interface
    // tables are refused it is still listed, but its string descriptors are not read.
    if (!config) continue;
    if (control_.ParseInterfaceTables(*config, device, info)) control_.ReadStringDescriptors(hub, port, device, info);
    current_.push_back(std::move(info));
  }
}

bool CUSBMobileEnum::CompareDeviceLists(IUsbDeviceReporter& reporter) {
  bool changed = false;
  for (const USBDeviceInfo& now : current_) {
    USBDeviceInfo* before = nullptr;
    for (USBDeviceInfo& candidate : previous_) {
      // The first match wins. The pointer into previous_ stays good because the comparison adds
      // nothing to that list.
      if (DeviceInfoEquals(candidate, now)) {
        before = &candidate;
        break;
      }
    }
    if (before == nullptr) {
      changed = true;
      reporter.ReportNew(now);
    } else if (before->ProductID == now.ProductID &&
               std::memcmp(before->InterfaceClass, now.InterfaceClass, sizeof now.InterfaceClass) == 0) {
      before->ChangeKind = kEnumUnchanged;
    } else {
      before->ChangeKind = kEnumIdentityChanged;
      changed = true;
      reporter.ReportChanged(now);
    }
  }
  // Relies on the marks set by the loop above. With A and B before and B and C now, C was reported
  // as new and B was marked as found, so only A still has its first mark and is reported as left.
  for (const USBDeviceInfo& before : previous_) {
    if (before.ChangeKind != kEnumNotFoundAgain) continue;
    changed = true;
    reporter.ReportLeft(before);
  }
  return changed;
}

// The next walk swaps this empty list in as the baseline, so a device unplugged in the meantime is
// not reported as left.
void CUSBMobileEnum::Clear() { current_.clear(); }
