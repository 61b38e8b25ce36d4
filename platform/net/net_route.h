// The IPv4 routing table, as the IP helper gives it (from /proc/net/route; $QUIL_NET_ROUTE
// names another file in that format, for tests).
#pragma once

#include <vector>

#include "platform/base/win_types.h"

namespace plat {

// Addresses are in network byte order, as on Windows.
struct MIB_IPFORWARDROW {
  DWORD dwForwardDest = 0;
  DWORD dwForwardMask = 0;
  DWORD dwForwardNextHop = 0;
  DWORD dwForwardMetric1 = 0;
};

// The routes that are up. NO_ERROR, or ERROR_NOT_SUPPORTED when the table cannot be read.
DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW>* table);

}  // namespace plat
