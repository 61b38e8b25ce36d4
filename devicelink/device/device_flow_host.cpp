/*
 * Keeps the process-wide host pointer and flow timings. The pointer is atomic and the timings are
 * copied in and out under a mutex, so threads can set and read them concurrently.
 */
#include "devicelink/device/device_flow_host.h"

#include <atomic>
#include <cwchar>
#include <mutex>

#include "platform/base/environment.h"

namespace {

std::atomic<IDeviceFlowHost*> g_host{nullptr};
std::mutex g_timings_lock;
DeviceFlowTimings g_timings;

}  // namespace

void SetDeviceFlowHost(IDeviceFlowHost* host) { g_host.store(host); }

IDeviceFlowHost* GetDeviceFlowHost() { return g_host.load(); }

void SetDeviceFlowTimings(const DeviceFlowTimings& timings) {
  std::lock_guard<std::mutex> lock(g_timings_lock);
  g_timings = timings;
}

DeviceFlowTimings GetDeviceFlowTimings() {
  std::lock_guard<std::mutex> lock(g_timings_lock);
  return g_timings;
}

DeviceFlowTimings DeviceFlowTimingsFromEnvironment() {
  DeviceFlowTimings timings;
  // 0: not overridden (an override is never 0).
  const plat::DWORD pause = plat::MillisecondsFromEnvironment(L"QUIL_FLOW_PAUSE_MS", 0);
  // Only the two pauses take the override: 50 makes both 50 ms, while tries and longer limits keep
  // their defaults.
  if (pause == 0) return timings;
  timings.retry_pause_ms = pause;
  timings.recheck_pause_ms = pause;
  return timings;
}
