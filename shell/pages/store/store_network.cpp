/*
 * Answers whether a web endpoint can be used in two stages: a parse and route test that opens no
 * connection, then a TCP connect with a timeout. The connecting test runs the route test first, so
 * an unusable address or a missing route is answered without opening a socket. No result is kept
 * between calls.
 */
#include "shell/pages/store/store_network.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"

namespace {

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

}  // namespace

bool HasRouteTo(const std::wstring& endpoint) {
  try {
    const Poco::URI uri(plat::WideToUtf8(endpoint));
    const std::string scheme = uri.getScheme();
    if ((scheme != "http" && scheme != "https") || uri.getHost().empty()) return false;
    return IsLoopbackHost(uri.getHost()) || HasDefaultRoute();
  } catch (const Poco::Exception&) {
    return false;
  }
}

bool IsEndpointReachable(const std::wstring& endpoint, int timeout_ms) {
  if (!HasRouteTo(endpoint)) return false;
  try {
    const Poco::URI uri(plat::WideToUtf8(endpoint));
    Poco::Net::StreamSocket socket;
    // Poco's Timespan counts microseconds, so the default 2000 ms becomes 2,000,000. getPort gives
    // the scheme's usual port, 80 or 443, when the address names none.
    socket.connect(Poco::Net::SocketAddress(uri.getHost(), uri.getPort()),
                   Poco::Timespan(static_cast<long>(timeout_ms) * 1000));
    socket.close();
    return true;
  } catch (const Poco::Exception&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsStoreReachable() { return IsEndpointReachable(GetEndpoint(kEndpointStoreWeb)); }

bool HasRouteToStore() { return HasRouteTo(GetEndpoint(kEndpointStoreWeb)); }
