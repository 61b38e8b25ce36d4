/*
 * Gathers device records from the thread that compares the USB walks and hands them to the scan
 * thread. The three filing methods first look for what the list already holds of the same phone
 * and then replace, cancel or append, so the scan finds a settled result and not a history. The
 * scan either empties the list or works on a copy and brings back what it learned of a device.
 * Both threads touch the same vector, so each public method holds the lock for its whole access.
 */
#include "services/usb/pending_devices.h"

#include <algorithm>
#include <cstring>

namespace {

DeviceRecord RecordOf(const USBDeviceInfo& info, int change_kind) {
  DeviceRecord record;
  record.Info = info;
  // Overwrites the kind that came with the info: the comparison keeps its own marks in the same
  // field, so a device that left arrives here with kEnumNotFoundAgain.
  record.Info.ChangeKind = change_kind;
  return record;
}

// The same device read the same way: identity, product id and interface table.
bool SameReading(const USBDeviceInfo& a, const USBDeviceInfo& b) {
  return DeviceInfoEquals(a, b) && a.ProductID == b.ProductID &&
         std::memcmp(a.InterfaceClass, b.InterfaceClass, sizeof a.InterfaceClass) == 0;
}

}  // namespace

// Removals are passed over, so a phone that left and came back between two scans keeps both its
// removal and its new arrival. The iterator holds only while the caller keeps the lock.
std::vector<DeviceRecord>::iterator CPendingDevices::FindPresent(const USBDeviceInfo& info) {
  return std::find_if(records_.begin(), records_.end(), [&](const DeviceRecord& r) {
    return r.Info.ChangeKind != kDeviceRemoved && DeviceInfoEquals(r.Info, info);
  });
}

void CPendingDevices::AddArrival(const USBDeviceInfo& info) {
  DeviceRecord record = RecordOf(info, kDeviceArrived);
  CDHAutoLock lock(&lock_);
  const auto pending = FindPresent(info);
  if (pending == records_.end()) {
    records_.push_back(record);
    return;
  }
  // Reported again (the GUI's rescan): one arrival, with what is known of the same reading.
  if (SameReading(pending->Info, info)) {
    // A platform other than 0 spares the scan a new identification. A different reading does not
    // inherit it and is identified afresh.
    record.Info.PDAPlatform = pending->Info.PDAPlatform;
    record.Ext = pending->Ext;
    record.Aux = pending->Aux;
  }
  *pending = record;
}

void CPendingDevices::AddChange(const USBDeviceInfo& info) {
  DeviceRecord record = RecordOf(info, kDeviceChanged);
  CDHAutoLock lock(&lock_);
  const auto pending = FindPresent(info);
  if (pending == records_.end()) {
    records_.push_back(record);
    return;
  }
  // A phone whose arrival was not reported yet arrives with its new reading.
  record.Info.ChangeKind = pending->Info.ChangeKind;
  *pending = record;
}

void CPendingDevices::AddRemoval(const USBDeviceInfo& info) {
  const DeviceRecord record = RecordOf(info, kDeviceRemoved);
  CDHAutoLock lock(&lock_);
  bool arrival_pending = false;
  // A pending change belongs to a phone reported earlier, so it is dropped but the removal is
  // still filed: a list with a change of P becomes one with a removal of P, while an arrival of P
  // leaves nothing.
  std::erase_if(records_, [&](const DeviceRecord& r) {
    if (r.Info.ChangeKind == kDeviceRemoved || !DeviceInfoEquals(r.Info, info)) return false;
    arrival_pending = arrival_pending || r.Info.ChangeKind == kDeviceArrived;
    return true;
  });
  // A phone never reported as present needs no removal.
  if (!arrival_pending) records_.push_back(record);
}

std::vector<DeviceRecord> CPendingDevices::Take() {
  std::vector<DeviceRecord> records;
  CDHAutoLock lock(&lock_);
  // Swapping only exchanges the buffers, so the lock is held briefly and no record is copied.
  records.swap(records_);
  return records;
}

std::vector<DeviceRecord> CPendingDevices::Copy() {
  CDHAutoLock lock(&lock_);
  return records_;
}

void CPendingDevices::KeepIdentification(const DeviceRecord& identified) {
  CDHAutoLock lock(&lock_);
  for (DeviceRecord& record : records_) {
    // The list may have moved on since the copy was made. A record that meanwhile has another kind
    // or another reading keeps platform 0 and is identified by a later scan.
    if (record.Info.PDAPlatform != 0 || record.Info.ChangeKind != identified.Info.ChangeKind ||
        !SameReading(record.Info, identified.Info)) {
      continue;
    }
    record.Info.PDAPlatform = identified.Info.PDAPlatform;
    record.Ext = identified.Ext;
    record.Aux = identified.Aux;
  }
}
