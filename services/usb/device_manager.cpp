/*
 * Turns phone arrivals and departures into moves of a worker between the active map, the departed
 * map and the removal list, with lock_ guarding all three. Arrivals and departures are first
 * recorded as statistics, then UpdateDevicePresence decides whether the port's worker is moved,
 * retired or newly made. Retiring only flags and queues a worker, because its flow may be running
 * on another thread; the monitor pass deletes it later. The maps hold raw pointers, so a worker
 * must sit in exactly one container at a time.
 */
#include "services/usb/device_manager.h"

#include <Poco/ThreadPool.h>

#include <algorithm>
#include <cstring>

#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

// Vendor 0x18D1 with product 0x4EE7 gives the vpid value "0x18D1_0x4EE7", 13 characters, well
// inside the buffer.
std::wstring DeviceStatistics(const wchar_t* key, const USBDeviceInfo& info) {
  wchar_t vpid[32];
  std::swprintf(vpid, sizeof(vpid) / sizeof(vpid[0]), L"0x%04X_0x%04X", info.VendorID,
                info.ProductID);
  return key + PingbackParam(L"vpid", vpid) + PingbackParam(L"sn", info.SerialNum);
}

// The phone the worker was made for: the same serial number when the worker knows one, the
// same product id and the same interface table.
bool SamePhone(CDeviceControl* worker, const USBDeviceInfo& info) {
  // An empty serial in the worker's record matches any phone, but a known one does not match a
  // phone that reports none. The memcmp covers the whole fixed-size class table, so unused entries
  // must be equal too.
  DeviceRecord record;
  worker->GetDeviceRecord(&record);
  return (record.Info.SerialNum.empty() || record.Info.SerialNum == info.SerialNum) &&
         record.Info.ProductID == info.ProductID &&
         std::memcmp(record.Info.InterfaceClass, info.InterfaceClass,
                     sizeof(info.InterfaceClass)) == 0;
}

}  // namespace

CDeviceManager::CDeviceManager() = default;

CDeviceManager::~CDeviceManager() {
  // Ends the monitor thread before the maps are torn down. If Stop ran earlier it returns at once,
  // and the loop below frees workers that were added or came to an end since then.
  Stop();
  // A worker whose flow Stop had to leave running is not freed; the maps forget it.
  CDHAutoLock lock(&lock_);
  for (CDeviceControl* worker : AllWorkers()) {
    if (!worker->IsRunning()) delete worker;
  }
  active_.clear();
  departed_.clear();
  removal_.clear();
}

void CDeviceManager::AddDevice(const USBDeviceInfo& info) {
  // Recorded before the maps are consulted, so an arrival on a port that already has an active
  // worker is counted as well.
  const std::wstring record = DeviceStatistics(kStatPhoneArrived, info) +
                              PingbackParam(L"platform", std::to_wstring(info.PDAPlatform));
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->PostPingback(record, true);
  TraceLog("%s", plat::WideToUtf8(record).c_str());
  UpdateDevicePresence(info, false);
}

bool CDeviceManager::DeleteDevice(const USBDeviceInfo& info) {
  const std::wstring record = DeviceStatistics(kStatPhoneLeft, info);
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->PostPingback(record, true);
  TraceLog("%s", plat::WideToUtf8(record).c_str());
  UpdateDevicePresence(info, true);
  return true;
}

void CDeviceManager::UpdateDevicePresence(const USBDeviceInfo& info, bool leaving) {
  const std::wstring key = CUtilityFuncs::FormatDeviceKey(info);
  CDHAutoLock lock(&lock_);
  WorkerMap& target = leaving ? departed_ : active_;
  WorkerMap& source = leaving ? active_ : departed_;
  // A repeated arrival or departure for the same port ends here and leaves the worker already in
  // the target map untouched.
  if (target.count(key) != 0) return;

  if (auto found = source.find(key); found != source.end()) {
    CDeviceControl* worker = found->second;
    // Removed from the source map before the decision: the worker goes either to the target map or
    // to the removal list, and staying here too would get it deleted twice.
    source.erase(found);
    if (SamePhone(worker, info)) {
      worker->SetStopping(leaving);
      // A returning phone gets its flow again, since the monitor skips finished workers.
      if (!leaving) worker->SetFinished(false);
      target.emplace(key, worker);
      return;
    }
    RetireWorker(worker);
  }

  // Reached when the port has no worker to move, or when its old one belonged to another phone and
  // was just retired. release() passes ownership to the map.
  auto worker = std::make_unique<CDeviceControl>();
  DeviceRecord record;
  record.Key = key;
  record.Info = info;
  worker->SetDeviceRecord(record);
  target.emplace(key, worker.release());
}

// The caller must take the worker out of its map.
void CDeviceManager::RetireWorker(CDeviceControl* worker) {
  worker->SetStopping(true);
  removal_.push_back(worker);
}

void CDeviceManager::RetireAllDevices(const std::vector<USBDeviceInfo>& kept) {
  CDHAutoLock lock(&lock_);
  // The port key alone is not enough: another phone plugged into the same port since then must not
  // keep the old worker.
  const auto is_kept = [&kept](const std::wstring& key, CDeviceControl* worker) {
    return std::any_of(kept.begin(), kept.end(), [&](const USBDeviceInfo& info) {
      return CUtilityFuncs::FormatDeviceKey(info) == key && SamePhone(worker, info);
    });
  };
  for (auto it = active_.begin(); it != active_.end();) {
    if (is_kept(it->first, it->second)) {
      ++it;
      continue;
    }
    RetireWorker(it->second);
    it = active_.erase(it);
  }
  for (auto& [key, worker] : departed_) RetireWorker(worker);
  departed_.clear();
}

void CDeviceManager::RenewDevice(const USBDeviceInfo& info) {
  CDHAutoLock lock(&lock_);
  const auto found = active_.find(CUtilityFuncs::FormatDeviceKey(info));
  if (found != active_.end() && SamePhone(found->second, info)) found->second->SetFinished(false);
}

std::unique_ptr<DeviceRecord> CDeviceManager::IsBusy() {
  CDHAutoLock lock(&lock_);
  if (active_.empty()) return nullptr;
  auto record = std::make_unique<DeviceRecord>();
  // First means the smallest key, not the earliest arrival: on one hub, port 10 sorts before port
  // 2 because keys compare as text. ProcessNextDevice picks the same worker.
  active_.begin()->second->GetDeviceRecord(record.get());
  return record;
}

void CDeviceManager::SetDevicePresent(int present) {
  // A lock of its own, so the flag can be used while a monitor pass holds lock_ to report a setup
  // failure.
  CDHAutoLock lock(&flag_lock_);
  device_present_ = present;
}

int CDeviceManager::GetDevicePresent() {
  CDHAutoLock lock(&flag_lock_);
  return device_present_;
}
