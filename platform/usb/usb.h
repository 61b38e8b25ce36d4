// USB hubs, their ports and the devices on them, in place of the hub I/O controls.
// Read from <root>/bus/usb/devices/ (root: $QUIL_SYSFS_ROOT, else /sys); entries may be
// folders or links. Hub names are the sysfs names: "usb1" is the root hub of bus 1, "1-2" a
// hub on its port 2; the device on port p of a hub is "B-p" behind root hub "usbB" and
// "<hub>.p" behind any other. A hub path is the name with the "\\.\" prefix ("\\.\1-2").
// Descriptors come from the binary `descriptors` file; string descriptors are rebuilt from
// `manufacturer`, `product` and `serial`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
  BYTE bLength;
  BYTE bDescriptorType;
  WORD bcdUSB;
  BYTE bDeviceClass;
  BYTE bDeviceSubClass;
  BYTE bDeviceProtocol;
  BYTE bMaxPacketSize0;
  WORD idVendor;
  WORD idProduct;
  WORD bcdDevice;
  BYTE iManufacturer;
  BYTE iProduct;
  BYTE iSerialNumber;
  BYTE bNumConfigurations;
};

struct USB_CONFIGURATION_DESCRIPTOR {
  BYTE bLength;
  BYTE bDescriptorType;
  WORD wTotalLength;
  BYTE bNumInterfaces;
  BYTE bConfigurationValue;
  BYTE iConfiguration;
  BYTE bmAttributes;
  BYTE MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
  BYTE bLength;
  BYTE bDescriptorType;
  BYTE bInterfaceNumber;
  BYTE bAlternateSetting;
  BYTE bNumEndpoints;
  BYTE bInterfaceClass;
  BYTE bInterfaceSubClass;
  BYTE bInterfaceProtocol;
  BYTE iInterface;
};
#pragma pack(pop)
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18 && sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9 &&
              sizeof(USB_INTERFACE_DESCRIPTOR) == 9);

constexpr BYTE USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr BYTE USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr BYTE USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr BYTE USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr BYTE USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

// USB_CONNECTION_STATUS values.
constexpr ULONG NoDeviceConnected = 0;
constexpr ULONG DeviceConnected = 1;
constexpr ULONG DeviceEnumerating = 9;  // present, descriptors not readable yet

// USB_DEVICE_SPEED values.
constexpr BYTE UsbLowSpeed = 0;
constexpr BYTE UsbFullSpeed = 1;
constexpr BYTE UsbHighSpeed = 2;
constexpr BYTE UsbSuperSpeed = 3;

// The answer of IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, without the pipe list.
struct USB_NODE_CONNECTION_INFORMATION_EX {
  ULONG ConnectionIndex = 0;  // in: the 1-based port
  USB_DEVICE_DESCRIPTOR DeviceDescriptor = {};
  BYTE CurrentConfigurationValue = 0;
  BYTE Speed = UsbLowSpeed;
  BOOL DeviceIsHub = FALSE;
  WORD DeviceAddress = 0;
  ULONG NumberOfOpenPipes = 0;  // endpoints of the active configuration (control pipe not counted)
  ULONG ConnectionStatus = NoDeviceConnected;
};

// The root hubs of the machine in bus order ("usb1", "usb2", "usb10").
std::vector<std::wstring> GetUsbRootHubNames();

// An open hub: what CreateFile on a hub path gives, with the hub requests as methods.
class UsbHub {
 public:
  // Opens "\\.\<hub name>"; null when the path names no hub (no such entry, or not a hub).
  static std::unique_ptr<UsbHub> Open(std::wstring_view path);

  // The hub's port count (`maxchild`), as bNumberOfPorts of IOCTL_USB_GET_NODE_INFORMATION.
  ULONG NumberOfPorts() const { return ports_; }

  // IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX for the port in info->ConnectionIndex.
  // FALSE for a port the hub does not have; an empty port answers NoDeviceConnected.
  BOOL GetNodeConnectionInformation(USB_NODE_CONNECTION_INFORMATION_EX* info) const;

  // IOCTL_USB_GET_NODE_CONNECTION_NAME: the name of the hub on the port ("1-2.3"), empty
  // when the port holds no hub.
  std::wstring GetNodeConnectionName(ULONG port) const;

  // IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION: descriptor `value` (type << 8 | index)
  // of the device on the port, at most `length` bytes, as the device would answer it; for
  // string descriptors `language` is the language id. FALSE when there is no device or no
  // such descriptor.
  BOOL GetDescriptorFromNodeConnection(ULONG port, WORD value, WORD language, WORD length,
                                       std::vector<BYTE>* descriptor) const;

 private:
  UsbHub(std::string name, ULONG ports) : name_(std::move(name)), ports_(ports) {}
  std::string DeviceName(ULONG port) const;

  std::string name_;
  ULONG ports_;
};

}  // namespace plat
