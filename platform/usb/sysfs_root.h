// The root of the sysfs tree the layer reads (USB, disks, network interfaces, optical
// drives): $QUIL_SYSFS_ROOT, else /sys. Tests point it at simulated trees.
#pragma once

#include <string>

namespace plat {

// Without a trailing '/'.
std::string SysfsRoot();

}  // namespace plat
