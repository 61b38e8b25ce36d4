/*
 * Publishes the current phone as JSON in a shared memory slot and reads it back to check who is
 * published. SlotDeviceJson makes a text that fits, WriteDeviceSlot stores it, and PublishesPhone
 * compares a phone with what PublishedDevice parses from the slot. The functions here do not take
 * SlotPublicationLock themselves; a caller that needs a check and its next step to be one unit
 * must hold it across both.
 */
#include "services/usb/device_slot.h"

#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

namespace {

// A reader holds the slot's mutex only for a copy of the slot.
constexpr int kSlotWriteTries = 20;
// Twenty tries have 19 pauses between them, about 190 ms of sleep before giving up.
constexpr plat::DWORD kSlotRetryMs = 10;

// Counts UTF-16 units, not wchar_t: a character outside the basic plane takes two. The strict
// comparison leaves at least one unit free.
bool Fits(const std::wstring& json) {
  return plat::WideToUtf16(json).size() < static_cast<size_t>(CSharedDeviceState::kGuiReadUnits);
}

int InterfaceCount(const USBDeviceInfo& info) {
  int count = 0;
  while (count < kInterfaceTableSize && info.InterfaceClass[count] != 0) ++count;
  return count;
}

}  // namespace

std::wstring SlotDeviceJson(const DeviceRecord& record) {
  std::wstring json = CUtilityFuncs::GetDeviceJson(record);
  if (Fits(json)) return json;

  DeviceRecord shorter = record;
  USBDeviceInfo& info = shorter.Info;
  // Drops interfaces from the end, so the remaining table has no gap: with three, entry 2 goes
  // first, then 1, then 0. The JSON is rebuilt after each cut to measure its real length.
  for (int count = InterfaceCount(info); count > 0 && !Fits(json);) {
    --count;
    info.InterfaceClass[count] = 0;
    info.InterfaceSubClass[count] = 0;
    info.InterfaceProtocol[count] = 0;
    json = CUtilityFuncs::GetDeviceJson(shorter);
  }
  // Trims the longer name by one character, the manufacturer on a tie: lengths 12 and 10 go to 11,
  // 10, then 9 and 10. Serial number, ids and port stay whole, because PublishesPhone compares
  // them.
  while (!Fits(json) && !(info.ManufactureName.empty() && info.ProductName.empty())) {
    std::wstring& longer =
        info.ManufactureName.size() >= info.ProductName.size() ? info.ManufactureName : info.ProductName;
    longer.pop_back();
    json = CUtilityFuncs::GetDeviceJson(shorter);
  }
  if (Fits(json)) {
    TraceLog("SlotDeviceJson: 0x%04X_0x%04X shortened to fit the slot", info.VendorID, info.ProductID);
    return json;
  }
  TraceLog("SlotDeviceJson: 0x%04X_0x%04X does not fit the slot", info.VendorID, info.ProductID);
  // WriteDeviceSlot refuses an empty text, so the slot keeps its previous content.
  return {};
}

CDHCriticalSection& SlotPublicationLock() {
  static CDHCriticalSection lock;
  return lock;
}

bool WriteDeviceSlot(const std::wstring& text) {
  if (text.empty()) return false;
  CSharedDeviceState& shared = GetSharedDeviceState();
  for (int attempt = 0; attempt < kSlotWriteTries; ++attempt) {
    if (attempt > 0) plat::Sleep(kSlotRetryMs);
    if (shared.WriteDeviceJson(text.c_str())) return true;
  }
  TraceLog("WriteDeviceSlot: the slot was not written");
  return false;
}

std::optional<USBDeviceInfo> PublishedDevice() {
  std::vector<wchar_t> slot(CSharedDeviceState::kSlotUnits);
  CSharedDeviceState& shared = GetSharedDeviceState();
  bool read = false;
  for (int attempt = 0; attempt < kSlotWriteTries && !read; ++attempt) {
    if (attempt > 0) plat::Sleep(kSlotRetryMs);
    read = shared.ReadDeviceJson(slot.data(), CSharedDeviceState::kSlotUnits);
  }
  if (!read) {
    TraceLog("PublishedDevice: the slot was not read");
    return std::nullopt;
  }
  USBDeviceInfo published;
  // Unparsable text gives the same empty result as a failed read, which PublishesPhone takes as
  // not published.
  if (!CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(slot.data()), &published)) return std::nullopt;
  return published;
}

bool PublishesPhone(const USBDeviceInfo& info) {
  const std::optional<USBDeviceInfo> published = PublishedDevice();
  return published && published->SerialNum == info.SerialNum && published->VendorID == info.VendorID &&
         published->ProductID == info.ProductID && published->UsbPort == info.UsbPort;
}
