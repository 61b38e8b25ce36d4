/*
 * Reads the kernel's routing table line by line and keeps the rows that parse and are up. A
 * malformed row is skipped without failing the call, and the caller's table is left as it was when
 * the header cannot be read.
 */
#include "platform/net/net_route.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace plat {
namespace {

constexpr unsigned kRouteUp = 0x0001;  // RTF_UP

std::string RouteFile() {
  const char* path = std::getenv("QUIL_NET_ROUTE");
  return path && *path ? path : "/proc/net/route";
}

bool ParseHex(const std::string& text, unsigned long* value) {
  // strtoul reads empty text as 0 and stops at its end, which would pass the check below.
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 16);
  return *end == '\0';
}

}  // namespace

DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW>* table) {
  if (table == nullptr) return ERROR_INVALID_PARAMETER;
  std::ifstream in(RouteFile());
  std::string line;
  if (!in || !std::getline(in, line)) return ERROR_NOT_SUPPORTED;  // header line
  table->clear();
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    unsigned long d = 0, g = 0, f = 0, m = 0, mk = 0;
    if (!ParseHex(dest, &d) || !ParseHex(gateway, &g) || !ParseHex(flags, &f) ||
        !ParseHex(mask, &mk)) {
      continue;
    }
    if (!(f & kRouteUp)) continue;
    // The metric is printed in decimal, unlike the other numbers used here.
    m = std::strtoul(metric.c_str(), nullptr, 10);
    MIB_IPFORWARDROW row;
    row.dwForwardDest = static_cast<DWORD>(d);
    row.dwForwardMask = static_cast<DWORD>(mk);
    row.dwForwardNextHop = static_cast<DWORD>(g);
    row.dwForwardMetric1 = static_cast<DWORD>(m);
    table->push_back(row);
  }
  return NO_ERROR;
}

}  // namespace plat
