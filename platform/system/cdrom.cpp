/*
 * Finds optical drives that sit on USB devices and can detach one from the system. Listing
 * resolves each block entry to its real folder and climbs from there to the USB device for the
 * serial. The folder path it returns is what EjectCdRom expects, since the control file is opened
 * below it.
 */
#include "platform/system/cdrom.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"
#include "platform/usb/sysfs_root.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
  const std::string text = ReadWholeFile(file.string()).value_or(std::string());
  return text.substr(0, text.find('\n'));
}

// The serial of the nearest USB device (a folder with idVendor) above a sysfs folder.
bool FindUsbSerial(const fs::path& device, const fs::path& root, std::string* serial) {
  std::error_code error;
  // The device folder itself is tried first. has_relative_path turns false at "/", which ends the
  // climb even when root is not an ancestor.
  for (fs::path folder = device; folder.has_relative_path() && folder != root;
       folder = folder.parent_path()) {
    if (fs::exists(folder / "idVendor", error)) {
      *serial = FirstLine(folder / "serial");
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<CdRomDrive> ListCdRomDrives() {
  std::vector<CdRomDrive> drives;
  std::error_code error;
  const fs::path root = fs::weakly_canonical(fs::path(SysfsRoot()), error);
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(root / "block", error)) {
    if (entry.path().filename().string().starts_with("sr")) entries.push_back(entry.path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    // The entries under block are links; only the resolved path has the USB device among its
    // parents.
    const fs::path device = fs::canonical(entry, error);
    std::string serial;
    if (error || !FindUsbSerial(device, root, &serial)) continue;
    drives.push_back({Utf8ToWide(serial), Utf8ToWide(device.string())});
  }
  return drives;
}

EjectResult EjectCdRom(const std::wstring& device_path) {
  const std::string control = WideToUtf8(device_path) + "/device/delete";
  const int fd = open(control.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(errno));
    return EjectResult::kOpenFailed;
  }
  ssize_t written = -1;
  do {
    written = write(fd, "1", 1);
  } while (written < 0 && errno == EINTR);
  // close may change errno, so the write's error is kept first.
  const int write_error = errno;
  close(fd);
  if (written != 1) {
    // A write of zero bytes sets no errno, so EIO stands in for it.
    SetLastError(static_cast<DWORD>(written < 0 ? write_error : EIO));
    return EjectResult::kEjectFailed;
  }
  return EjectResult::kEjected;
}

}  // namespace plat
