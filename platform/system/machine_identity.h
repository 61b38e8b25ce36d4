// Machine identity from sysfs (root $QUIL_SYSFS_ROOT, else /sys): a disk serial number and a
// network adapter's hardware address.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// The serial number of the first fixed disk that reports one, by block device name
// (loop, ram, zram, device-mapper, md, optical, floppy, nbd and removable devices skipped).
// Read from block/<disk>/device/serial, block/<disk>/serial, the unit serial number page
// block/<disk>/device/vpd_pg80, or else the disk's wwid. The text is the disk's own, padding
// blanks included, without the line end; empty when no disk reports one.
std::string GetDiskSerialNumber();

// The hardware address of the first network adapter that is not loopback and has a non-zero
// 6-byte address (class/net/<if>/address). Adapters with a device behind them come before
// virtual ones, each group by interface index. FALSE when there is none.
BOOL GetAdapterAddress(BYTE address[6]);

}  // namespace plat
