/*
 * Builds a USB device tree in ordinary folders and files, the way Linux shows it in sysfs, and
 * takes devices out again. Plug and AddRootHub choose a name and a device number, NewDeviceFolder
 * makes the folder, and WriteDevice fills it with attributes, descriptors, interfaces and the
 * device node. Apart from the two roots and the layout, no state is kept in memory: bus and device
 * numbers are read back from the files, so a later SysfsTree on the same roots can continue. A hub
 * must be in the tree before anything is plugged into it.
 */
#include "tools/phonesim/sysfs_tree.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace phonesim {
namespace {

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("phonesim: cannot write " + path.string());
}

// The result is cut at 511 characters, the buffer less its terminator.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Ends the text with a newline, as sysfs attributes do; ReadAttribute drops it again by reading
// one line.
void Attribute(const fs::path& folder, const char* name, const std::string& text) {
  WriteFile(folder / name, text + "\n");
}

// A missing file gives an empty text, on which the callers' std::stoi throws.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// USB descriptors are little-endian: 0x18D1 becomes D1 18.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// String indexes in descriptor order; 0 for an empty text.
struct StringIndexes {
  std::uint8_t manufacturer = 0, product = 0, serial = 0;
};

// Numbers only the texts that are present, without gaps. A device with just a product, such as
// Hub(), gets 0, 1, 0.
StringIndexes Indexes(const UsbDevice& device) {
  StringIndexes indexes;
  std::uint8_t next = 1;
  if (!device.manufacturer.empty()) indexes.manufacturer = next++;
  if (!device.product.empty()) indexes.product = next++;
  if (!device.serial.empty()) indexes.serial = next++;
  return indexes;
}

// "usb3" -> 3, "3-1.2" -> 3.
int BusOf(const std::string& hub) {
  if (hub.rfind("usb", 0) == 0) return std::stoi(hub.substr(3));
  return std::stoi(hub.substr(0, hub.find('-')));
}

// A port on a root hub follows a dash, deeper ones a dot: port 2 of "usb1" is "1-2", and port 3 of
// that is "1-2.3".
std::string ChildName(const std::string& hub, int port) {
  if (hub.rfind("usb", 0) == 0) return hub.substr(3) + "-" + std::to_string(port);
  return hub + "." + std::to_string(port);
}

// A device's own entries and everything behind it: "1-2", "1-2:1.0", "1-2.3", "1-2.3:1.0".
bool Behind(const std::string& entry, const std::string& name) {
  // Entries behind a root hub don't start with its name but with its bus number: "usb1" looks for
  // "1-", which also covers its interface "1-0:1.0" and doesn't match "10-1".
  const std::string prefix = name.rfind("usb", 0) == 0 ? name.substr(3) + "-" : name;
  if (entry == name) return true;
  if (entry.rfind(prefix, 0) != 0) return false;
  if (name.rfind("usb", 0) == 0) return true;
  // The character after the prefix must be a separator, or "1-2" would also take "1-20" with it.
  const char next = entry[prefix.size()];
  return next == '.' || next == ':';
}

}  // namespace

// Both interfaces leave the driver empty, so WriteDevice makes no driver link for them. Endpoint
// addresses are unique across the two interfaces, as they share one configuration.
UsbDevice AndroidPhone(std::uint16_t vendor_id, std::uint16_t product_id, const std::string& serial) {
  UsbDevice phone;
  phone.vendor_id = vendor_id;
  phone.product_id = product_id;
  phone.bcd_device = 0x0440;
  phone.manufacturer = "Quilphone";
  phone.product = "Q1 Android";
  phone.serial = serial;
  phone.interfaces = {
      {0x06, 0x01, 0x01, {{0x81, 2, 512, 0}, {0x01, 2, 512, 0}, {0x82, 3, 28, 6}}, ""},
      {0xFF, 0x42, 0x01, {{0x83, 2, 512, 0}, {0x02, 2, 512, 0}}, ""},
  };
  return phone;
}

UsbDevice Mouse() {
  UsbDevice mouse;
  mouse.vendor_id = 0x046D;
  mouse.product_id = 0xC077;
  mouse.bcd_device = 0x7200;
  mouse.manufacturer = "Logi";
  mouse.product = "USB Optical Mouse";
  mouse.speed = "1.5";
  mouse.interfaces = {{0x03, 0x01, 0x02, {{0x81, 3, 4, 10}}, "usbhid"}};
  return mouse;
}

// Has no manufacturer or serial, so those attribute files are absent. AddRootHub starts from this
// device and replaces its identity.
UsbDevice Hub(int ports) {
  UsbDevice hub;
  hub.vendor_id = 0x05E3;
  hub.product_id = 0x0608;
  hub.bcd_device = 0x6060;
  hub.device_class = 0x09;
  hub.product = "USB2.0 Hub";
  hub.interfaces = {{0x09, 0x00, 0x00, {{0x81, 3, 1, 12}}, "hub"}};
  hub.ports = ports;
  return hub;
}

// Interface numbers follow the order of device.interfaces, the same order WriteDevice uses for its
// interface folders, so the two views agree.
std::vector<std::uint8_t> DescriptorBytes(const UsbDevice& device) {
  const StringIndexes strings = Indexes(device);
  std::vector<std::uint8_t> out = {18, 1};
  Put16(out, 0x0200);
  out.insert(out.end(), {device.device_class, device.device_subclass, device.device_protocol, 64});
  Put16(out, device.vendor_id);
  Put16(out, device.product_id);
  Put16(out, device.bcd_device);
  out.insert(out.end(), {strings.manufacturer, strings.product, strings.serial, 1});

  // The interfaces and endpoints are built first because the configuration header in front of them
  // holds the total length.
  std::vector<std::uint8_t> body;
  std::uint8_t number = 0;
  for (const UsbInterface& interface : device.interfaces) {
    body.insert(body.end(), {9, 4, number++, 0, static_cast<std::uint8_t>(interface.endpoints.size()),
                             interface.interface_class, interface.subclass, interface.protocol, 0});
    for (const UsbEndpoint& endpoint : interface.endpoints) {
      body.insert(body.end(), {7, 5, endpoint.address, endpoint.attributes});
      Put16(body, endpoint.max_packet);
      body.push_back(endpoint.interval);
    }
  }
  out.insert(out.end(), {9, 2});
  // Total length includes the 9-byte header itself. AndroidPhone has 9 + 3*7 and 9 + 2*7 bytes of
  // body, 53, so 62 is written.
  Put16(out, static_cast<std::uint16_t>(9 + body.size()));
  out.insert(out.end(), {static_cast<std::uint8_t>(device.interfaces.size()), 1, 0, 0x80, 250});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

SysfsTree::SysfsTree(std::string sysfs_root, std::string dev_root, Layout layout)
    : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)), layout_(layout) {
  // Makes an empty tree listable, since NextDevnum and Unplug iterate over this folder and would
  // throw without it. An existing tree is kept.
  fs::create_directories(DevicesDir());
}

std::string SysfsTree::DevicesDir() const { return sysfs_root_ + "/bus/usb/devices"; }

std::string SysfsTree::EntryPath(const std::string& name) const { return DevicesDir() + "/" + name; }

// Creates the folder on demand so that a "driver" link has a target, whose last path component is
// the driver's name.
std::string SysfsTree::DriverFolder(const std::string& driver) {
  const std::string folder = sysfs_root_ + "/bus/usb/drivers/" + driver;
  fs::create_directories(folder);
  return folder;
}

// Creates the folder of a new device or interface behind `parent` (a folder) and, with links,
// its entry in bus/usb/devices/.
std::string SysfsTree::NewDeviceFolder(const std::string& parent, const std::string& name) {
  // In this layout the parent is ignored: devices and interfaces all lie side by side.
  if (layout_ == Layout::kFolders) {
    fs::create_directories(EntryPath(name));
    return EntryPath(name);
  }
  const fs::path folder = fs::path(parent) / name;
  fs::create_directories(folder);
  // The link is relative, such as "../../../devices/pci0000:00/0000:00:01.0/usb1", so it stays
  // valid when the whole tree is moved.
  fs::create_directory_symlink(fs::relative(folder, DevicesDir()), EntryPath(name));
  return folder.string();
}

// One more than the highest number in use on the bus: with 1, 2 and 4 taken it returns 5, so gaps
// are not refilled. An empty bus gives 1.
int SysfsTree::NextDevnum(int bus) const {
  int devnum = 1;
  for (const auto& entry : fs::directory_iterator(DevicesDir())) {
    const fs::path busnum = entry.path() / "busnum";
    // Interface entries have no busnum file and are skipped here.
    if (!fs::exists(busnum) || std::stoi(ReadAttribute(busnum)) != bus) continue;
    devnum = std::max(devnum, std::stoi(ReadAttribute(entry.path() / "devnum")) + 1);
  }
  return devnum;
}

// Expects the folder to exist already and name to be its entry name, from which devpath and the
// interface names are derived.
void SysfsTree::WriteDevice(const std::string& folder, const std::string& name, int bus, int devnum,
                            const UsbDevice& device) {
  const fs::path dir(folder);
  Attribute(dir, "idVendor", Format("%04x", device.vendor_id));
  Attribute(dir, "idProduct", Format("%04x", device.product_id));
  Attribute(dir, "bcdDevice", Format("%04x", device.bcd_device));
  Attribute(dir, "bDeviceClass", Format("%02x", device.device_class));
  Attribute(dir, "bDeviceSubClass", Format("%02x", device.device_subclass));
  Attribute(dir, "bDeviceProtocol", Format("%02x", device.device_protocol));
  Attribute(dir, "bNumConfigurations", "1");
  Attribute(dir, "bConfigurationValue", device.configured ? "1" : "");
  Attribute(dir, "bNumInterfaces", Format("%2zu", device.interfaces.size()));
  Attribute(dir, "busnum", std::to_string(bus));
  Attribute(dir, "devnum", std::to_string(devnum));
  // The port path without the bus: "1-2.3" gives "2.3".
  Attribute(dir, "devpath", name.rfind("usb", 0) == 0 ? "0" : name.substr(name.find('-') + 1));
  Attribute(dir, "speed", device.speed);
  Attribute(dir, "maxchild", std::to_string(device.ports));
  if (!device.manufacturer.empty()) Attribute(dir, "manufacturer", device.manufacturer);
  if (!device.product.empty()) Attribute(dir, "product", device.product);
  if (!device.serial.empty()) Attribute(dir, "serial", device.serial);
  // Each bus has 128 minors and device numbers start at 1, so bus 3, device 5 gets minor 260. The
  // newline that Attribute adds lets a later "change" be appended as a line of its own, which
  // ChangeTriggers counts.
  Attribute(dir, "uevent",
            Format("MAJOR=189\nMINOR=%d\nDEVNAME=bus/usb/%03d/%03d\nDEVTYPE=usb_device\nDRIVER=usb\n"
                   "PRODUCT=%x/%x/%x\nTYPE=%d/%d/%d\nBUSNUM=%03d\nDEVNUM=%03d",
                   (bus - 1) * 128 + devnum - 1, bus, devnum, device.vendor_id, device.product_id,
                   device.bcd_device, device.device_class, device.device_subclass,
                   device.device_protocol, bus, devnum));
  fs::create_directory_symlink(DriverFolder("usb"), dir / "driver");
  // A device still being set up stops here: it has its attributes, but no descriptors, interfaces
  // or device node.
  if (!device.configured) return;

  const std::vector<std::uint8_t> descriptors = DescriptorBytes(device);
  WriteFile(dir / "descriptors", std::string(descriptors.begin(), descriptors.end()));

  // Interfaces: "<device>:1.<n>"; a root hub's are "<bus>-0:1.<n>".
  const std::string base = name.rfind("usb", 0) == 0 ? std::to_string(bus) + "-0" : name;
  for (std::size_t n = 0; n < device.interfaces.size(); ++n) {
    const UsbInterface& interface = device.interfaces[n];
    // Passing the device's own folder nests the interface inside it in the linked layout, so
    // removing the device folder removes its interfaces too.
    const fs::path idir = NewDeviceFolder(folder, base + ":1." + std::to_string(n));
    Attribute(idir, "bInterfaceNumber", Format("%02zx", n));
    Attribute(idir, "bAlternateSetting", " 0");
    Attribute(idir, "bInterfaceClass", Format("%02x", interface.interface_class));
    Attribute(idir, "bInterfaceSubClass", Format("%02x", interface.subclass));
    Attribute(idir, "bInterfaceProtocol", Format("%02x", interface.protocol));
    Attribute(idir, "bNumEndpoints", Format("%02zx", interface.endpoints.size()));
    // These are decimal, unlike the attributes above: ff/42/01 becomes 255/66/1.
    Attribute(idir, "uevent", Format("DEVTYPE=usb_interface\nINTERFACE=%d/%d/%d",
                                     interface.interface_class, interface.subclass, interface.protocol));
    if (!interface.driver.empty()) fs::create_directory_symlink(DriverFolder(interface.driver), idir / "driver");
  }

  if (device.device_node) {
    // The node is an empty regular file, not a character device; it gives the path something to
    // exist as.
    const fs::path node = dev_root_ + Format("/bus/usb/%03d/%03d", bus, devnum);
    fs::create_directories(node.parent_path());
    WriteFile(node, "");
  }
}

// The root hub is always device 1 of its bus. The bus number also serves as the PCI slot, in
// hexadecimal: bus 10 sits at 0000:00:0a.0.
std::string SysfsTree::AddRootHub(int bus, int ports) {
  const std::string name = "usb" + std::to_string(bus);
  UsbDevice hub = Hub(ports);
  hub.vendor_id = 0x1D6B;
  hub.product_id = 0x0002;
  hub.bcd_device = 0x0601;
  hub.manufacturer = "Linux 6.1.0 xhci-hcd";
  hub.product = "xHCI Host Controller";
  hub.serial = Format("0000:00:%02x.0", bus);
  const std::string controller = sysfs_root_ + Format("/devices/pci0000:00/0000:00:%02x.0", bus);
  WriteDevice(NewDeviceFolder(controller, name), name, bus, 1, hub);
  return name;
}

std::string SysfsTree::Plug(const std::string& hub, int port, const UsbDevice& device) {
  const int bus = BusOf(hub);
  const std::string name = ChildName(hub, port);
  if (fs::exists(EntryPath(name))) throw std::runtime_error("phonesim: port in use: " + name);
  // Follows the hub's link to its real folder, so that the new device is nested there and not in
  // the folder of links. Throws if the hub isn't plugged.
  const std::string parent = fs::canonical(EntryPath(hub)).string();
  // The order in which the two calls are evaluated doesn't matter: the new folder has no busnum
  // yet, so NextDevnum passes over it.
  WriteDevice(NewDeviceFolder(parent, name), name, bus, NextDevnum(bus), device);
  return name;
}

void SysfsTree::Unplug(const std::string& name) {
  // Collected before anything is deleted, so the folder isn't changed while it is being iterated.
  // An unknown name collects nothing.
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(DevicesDir())) {
    if (Behind(entry.path().filename().string(), name)) entries.push_back(entry.path());
  }
  // Device nodes go first, because their paths come from busnum and devnum files that the steps
  // below delete. Removing a node that was never created is no error.
  for (const fs::path& entry : entries) {
    const fs::path busnum = entry / "busnum";
    if (fs::exists(busnum)) {
      fs::remove(dev_root_ + Format("/bus/usb/%03d/%03d", std::stoi(ReadAttribute(busnum)),
                                    std::stoi(ReadAttribute(entry / "devnum"))));
    }
  }
  // With links, deleting the real folder takes all nested devices along; the loop below then
  // removes the links, which dangle by now. In the folder layout that loop removes the devices
  // themselves.
  if (layout_ == Layout::kLinks && fs::exists(EntryPath(name))) fs::remove_all(fs::canonical(EntryPath(name)));
  for (const fs::path& entry : entries) fs::remove_all(entry);
}

// Computes the path without checking that the node exists, so it also answers for a device with
// device_node false. Throws for a name that isn't plugged.
std::string SysfsTree::DeviceNode(const std::string& name) const {
  const fs::path dir = EntryPath(name);
  return dev_root_ + Format("/bus/usb/%03d/%03d", std::stoi(ReadAttribute(dir / "busnum")),
                            std::stoi(ReadAttribute(dir / "devnum")));
}

// Just lines that are exactly "change" count, so the text written by WriteDevice adds nothing and
// a missing file gives 0.
int SysfsTree::ChangeTriggers(const std::string& name) const {
  std::ifstream in(EntryPath(name) + "/uevent");
  int triggers = 0;
  for (std::string line; std::getline(in, line);) triggers += line == "change" ? 1 : 0;
  return triggers;
}

// Each hub is filled before the next is plugged, which fixes the device numbers. With the
// defaults, hub 1 is device 2 and its phones 3 to 9, hub 2 is 10, and phone "1-3.7", serial
// SIM0307, is 25.
void BuildHubTree(SysfsTree& tree, int hubs, int ports_per_hub) {
  const std::string root = tree.AddRootHub(1, hubs);
  for (int h = 1; h <= hubs; ++h) {
    const std::string hub = tree.Plug(root, h, Hub(ports_per_hub));
    for (int p = 1; p <= ports_per_hub; ++p) {
      tree.Plug(hub, p, AndroidPhone(0x18D1, 0x4EE7, Format("SIM%02d%02d", h, p)));
    }
  }
}

}  // namespace phonesim
