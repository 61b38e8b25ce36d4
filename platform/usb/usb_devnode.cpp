#include "platform/usb/usb_devnode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/code_page.h"
#include "platform/usb/usb_sysfs.h"

namespace plat {
namespace {

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr char kChangeAction[] = "change\n";

// The device on a hub's port: "B-p" behind root hub "usbB", "<hub>.p" behind any other.
std::string DeviceOnPort(const std::string& hub, ULONG port) {
  if (hub.rfind("usb", 0) == 0) return hub.substr(3) + "-" + std::to_string(port);
  return hub + "." + std::to_string(port);
}

}  // namespace

CONFIGRET CM_Locate_DevNode(DEVINST* node, std::wstring_view hub_path, ULONG port) {
  if (node == nullptr || port == 0 || hub_path.substr(0, kDevicePrefix.size()) != kDevicePrefix) {
    return CR_NO_SUCH_DEVNODE;
  }
  const std::string hub = WideToUtf8(hub_path.substr(kDevicePrefix.size()));
  if (!usb_sysfs::IsDeviceName(hub)) return CR_NO_SUCH_DEVNODE;
  const std::string entry = DeviceOnPort(hub, port);
  if (access((usb_sysfs::DevicesDir() + "/" + entry + "/uevent").c_str(), F_OK) != 0) return CR_NO_SUCH_DEVNODE;
  node->entry = entry;
  return CR_SUCCESS;
}

CONFIGRET CM_Reenumerate_DevNode(const DEVINST& node, ULONG /*flags*/) {
  if (!usb_sysfs::IsDeviceName(node.entry)) return CR_NO_SUCH_DEVNODE;
  // Appending leaves the attribute's text in place where uevent is a plain file; sysfs takes
  // the written action whatever the file position.
  const int fd = open((usb_sysfs::DevicesDir() + "/" + node.entry + "/uevent").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? CR_NO_SUCH_DEVNODE : CR_FAILURE;
  ssize_t written;
  while ((written = write(fd, kChangeAction, sizeof kChangeAction - 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  return written == static_cast<ssize_t>(sizeof kChangeAction - 1) ? CR_SUCCESS : CR_FAILURE;
}

}  // namespace plat
