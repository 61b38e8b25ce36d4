/*
 * Looks the variable up on each call and strips trailing slashes: "/tmp/sys//" becomes "/tmp/sys",
 * "/" stays.
 */
#include "platform/usb/sysfs_root.h"

#include <cstdlib>

namespace plat {

std::string SysfsRoot() {
  const char* root = std::getenv("QUIL_SYSFS_ROOT");
  std::string path = root != nullptr && *root != '\0' ? root : "/sys";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace plat
