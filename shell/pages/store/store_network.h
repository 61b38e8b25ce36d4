// Whether a web endpoint can be reached: a TCP connection to its host and port is made within
// a bound. A loopback endpoint needs no default route; any other one does.
#pragma once

#include <string>

constexpr int kEndpointProbeTimeoutMs = 2000;

bool IsEndpointReachable(const std::wstring& endpoint, int timeout_ms = kEndpointProbeTimeoutMs);
// Whether the machine has a way to the endpoint at all, without connecting: a loopback endpoint
// always, any other one only over a default route.
bool HasRouteTo(const std::wstring& endpoint);
// The store's web endpoint (StoreWeb of endpoints.ini).
bool IsStoreReachable();
bool HasRouteToStore();
