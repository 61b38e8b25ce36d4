// Tests of the machine's identity read from a sysfs tree of the test's own.
#include "foundation/utility/machine_id.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/tests/support/scoped_user_folders.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture for each test, so the two tests share neither files nor folders.
class MachineIdTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the code under test reads it.
    std::ofstream(root_ / relative) << text;
  }

  ScopedUserFolders folders_;
  // Initialised from folders_, so it must stay declared after it.
  const fs::path root_ = folders_.sysfs();
};

}  // namespace

TEST_F(MachineIdTest, DiskSerialAndAdapterAddress) {
  std::string serial = "kept";
  GetDiskSerial(serial);
  EXPECT_EQ(serial, "kept");
  std::string address = "kept";
  EXPECT_EQ(GetMacAddress(address), kNrcNoAdapter);
  EXPECT_EQ(address, "kept");

  Write("block/sda/device/serial", "    WD-WCC4N1234567\n");
  Write("class/net/eth0/address", "0a:1b:2c:3d:4e:5f\n");
  fs::create_directories(root_ / "class/net/eth0/device");
  GetDiskSerial(serial);
  // The serial's leading blanks are kept and only the line end is dropped.
  EXPECT_EQ(serial, "    WD-WCC4N1234567");
  EXPECT_EQ(GetMacAddress(address), kNrcGoodReturn);
  EXPECT_EQ(address, "0A-1B-2C-3D-4E-5F");
}

// The only test here that asks for the PCID: it is computed once per process.
TEST_F(MachineIdTest, PcidEncodesBlanksAndReservedCharactersAndStaysTheSame) {
  Write("block/sda/device/serial", "  S3+#&%Z \n");
  Write("class/net/eth0/address", "0a:1b:2c:3d:4e:5f\n");
  const std::string pcid = GetPCID();
  // Traced: two blanks give %20%20, S3 stays, + # & % become %2B %23 %26 %25, Z stays, and the
  // last blank gives %20.
  EXPECT_EQ(pcid, "%20%20S3%2B%23%26%25Z%20");
  Write("block/sda/device/serial", "OTHER-DISK\n");
  // With the tree gone, a second reading could not yield the same value.
  fs::remove_all(root_ / "block");
  EXPECT_EQ(GetPCID(), pcid);
}
