// Tests of identifying a plugged-in USB device.
#include "devicelink/device/device_identify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/database/local_database.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/tests/support/scoped_user_folders.h"

namespace {

// The shipped kv.db as the program's database; no identification service configured.
class DeviceIdentifyTest : public testing::Test {
 protected:
  // Runs once for the suite because the database is a singleton. The order counts: the program
  // folder is redirected and kv.db copied into it before GetInstance is called, or the database
  // would be looked for elsewhere.
  static void SetUpTestSuite() {
    folders_ = new ScopedUserFolders();
    std::filesystem::copy_file(QUIL_TEST_BIN_DIR "/kv.db", folders_->UseProgramFolder() + "/kv.db");
    ASSERT_TRUE(CLocalDatabase::GetInstance()->IsOpen());
  }
  static void TearDownTestSuite() {
    // The database goes first, while the folder that holds its file still exists.
    CLocalDatabase::ReleaseInstance();
    delete folders_;
  }
  // Static because the suite's set-up runs without a fixture object, and a pointer so that the
  // folders end in TearDownTestSuite and not at program exit.
  static ScopedUserFolders* folders_;
};
ScopedUserFolders* DeviceIdentifyTest::folders_ = nullptr;

// Slot 0 is the USB still-image interface, which is no sign of adb. With adb set, slot 1 gets the
// triple FF/42/01 that marks an adb interface.
DeviceRecord Device(plat::WORD vendor_id, const wchar_t* product, bool adb) {
  DeviceRecord record;
  record.Info.VendorID = vendor_id;
  record.Info.ProductID = 0x7001;
  record.Info.ProductName = product;
  record.Info.InterfaceClass[0] = 0x06;
  record.Info.InterfaceSubClass[0] = 0x01;
  record.Info.InterfaceProtocol[0] = 0x01;
  if (adb) {
    record.Info.InterfaceClass[1] = 0xFF;
    record.Info.InterfaceSubClass[1] = 0x42;
    record.Info.InterfaceProtocol[1] = 0x01;
  }
  return record;
}

// Vendors repeat to show that the vendor alone does not decide. 0x05AC gives three results: with
// adb it is an unsupported Android, with "iPAD" in the name (whatever its case) it is iOS, and
// otherwise it stays unidentified.
TEST_F(DeviceIdentifyTest, ClassifiesByDatabaseAndInterfaces) {
  const struct {
    plat::WORD vendor;
    const wchar_t* product;
    bool adb;
    int platform;
  } cases[] = {
      {0x18D1, L"Pixel", true, kPlatformAndroid},                  // Android vendor, adb
      {0x05AC, L"Odd", true, kPlatformAndroidUnsupported},         // adb, not an Android vendor
      {0x1234, L"My Android thing", false, kPlatformAndroidUnsupported},
      {0x05AC, L"Apple iPAD Air", false, kPlatformIOS},
      {0x05AC, L"Watch", false, kPlatformNotIdentified},
      {0x04E8, L"Samsung USB Modem", false, kPlatformNotSmartPhone},
      {0x04E8, L"Samsung Gadget", false, kPlatformNotIdentified},
      {0x045E, L"Windows Phone 8", false, kPlatformWinPhone},
      {0x1234, L"Gadget", false, kPlatformNotIdentified},
  };
  for (const auto& c : cases) {
    DeviceRecord record = Device(c.vendor, c.product, c.adb);
    CDeviceIdentify().Identify(record);
    // Identify writes its verdict into the record it was given; std::hex makes a failure print the
    // vendor as it is written in the table.
    EXPECT_EQ(record.Info.PDAPlatform, c.platform) << std::hex << c.vendor;
  }
}

TEST(DeviceIdentifyInterfaces, StopAtTheFirstEmptyClass) {
  DeviceRecord record = Device(0x18D1, L"x", true);
  EXPECT_TRUE(CDeviceIdentify::HasAdbInterface(record.Info));
  record.Info.InterfaceClass[0] = 0;  // the table ends before the adb interface
  // Slot 1 still holds the adb triple, but the scan ends at class 0 in slot 0 and does not get
  // there.
  EXPECT_FALSE(CDeviceIdentify::HasAdbInterface(record.Info));
  // A class other than 0 opens the table again. The protocol stays 0x01 from Device.
  record.Info.InterfaceClass[0] = 0xEF, record.Info.InterfaceSubClass[0] = 0x01;
  EXPECT_TRUE(CDeviceIdentify::HasIadInterface(record.Info));
  EXPECT_FALSE(CDeviceIdentify::HasCdcWmcInterface(record.Info));
}

}  // namespace
