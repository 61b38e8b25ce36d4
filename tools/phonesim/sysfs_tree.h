// Simulated Linux sysfs USB trees: root hubs, external hubs and devices plugged into their
// ports, laid out as the kernel does (device folders nested under their parent, entries in
// bus/usb/devices/, a binary `descriptors` file, one sub-folder per interface), plus the
// device nodes under the dev root. What $QUIL_SYSFS_ROOT and $QUIL_DEV_ROOT name in a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phonesim {

struct UsbEndpoint {
  std::uint8_t address = 0;     // bEndpointAddress (bit 7: IN)
  std::uint8_t attributes = 2;  // 2 bulk, 3 interrupt
  std::uint16_t max_packet = 512;
  std::uint8_t interval = 0;
};

struct UsbInterface {
  std::uint8_t interface_class = 0;
  std::uint8_t subclass = 0;
  std::uint8_t protocol = 0;
  std::vector<UsbEndpoint> endpoints;
  std::string driver;  // kernel driver bound to it ("usbfs" once adb claimed it); empty: none
};

struct UsbDevice {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t bcd_device = 0x0100;
  std::uint8_t device_class = 0;
  std::uint8_t device_subclass = 0;
  std::uint8_t device_protocol = 0;
  std::string manufacturer;  // each text is written as it stands; empty: no string
  std::string product;
  std::string serial;
  std::string speed = "480";  // the sysfs `speed` text: "1.5", "12", "480", "5000"
  std::vector<UsbInterface> interfaces;
  int ports = 0;             // downstream ports of a hub (`maxchild`)
  bool configured = true;    // false: still being set up (no descriptors, no configuration)
  bool device_node = true;   // create /dev/bus/usb/BBB/DDD
};

// An Android phone: an MTP interface (06/01/01, three endpoints) beside the adb interface
// (ff/42/01, bulk in and out).
UsbDevice AndroidPhone(std::uint16_t vendor_id, std::uint16_t product_id, const std::string& serial);
// A low-speed HID mouse: one interface with a single interrupt endpoint.
UsbDevice Mouse();
// An external hub with `ports` downstream ports.
UsbDevice Hub(int ports);

// The bytes of the `descriptors` file: device descriptor followed by the configuration.
std::vector<std::uint8_t> DescriptorBytes(const UsbDevice& device);

enum class Layout {
  kLinks,    // bus/usb/devices/ holds links into a nested devices/ tree, as the kernel has it
  kFolders,  // bus/usb/devices/ holds the device folders themselves
};

class SysfsTree {
 public:
  SysfsTree(std::string sysfs_root, std::string dev_root, Layout layout = Layout::kLinks);

  // Adds the root hub "usb<bus>" with `ports` ports; returns its name.
  std::string AddRootHub(int bus, int ports);

  // Plugs a device into the 1-based port of a hub ("usb1", "1-2"); returns the device's name
  // ("1-3", "1-2.4"). The device number is the next free one on the bus.
  std::string Plug(const std::string& hub, int port, const UsbDevice& device);

  // Unplugs a device with everything behind it (interfaces, hubs and their devices) and
  // removes their device nodes.
  void Unplug(const std::string& name);

  // The folder of a device or interface (the entry in bus/usb/devices/).
  std::string EntryPath(const std::string& name) const;
  // The device node of a plugged device: <dev root>/bus/usb/BBB/DDD.
  std::string DeviceNode(const std::string& name) const;
  // How many "change" events were triggered on the entry (lines "change" written to its
  // `uevent` file, as udev's trigger writes them on a real machine).
  int ChangeTriggers(const std::string& name) const;

  const std::string& sysfs_root() const { return sysfs_root_; }
  const std::string& dev_root() const { return dev_root_; }

 private:
  std::string DevicesDir() const;
  std::string NewDeviceFolder(const std::string& parent, const std::string& name);
  void WriteDevice(const std::string& folder, const std::string& name, int bus, int devnum,
                   const UsbDevice& device);
  int NextDevnum(int bus) const;
  std::string DriverFolder(const std::string& driver);

  std::string sysfs_root_;
  std::string dev_root_;
  Layout layout_;
};

// The benchmark's machine: root hub usb1 with four 7-port hubs, a phone on every hub port.
void BuildHubTree(SysfsTree& tree, int hubs = 4, int ports_per_hub = 7);

}  // namespace phonesim
