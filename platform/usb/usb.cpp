/*
 * Answers hub queries by turning a hub name and a port into a sysfs entry name and reading that
 * entry's attributes. A caller lists the root hubs, opens one by its prefixed path and asks about
 * ports from 1 up; a name from GetNodeConnectionName, given the prefix, opens the next hub down.
 * UsbHub keeps just its name and the port count read at opening, so every query reads the tree
 * afresh and two answers about one port can differ.
 */
#include "platform/usb/usb.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "platform/base/code_page.h"
#include "platform/usb/usb_sysfs.h"

namespace plat {
namespace {

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

std::string Entry(const std::string& name) { return usb_sysfs::DevicesDir() + "/" + name; }

// The text is in Mbit/s. Values from 5000 up, such as "10000", count as SuperSpeed; empty or
// unknown text falls back to full speed.
BYTE SpeedOf(const std::string& text) {
  if (text == "1.5") return UsbLowSpeed;
  if (text == "12") return UsbFullSpeed;
  if (text == "480") return UsbHighSpeed;
  return std::strtod(text.c_str(), nullptr) >= 5000 ? UsbSuperSpeed : UsbFullSpeed;
}

// Endpoints of the first alternate setting of every interface in a configuration.
ULONG CountEndpoints(const std::vector<BYTE>& configuration) {
  ULONG endpoints = 0;
  size_t at = 0;
  // The length check below keeps `at` within the data, so this unsigned subtraction cannot wrap.
  while (configuration.size() - at >= 2) {
    const BYTE length = configuration[at];
    // A zero length would loop forever, and one past the end means a cut-off descriptor; either
    // ends the walk with the count so far.
    if (length < 2 || length > configuration.size() - at) break;
    // Byte 3 is the alternate setting and byte 4 the endpoint count. An interface listed with 2
    // endpoints as alternate 0 and 3 as alternate 1 adds 2.
    if (configuration[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && length >= 9 && configuration[at + 3] == 0) {
      endpoints += configuration[at + 4];
    }
    at += length;
  }
  return endpoints;
}

// A string descriptor holding the text: UTF-16LE after the two head bytes, at most 126 units.
std::vector<BYTE> StringDescriptor(const std::string& text) {
  std::u16string units = WideToUtf16(Utf8ToWide(text));
  // The head's length byte must hold 2 + 2 * units: 126 units give 254, but 127 would give 256 and
  // wrap to 0.
  if (units.size() > 126) units.resize(126);
  std::vector<BYTE> out = {static_cast<BYTE>(2 + 2 * units.size()), USB_STRING_DESCRIPTOR_TYPE};
  for (char16_t unit : units) {
    out.push_back(static_cast<BYTE>(unit & 0xFF));
    out.push_back(static_cast<BYTE>(unit >> 8));
  }
  return out;
}

}  // namespace

std::vector<std::wstring> GetUsbRootHubNames() {
  std::vector<unsigned long> buses;
  if (DIR* dir = opendir(usb_sysfs::DevicesDir().c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("usb", 0) == 0 && usb_sysfs::IsDeviceName(name)) buses.push_back(std::stoul(name.substr(3)));
    }
    closedir(dir);
  }
  // Sorted as numbers, since as text "usb10" would come before "usb2".
  std::sort(buses.begin(), buses.end());
  std::vector<std::wstring> names;
  for (unsigned long bus : buses) names.push_back(L"usb" + std::to_wstring(bus));
  return names;
}

std::unique_ptr<UsbHub> UsbHub::Open(std::wstring_view path) {
  if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix) return nullptr;
  const std::string name = WideToUtf8(path.substr(kDevicePrefix.size()));
  if (!usb_sysfs::IsDeviceName(name)) return nullptr;
  // An ordinary device has a maxchild of 0, so it is not opened as a hub.
  const std::optional<unsigned long> ports = usb_sysfs::ReadNumber(Entry(name) + "/maxchild", 10);
  if (!ports || *ports == 0 || *ports > 255) return nullptr;
  return std::unique_ptr<UsbHub>(new UsbHub(name, static_cast<ULONG>(*ports)));
}

std::string UsbHub::DeviceName(ULONG port) const {
  if (name_.rfind("usb", 0) == 0) return name_.substr(3) + "-" + std::to_string(port);
  return name_ + "." + std::to_string(port);
}

BOOL UsbHub::GetNodeConnectionInformation(USB_NODE_CONNECTION_INFORMATION_EX* info) const {
  const ULONG port = info->ConnectionIndex;
  if (port == 0 || port > ports_) return FALSE;
  *info = USB_NODE_CONNECTION_INFORMATION_EX{};
  // The reset cleared the index too, so it is put back. It also set NoDeviceConnected, which the
  // return for an empty port relies on.
  info->ConnectionIndex = port;
  const std::string dir = Entry(DeviceName(port));
  const std::optional<unsigned long> devnum = usb_sysfs::ReadNumber(dir + "/devnum", 10);
  if (!devnum) return TRUE;
  const std::optional<usb_sysfs::Descriptors> descriptors = usb_sysfs::ReadDescriptors(dir);
  if (!descriptors) {
    info->ConnectionStatus = DeviceEnumerating;
    return TRUE;
  }
  info->ConnectionStatus = DeviceConnected;
  std::memcpy(&info->DeviceDescriptor, descriptors->device.data(), sizeof info->DeviceDescriptor);
  info->DeviceAddress = static_cast<WORD>(*devnum);
  info->Speed = SpeedOf(usb_sysfs::ReadText(dir + "/speed").value_or(""));
  info->DeviceIsHub = usb_sysfs::ReadNumber(dir + "/maxchild", 10).value_or(0) > 0 ? TRUE : FALSE;
  const unsigned long active = usb_sysfs::ReadNumber(dir + "/bConfigurationValue", 10).value_or(0);
  info->CurrentConfigurationValue = static_cast<BYTE>(active);
  for (const std::vector<BYTE>& configuration : descriptors->configurations) {
    // Byte 5 is bConfigurationValue. An active value of 0 means unconfigured, and the pipe count
    // stays 0.
    if (active != 0 && configuration[5] == active) info->NumberOfOpenPipes = CountEndpoints(configuration);
  }
  return TRUE;
}

std::wstring UsbHub::GetNodeConnectionName(ULONG port) const {
  if (port == 0 || port > ports_) return {};
  const std::string name = DeviceName(port);
  if (usb_sysfs::ReadNumber(Entry(name) + "/maxchild", 10).value_or(0) == 0) return {};
  return Utf8ToWide(name);
}

BOOL UsbHub::GetDescriptorFromNodeConnection(ULONG port, WORD value, WORD /*language*/, WORD length,
                                             std::vector<BYTE>* descriptor) const {
  if (port == 0 || port > ports_) return FALSE;
  const std::string dir = Entry(DeviceName(port));
  const std::optional<usb_sysfs::Descriptors> descriptors = usb_sysfs::ReadDescriptors(dir);
  if (!descriptors) return FALSE;
  const BYTE type = static_cast<BYTE>(value >> 8);
  const BYTE index = static_cast<BYTE>(value & 0xFF);
  std::vector<BYTE> answer;
  if (type == USB_DEVICE_DESCRIPTOR_TYPE) {
    answer = descriptors->device;
  } else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE) {
    // The index is a position in the list, not a bConfigurationValue: a device with one
    // configuration answers only index 0.
    if (index >= descriptors->configurations.size()) return FALSE;
    answer = descriptors->configurations[index];
  } else if (type == USB_STRING_DESCRIPTOR_TYPE) {
    if (index == 0) {
      answer = {4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04};  // one language: US English
    } else {
      USB_DEVICE_DESCRIPTOR device;
      std::memcpy(&device, descriptors->device.data(), sizeof device);
      // The device descriptor says which number each string has. Index 0 was answered above, so a
      // field of 0, meaning no string, cannot match here.
      const char* attribute = index == device.iManufacturer ? "manufacturer"
                              : index == device.iProduct    ? "product"
                              : index == device.iSerialNumber ? "serial"
                                                              : nullptr;
      if (attribute == nullptr) return FALSE;
      const std::optional<std::string> text = usb_sysfs::ReadText(dir + "/" + attribute);
      if (!text) return FALSE;
      answer = StringDescriptor(*text);
    }
  } else {
    return FALSE;
  }
  // Length fields inside the answer keep their full values, so a caller can fetch 9 bytes of a
  // configuration, read wTotalLength and ask again.
  if (answer.size() > length) answer.resize(length);
  *descriptor = std::move(answer);
  return TRUE;
}

}  // namespace plat
