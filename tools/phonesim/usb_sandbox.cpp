/*
 * Creates a temp folder, lets the tree live inside it and exports its two roots to the process
 * environment, which two live sandboxes would share and overwrite.
 */
#include "tools/phonesim/usb_sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace phonesim {

std::string UsbSandbox::MakeFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quil-usb-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("phonesim: mkdtemp failed");
  return pattern;
}

UsbSandbox::UsbSandbox(Layout layout) : folder_(MakeFolder()), tree_(folder_ + "/sys", folder_ + "/dev", layout) {
  setenv("QUIL_SYSFS_ROOT", tree_.sysfs_root().c_str(), 1);
  setenv("QUIL_DEV_ROOT", tree_.dev_root().c_str(), 1);
}

UsbSandbox::~UsbSandbox() {
  unsetenv("QUIL_SYSFS_ROOT");
  unsetenv("QUIL_DEV_ROOT");
  // The error_code overload keeps a failed removal from throwing, since an exception leaving a
  // destructor ends the process.
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

}  // namespace phonesim
