/*
 * Turns the sysfs USB tree into a flat list of device and interface entries and tells whether the
 * driver named in an entry is in place. GetPresentUsbDevices does the lookup work: it stores
 * service and node in the entry, and IsUsbServiceRunning later judges by those two fields alone.
 * The wait for udev and the driver search path stand apart from the list. Nothing is cached, so an
 * entry describes the moment it was read and the device may be gone since.
 */
#include "platform/usb/usb_pnp.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/base/code_page.h"
#include "platform/usb/usb_sysfs.h"

namespace plat {
namespace {

constexpr const char* kUdevQueue = "/run/udev/queue";
constexpr const char* kUdevRulesFolders = "/etc/udev/rules.d;/usr/lib/udev/rules.d";
constexpr const wchar_t* kUserSpaceService = L"usbfs";

// Keeps the low byte only, as two lower-case digits: 9 gives "09", 0x1FF gives "ff".
std::wstring Hex2(unsigned long value) {
  wchar_t text[8];
  std::swprintf(text, 8, L"%02lx", value & 0xFF);
  return text;
}

// Each id is a prefix of the one before it. For "DevClass" with 9, 0, 1 the list is
// USB\DevClass_09&SubClass_00&Prot_01, then the same without Prot, then USB\DevClass_09.
std::vector<std::wstring> ClassIds(const wchar_t* kind, unsigned long cls, unsigned long sub, unsigned long prot) {
  const std::wstring base = std::wstring(L"USB\\") + kind + L"_" + Hex2(cls);
  return {base + L"&SubClass_" + Hex2(sub) + L"&Prot_" + Hex2(prot), base + L"&SubClass_" + Hex2(sub), base};
}

std::wstring DriverOf(const std::string& dir) {
  char target[4096];
  // readlink adds no terminator, so the text is built from the returned length. It gives -1 when
  // the link is absent, which makes an empty name mean that no driver is bound.
  const ssize_t length = readlink((dir + "/driver").c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  const std::string link(target, static_cast<size_t>(length));
  return Utf8ToWide(link.substr(link.rfind('/') + 1));
}

// The device an interface entry belongs to: "1-2:1.0" -> "1-2", "1-0:1.0" -> "usb1".
std::string DeviceOfInterface(const std::string& name) {
  const std::string base = name.substr(0, name.find(':'));
  // The size test demands something before "-0". "1-0" has three characters and becomes "usb1";
  // "1-2" has another ending and is returned as it is.
  if (base.size() > 2 && base.compare(base.size() - 2, 2, "-0") == 0) return "usb" + base.substr(0, base.size() - 2);
  return base;
}

}  // namespace

std::vector<UsbPnpDevice> GetPresentUsbDevices() {
  const std::string root = usb_sysfs::DevicesDir();
  std::vector<std::string> names;
  if (DIR* dir = opendir(root.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  // readdir promises no order. Sorting makes the result repeatable, by text and not by number:
  // "1-10" comes before "1-2".
  std::sort(names.begin(), names.end());

  std::vector<UsbPnpDevice> devices;
  for (const std::string& name : names) {
    // Interface names such as "1-2:1.0" fail here because of the colon; the inner loop picks them
    // up under their device.
    if (!usb_sysfs::IsDeviceName(name)) continue;
    const std::string dir = root + "/" + name;
    const auto vid = usb_sysfs::ReadNumber(dir + "/idVendor", 16);
    const auto pid = usb_sysfs::ReadNumber(dir + "/idProduct", 16);
    const auto bus = usb_sysfs::ReadNumber(dir + "/busnum", 10);
    const auto devnum = usb_sysfs::ReadNumber(dir + "/devnum", 10);
    // A device unplugged after the folder was listed loses its attributes, so an incomplete one is
    // dropped with its interfaces.
    if (!vid || !pid || !bus || !devnum) continue;
    wchar_t ids[32];
    std::swprintf(ids, 32, L"VID_%04lX&PID_%04lX", *vid & 0xFFFF, *pid & 0xFFFF);
    const std::string node = usb_sysfs::DeviceNodePath(static_cast<unsigned>(*bus), static_cast<unsigned>(*devnum));
    const std::string serial = usb_sysfs::ReadText(dir + "/serial").value_or("");

    UsbPnpDevice device;
    // The sysfs name is unique on the machine, so two equal devices without a serial still get
    // different ids.
    device.instance_id = std::wstring(L"USB\\") + ids + L"\\" + Utf8ToWide(serial.empty() ? name : serial);
    const unsigned long device_class = usb_sysfs::ReadNumber(dir + "/bDeviceClass", 16).value_or(0);
    device.compatible_ids = ClassIds(L"DevClass", device_class,
                                     usb_sysfs::ReadNumber(dir + "/bDeviceSubClass", 16).value_or(0),
                                     usb_sysfs::ReadNumber(dir + "/bDeviceProtocol", 16).value_or(0));
    // Held back until the device entry is finished: that entry needs their count and has to
    // precede them in the result.
    std::vector<UsbPnpDevice> interfaces;
    for (const std::string& child : names) {
      // The whole owner name is compared, so "1-2" does not take "1-2.1:1.0", which belongs to the
      // device behind its port 1.
      if (child.find(':') == std::string::npos || DeviceOfInterface(child) != name) continue;
      const std::string idir = root + "/" + child;
      const auto cls = usb_sysfs::ReadNumber(idir + "/bInterfaceClass", 16);
      const auto sub = usb_sysfs::ReadNumber(idir + "/bInterfaceSubClass", 16);
      const auto prot = usb_sysfs::ReadNumber(idir + "/bInterfaceProtocol", 16);
      if (!cls || !sub || !prot) continue;
      UsbPnpDevice interface;
      interface.instance_id = std::wstring(L"USB\\") + ids + L"&MI_" +
                              Hex2(usb_sysfs::ReadNumber(idir + "/bInterfaceNumber", 16).value_or(0)) + L"\\" +
                              Utf8ToWide(child);
      interface.compatible_ids = ClassIds(L"Class", *cls, *sub, *prot);
      interface.service = DriverOf(idir);
      // A bound kernel driver keeps its own name; the user-space service is filled in only where
      // the driver link gave nothing.
      if (interface.service.empty() && *cls == 0xFF && *sub == 0x42 && *prot == 0x01) {
        interface.service = kUserSpaceService;
      }
      interface.device_node = node;
      interfaces.push_back(std::move(interface));
    }
    // Device class 0 means that the interfaces define the class. Interfaces skipped above for
    // unreadable attributes do not count here.
    if (device_class == 0 && interfaces.size() > 1) device.compatible_ids.push_back(L"USB\\COMPOSITE");
    device.service = DriverOf(dir);
    device.device_node = node;
    devices.push_back(std::move(device));
    for (UsbPnpDevice& interface : interfaces) devices.push_back(std::move(interface));
  }
  return devices;
}

bool IsUsbServiceRunning(const UsbPnpDevice& device) {
  if (device.service.empty()) return false;
  if (device.service == kUserSpaceService) {
    // AT_EACCESS tests with the effective user id, the one a later open would use; plain access()
    // tests with the real one.
    return faccessat(AT_FDCWD, device.device_node.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  }
  return access((usb_sysfs::DriversDir() + "/" + WideToUtf8(device.service)).c_str(), F_OK) == 0;
}

DWORD CMP_WaitNoPendingInstallEvents(DWORD milliseconds) {
  const char* own_queue = std::getenv("QUIL_UDEV_QUEUE");
  const std::string queue = own_queue != nullptr && *own_queue != '\0' ? own_queue : kUdevQueue;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The marker is tested before the deadline, so 0 milliseconds is a single probe. The steady
  // clock keeps the limit right when the system time is changed, and the 20 ms sleep bounds how
  // often the file system is asked.
  while (access(queue.c_str(), F_OK) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WAIT_OBJECT_0;
}

std::wstring GetDriverSearchPath() {
  const char* path = std::getenv("QUIL_DRIVER_PATH");
  return Utf8ToWide(path != nullptr && *path != '\0' ? path : kUdevRulesFolders);
}

}  // namespace plat
