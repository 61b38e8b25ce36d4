// Tests of the USB manager's pending list.
#include "services/usb/pending_devices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how waiting USB records about one phone are folded into what a scan still needs to hear.
// Phone builds readings that differ only in serial, product id and port, the Add calls feed them
// in, and Taken empties the list into a short string to compare. The last test reads through Copy
// instead, because its records must stay in the list between steps.
USBDeviceInfo Phone(const wchar_t* serial, plat::WORD product_id = 0x4EE7, int port = 1) {
  USBDeviceInfo info;
  info.VendorID = 0x18D1;
  info.ProductID = product_id;
  info.SerialNum = serial;
  info.UsbCtrlName = L"\\\\.\\usb1";
  info.UsbPort = port;
  info.InterfaceClass[0] = 0xFF;
  return info;
}

// What a scan would take: change kind and product id of each record, in list order.
std::string Taken(CPendingDevices& pending) {
  std::string text;
  for (const DeviceRecord& record : pending.Take()) {
    // The digit is the low four bits of the product id, so an arrival of 0x4EE7 reads "A7 ", with
    // the blank that ends each expected record.
    const char kind = record.Info.ChangeKind == kDeviceArrived ? 'A' : record.Info.ChangeKind == kDeviceChanged ? 'C' : 'R';
    text += kind + std::to_string(record.Info.ProductID & 0xF) + " ";
  }
  return text;
}

TEST(PendingDevices, OnlyEachPhonesLastRecordCounts) {
  enum Step { kArrive, kChange, kRemove };
  // A removal wipes out an arrival that was never taken, but after a lone change it stays as R:
  // that phone was reported earlier, so its leaving must be too.
  const struct {
    const char* what;
    std::vector<std::pair<Step, plat::WORD>> steps;
    std::string taken;
  } cases[] = {
      {"arrival and removal cancel out", {{kArrive, 0x4EE7}, {kRemove, 0x4EE7}}, ""},
      {"a removal cancels a change", {{kChange, 0x4EE2}, {kRemove, 0x4EE2}}, "R2 "},
      {"a change before the arrival was reported", {{kArrive, 0x4EE7}, {kChange, 0x4EE2}}, "A2 "},
      {"arrival, change and removal", {{kArrive, 0x4EE7}, {kChange, 0x4EE2}, {kRemove, 0x4EE2}}, ""},
      {"two changes", {{kChange, 0x4EE2}, {kChange, 0x4EE1}}, "C1 "},
      {"removal, then the phone is back", {{kRemove, 0x4EE7}, {kArrive, 0x4EE7}}, "R7 A7 "},
      {"reported again by a rescan", {{kArrive, 0x4EE7}, {kArrive, 0x4EE7}}, "A7 "},
      {"a rescan after a change", {{kChange, 0x4EE2}, {kArrive, 0x4EE2}}, "A2 "},
  };
  for (const auto& c : cases) {
    CPendingDevices pending;
    for (const auto& [step, product_id] : c.steps) {
      const USBDeviceInfo info = Phone(L"SN", product_id);
      if (step == kArrive) pending.AddArrival(info);
      if (step == kChange) pending.AddChange(info);
      if (step == kRemove) pending.AddRemoval(info);
    }
    EXPECT_EQ(Taken(pending), c.taken) << c.what;
  }
}

TEST(PendingDevices, OtherPhonesKeepTheirRecords) {
  CPendingDevices pending;
  pending.AddChange(Phone(L"A", 0x4EE1, 1));
  pending.AddArrival(Phone(L"B", 0x4EE2, 2));
  pending.AddArrival(Phone(L"C", 0x4EE3, 1));  // another serial on the same port
  pending.AddRemoval(Phone(L"A", 0x4EE1, 1));
  // A's removal drops its waiting change and goes to the end. C shares A's port yet survives, so
  // the port alone does not identify a phone.
  EXPECT_EQ(Taken(pending), "A2 A3 R1 ");
  EXPECT_EQ(Taken(pending), "");
}

TEST(PendingDevices, IdentificationIsKeptForTheSameReadingOnly) {
  CPendingDevices pending;
  pending.AddArrival(Phone(L"A"));
  pending.AddArrival(Phone(L"B", 0x4EE7, 2));
  DeviceRecord identified = pending.Copy()[0];
  identified.Info.PDAPlatform = 3;
  identified.Ext.StdModel = L"Q1";
  pending.KeepIdentification(identified);
  std::vector<DeviceRecord> records = pending.Copy();
  EXPECT_EQ(records[0].Info.PDAPlatform, 3);
  EXPECT_EQ(records[0].Ext.StdModel, L"Q1");
  EXPECT_EQ(records[1].Info.PDAPlatform, 0);

  // Reported again by a rescan, it keeps what is known of it.
  pending.AddArrival(Phone(L"A"));
  EXPECT_EQ(pending.Copy()[0].Info.PDAPlatform, 3);

  // A new reading of the phone is identified afresh.
  pending.AddChange(Phone(L"A", 0x4EE2));
  // The copy still carries product id 0x4EE7 while the phone now reads 0x4EE2, so this late result
  // must not stick.
  pending.KeepIdentification(identified);
  EXPECT_EQ(pending.Copy()[0].Info.PDAPlatform, 0);
}

}  // namespace
