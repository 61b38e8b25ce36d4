// The device manager's statistics records: text from the device is one parameter's value.
#include <Poco/URI.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/database/local_database.h"
#include "foundation/tests/support/process_database.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "services/usb/device_manager.h"

TEST(DeviceStatistics, SerialNumbersCannotAddOrCutParameters) {
  ScopedUserFolders folders;
  std::filesystem::copy_file(QUIL_TEST_BIN_DIR "/kv.db", folders.UseProgramFolder() + "/kv.db");
  CLocalDatabase* database = ProcessWideDatabase();
  ASSERT_NE(database, nullptr);
  // What earlier tests of this process queued is handed out and dropped first.
  std::vector<std::wstring> records;
  database->GetPingbackInfo(&records);
  ASSERT_TRUE(database->DeleteSentPingbacks());
  records.clear();

  USBDeviceInfo phone;
  phone.VendorID = 0x18D1;
  phone.ProductID = 0x4EE7;
  phone.SerialNum = L"X&platform=9 #1+2";
  phone.UsbCtrlName = L"\\\\.\\1-1";
  phone.UsbPort = 2;
  phone.PDAPlatform = 3;
  CDeviceManager* manager = CDeviceManager::GetInstance();
  manager->AddDevice(phone);
  manager->DeleteDevice(phone);
  manager->RetireAllDevices();

  // Without a running sender the records wait in the database as they were built.
  ASSERT_TRUE(database->GetPingbackInfo(&records));
  ASSERT_EQ(records.size(), 2u);
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  const Parameters expected[] = {
      {{"logtype", "2"}, {"vpid", "0x18D1_0x4EE7"}, {"sn", "X&platform=9 #1+2"}, {"platform", "3"},
       {"time", "*"}},
      {{"logtype", "2"}, {"vpid", "0x18D1_0x4EE7"}, {"sn", "X&platform=9 #1+2"}, {"time", "*"}}};
  for (size_t i = 0; i < records.size(); ++i) {
    Parameters found = Poco::URI("http://h/" + plat::WideToUtf8(records[i])).getQueryParameters();
    if (!found.empty() && found.back().first == "time") found.back().second = "*";
    EXPECT_EQ(found, expected[i]) << plat::WideToUtf8(records[i]);
  }
}
