/*
 * Resolves the adb server's address from two environment variables, the socket one before the port
 * one, keeping the defaults when neither gives a usable port.
 */
#include "devicelink/adb/adb_server_address.h"

#include <cstdlib>

#include "devicelink/adb/adb_constants.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"

namespace {

// A decimal port 1-65535, else 0.
plat::WORD ParsePort(const std::string& text) {
  // Five digits at most keep strtoul from overflowing: "99999" passes here and becomes 0 in the
  // range check below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long port = std::strtoul(text.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535 ? static_cast<plat::WORD>(port) : 0;
}

std::string Variable(const wchar_t* name) {
  std::wstring value;
  plat::GetEnvironmentVariable(name, &value);
  return plat::WideToUtf8(value);
}

}  // namespace

AdbServerAddress GetAdbServerAddress() {
  AdbServerAddress address;
  address.port = kAdbDefaultServerPort;
  const std::string socket = Variable(kAdbServerSocketVariable);
  if (socket.rfind("tcp:", 0) == 0) {
    const std::string rest = socket.substr(4);
    const size_t colon = rest.rfind(':');
    const plat::WORD port = ParsePort(colon == std::string::npos ? rest : rest.substr(colon + 1));
    if (port != 0) {
      address.port = port;
      const std::string host = colon == std::string::npos ? "" : rest.substr(0, colon);
      if (!host.empty() && host != "localhost") address.host = host;
      return address;
    }
  }
  if (const plat::WORD port = ParsePort(Variable(kAdbServerPortVariable)); port != 0) address.port = port;
  return address;
}
