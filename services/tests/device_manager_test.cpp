// Tests of the device manager's workers by port.
#include "services/usb/device_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "foundation/database/local_database.h"
#include "foundation/tests/support/process_database.h"
#include "platform/tests/support/scoped_user_folders.h"

class DeviceManagerTest : public testing::Test {
 protected:
  // The database and the manager outlive a single test, so workers left by an earlier one are
  // retired here. Retired workers stay counted in removal_, which is why the tests compare
  // Retired() with a value taken beforehand instead of with a fixed number.
  void SetUp() override {
    std::filesystem::copy_file(QUIL_TEST_BIN_DIR "/kv.db", folder_.UseProgramFolder() + "/kv.db");
    database_ = ProcessWideDatabase();
    ASSERT_NE(database_, nullptr);
    manager_ = CDeviceManager::GetInstance();
    manager_->RetireAllDevices();
  }

  // The port sets both the serial and the map key: port 2 gives SN2 and the key \\.\1-1_2. Tests
  // use different ports to keep their phones apart, and change one field of the result to make
  // another phone on the same port.
  static USBDeviceInfo Phone(int port, plat::WORD product_id = 0x4EE7) {
    USBDeviceInfo info;
    info.VendorID = 0x18D1;
    info.ProductID = product_id;
    info.SerialNum = L"SN" + std::to_wstring(port);
    info.UsbCtrlName = L"\\\\.\\1-1";
    info.UsbPort = port;
    info.InterfaceClass[0] = 0xFF;
    return info;
  }

  CDeviceControl* Active(int port) { return Find(manager_->active_, port); }
  CDeviceControl* Departed(int port) { return Find(manager_->departed_, port); }
  size_t Retired() { return manager_->removal_.size(); }

  // Looks up with find, so asking for a missing port gives null and adds no entry to the manager's
  // map.
  static CDeviceControl* Find(const std::map<std::wstring, CDeviceControl*>& map, int port) {
    const auto found = map.find(L"\\\\.\\1-1_" + std::to_wstring(port));
    return found == map.end() ? nullptr : found->second;
  }

  ScopedUserFolders folder_;
  CLocalDatabase* database_ = nullptr;
  CDeviceManager* manager_ = nullptr;
};

TEST_F(DeviceManagerTest, PhoneBackOnItsPortKeepsItsWorker) {
  manager_->AddDevice(Phone(2));
  CDeviceControl* worker = Active(2);
  ASSERT_NE(worker, nullptr);
  // Set by hand, as no flow runs here; the last check then shows that the return cleared it.
  worker->SetFinished(true);

  manager_->DeleteDevice(Phone(2));
  EXPECT_EQ(Active(2), nullptr);
  EXPECT_EQ(Departed(2), worker);
  EXPECT_TRUE(worker->IsStopping());

  manager_->AddDevice(Phone(2));
  EXPECT_EQ(Active(2), worker);
  EXPECT_FALSE(worker->IsStopping());
  EXPECT_FALSE(worker->IsFinished());
}

TEST_F(DeviceManagerTest, DifferentPhoneOnThePortRetiresTheOldWorker) {
  manager_->AddDevice(Phone(3));
  CDeviceControl* old_worker = Active(3);
  manager_->DeleteDevice(Phone(3));
  const size_t retired = Retired();

  // Controller and port are unchanged, so the key is the same as before; the product id alone
  // makes this a different phone.
  USBDeviceInfo other = Phone(3, 0x4EE2);
  manager_->AddDevice(other);
  ASSERT_NE(Active(3), nullptr);
  EXPECT_NE(Active(3), old_worker);
  EXPECT_EQ(Retired(), retired + 1);
  EXPECT_TRUE(old_worker->IsStopping());

  USBDeviceInfo other_interfaces = other;
  other_interfaces.InterfaceClass[1] = 0x06;  // same product id, other interface table
  manager_->DeleteDevice(other);
  manager_->AddDevice(other_interfaces);
  EXPECT_EQ(Retired(), retired + 2);
}

// With product id and interfaces equal, only the serial tells the two phones apart. Reusing the
// first worker here would run the second phone under the wrong identity.
TEST_F(DeviceManagerTest, AnotherSerialOnThePortIsAnotherPhone) {
  manager_->AddDevice(Phone(9));
  CDeviceControl* first = Active(9);
  manager_->DeleteDevice(Phone(9));
  const size_t retired = Retired();

  USBDeviceInfo second = Phone(9);  // same model, same interfaces
  second.SerialNum = L"OTHER";
  manager_->AddDevice(second);
  ASSERT_NE(Active(9), nullptr);
  EXPECT_NE(Active(9), first);
  EXPECT_EQ(Retired(), retired + 1);
  // Its unplug is its own: the worker leaves with it.
  manager_->DeleteDevice(second);
  EXPECT_EQ(Active(9), nullptr);
  ASSERT_NE(Departed(9), nullptr);
  DeviceRecord record;
  Departed(9)->GetDeviceRecord(&record);
  EXPECT_EQ(record.Info.SerialNum, L"OTHER");
}

TEST_F(DeviceManagerTest, RepeatedAddOrDeleteChangesNothing) {
  manager_->AddDevice(Phone(4));
  CDeviceControl* worker = Active(4);
  manager_->AddDevice(Phone(4));
  EXPECT_EQ(Active(4), worker);
  manager_->DeleteDevice(Phone(4));
  // The second delete finds no active worker and must leave the departed one where it is, ready
  // for a return.
  manager_->DeleteDevice(Phone(4));
  EXPECT_EQ(Departed(4), worker);
  EXPECT_EQ(Active(4), nullptr);
}

// The maps are ordered by key text, so port 5 comes before 6 although it was added later. The
// order is not numeric: a key ending in _10 would come before one ending in _5.
TEST_F(DeviceManagerTest, FirstActiveDeviceIsTheBusyOneAndRetireAllEmptiesBothMaps) {
  EXPECT_EQ(manager_->IsBusy(), nullptr);
  manager_->AddDevice(Phone(6));
  manager_->AddDevice(Phone(5));
  manager_->AddDevice(Phone(7));
  manager_->DeleteDevice(Phone(7));
  const auto busy = manager_->IsBusy();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->Info.UsbPort, 5);
  EXPECT_EQ(busy->Key, L"\\\\.\\1-1_5");

  const size_t retired = Retired();
  manager_->RetireAllDevices();
  EXPECT_EQ(manager_->IsBusy(), nullptr);
  EXPECT_EQ(Departed(7), nullptr);
  // Two active workers and the departed one on port 7 make three.
  EXPECT_EQ(Retired(), retired + 3);
}

TEST_F(DeviceManagerTest, DevicePresentFlag) {
  manager_->SetDevicePresent(1);
  EXPECT_EQ(manager_->GetDevicePresent(), 1);
  manager_->SetDevicePresent(0);
  EXPECT_EQ(manager_->GetDevicePresent(), 0);
}

TEST_F(DeviceManagerTest, AddAndDeleteQueueTheirStatistics) {
  // What the other tests' phones queued is handed out and dropped first.
  std::vector<std::wstring> records;
  database_->GetPingbackInfo(&records);
  ASSERT_TRUE(database_->DeleteSentPingbacks());
  records.clear();

  USBDeviceInfo phone = Phone(8);
  // Shows up as platform=3 in the arrival record; the removal record has no such field.
  phone.PDAPlatform = 3;
  manager_->AddDevice(phone);
  manager_->DeleteDevice(phone);
  // Without a running sender the records wait in the database.
  ASSERT_TRUE(database_->GetPingbackInfo(&records));
  ASSERT_EQ(records.size(), 2u);
  // rfind with position 0 matches only at the start, which makes this a prefix test. It stops at
  // time= because the value after it changes from run to run.
  EXPECT_EQ(records[0].rfind(L"wendalapp.108.13?logtype=2&vpid=0x18D1_0x4EE7&sn=SN8&platform=3&time=", 0), 0u)
      << records[0];
  EXPECT_EQ(records[1].rfind(L"wendalapp.109.3?logtype=2&vpid=0x18D1_0x4EE7&sn=SN8&time=", 0), 0u)
      << records[1];
}
