// Whether a web endpoint can be reached: a TCP connection to its host and port is made within
// a bound. A loopback endpoint needs no default route; any other one does.
#pragma once

#include <string>

constexpr int kEndpointProbeTimeoutMs = 2000;

bool IsEndpointReachable(const std::wstring& endpoint, int timeout_ms = kEndpointProbeTimeoutMs);
// The store's web endpoint (StoreWeb of endpoints.ini).
bool IsStoreReachable();
