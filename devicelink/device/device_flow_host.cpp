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
  std::wstring value;
  if (plat::GetEnvironmentVariable(L"QUIL_FLOW_PAUSE_MS", &value) == 0 || value.empty()) return timings;
  const plat::DWORD pause = static_cast<plat::DWORD>(std::wcstoul(value.c_str(), nullptr, 10));
  timings.retry_pause_ms = pause;
  timings.recheck_pause_ms = pause;
  return timings;
}
