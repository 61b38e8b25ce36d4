// Tests of the machine identity read from sysfs.
#include "platform/system/machine_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/net/net_route.h"
#include "platform/tests/support/scoped_user_folders.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// A sysfs tree of the test's own, named by QUIL_SYSFS_ROOT.
class SysfsTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so a value set by the route test would otherwise
  // reach tests that run after it.
  void TearDown() override { unsetenv("QUIL_NET_ROUTE"); }

  // Creates the parent folders first, since a stream cannot. The unnamed stream closes at the end
  // of its statement, so the bytes are in the file before the code under test reads it. A second
  // call for the same path replaces the content.
  void Write(const std::string& relative, const std::string& bytes) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  void Adapter(const std::string& name, const std::string& address, int index, bool physical, int type = 1) {
    Write("class/net/" + name + "/address", address + "\n");
    Write("class/net/" + name + "/ifindex", std::to_string(index) + "\n");
    Write("class/net/" + name + "/type", std::to_string(type) + "\n");
    if (physical) fs::create_directories(root_ / "class/net" / name / "device");
  }

  // Turns a failed lookup into "none" so a test can compare one string. The buffer holds six digit
  // pairs, five dashes and the closing zero: 12 + 5 + 1 = 18.
  std::string Mac() {
    BYTE address[6] = {};
    if (!GetAdapterAddress(address)) return "none";
    char text[18];
    snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1], address[2], address[3],
             address[4], address[5]);
    return text;
  }

  // Must stay declared before root_, which is initialized from it.
  ScopedUserFolders folders_;
  const fs::path root_ = folders_.sysfs();
};

}  // namespace

TEST_F(SysfsTest, DiskSerialComesFromTheFirstFixedDisk) {
  EXPECT_EQ(GetDiskSerialNumber(), "");
  Write("block/loop0/removable", "0\n");
  Write("block/loop0/serial", "LOOP\n");
  Write("block/sda/removable", "1\n");  // a USB stick
  Write("block/sda/device/serial", "STICK\n");
  Write("block/vdb/removable", "0\n");
  Write("block/vdb/serial", "LATER\n");
  Write("block/sdb/removable", "0\n");
  Write("block/sdb/device/serial", "   \n");  // blank: not a serial
  // loop0 is passed over though it is not removable and has a serial, sda for being removable and
  // sdb for its blank serial, which leaves vdb.
  EXPECT_EQ(GetDiskSerialNumber(), "LATER");
  Write("block/nvme0n1/removable", "0\n");
  Write("block/nvme0n1/device/serial", "  S3EW NX0K+#&%  \n");
  // Only the line end is dropped; the blanks on both sides belong to the serial. The disk written
  // last wins here, so the order of creation does not decide.
  EXPECT_EQ(GetDiskSerialNumber(), "  S3EW NX0K+#&%  ");
}

TEST_F(SysfsTest, DiskSerialFromTheUnitSerialNumberPage) {
  Write("block/sdc/removable", "0\n");
  // The explicit length keeps the leading zero byte, at which a plain C string would end. The
  // header's last byte, 0x0A, gives 10 characters: two blanks and the eight of WD-12345, so the
  // zero after them is not part of the serial.
  Write("block/sdc/device/vpd_pg80", std::string("\x00\x80\x00\x0A", 4) + "  WD-12345" + std::string(1, '\0'));
  EXPECT_EQ(GetDiskSerialNumber(), "  WD-12345");
  Write("block/sdc/device/vpd_pg80", std::string("\x00\x83\x00\x02", 4) + "XY");  // another page
  Write("block/sdc/device/wwid", "naa.5000c500a1b2c3d4\n");
  EXPECT_EQ(GetDiskSerialNumber(), "naa.5000c500a1b2c3d4");
}

TEST_F(SysfsTest, MacAddressPrefersPhysicalAdaptersByIndex) {
  EXPECT_EQ(Mac(), "none");
  Adapter("lo", "00:00:00:00:00:00", 1, false, 772);
  Adapter("lo2", "02:00:00:00:00:09", 2, false, 772);
  Adapter("docker0", "02:42:ac:11:00:02", 3, false);
  // lo2 has a usable address and a lower index than docker0, but its type 772 rules it out. A
  // virtual adapter is accepted while there is no physical one.
  EXPECT_EQ(Mac(), "02-42-AC-11-00-02");
  Adapter("wlan0", "a4:5e:60:e1:02:03", 7, true);
  Adapter("eth0", "00:1a:2b:3c:4d:5e", 5, true);
  Adapter("eth1", "00:00:00:00:00:00", 4, true);
  Adapter("eth2", "garbage", 2, true);
  // Among the physical adapters by index, eth2 (2) cannot be parsed and eth1 (4) is all zeros, so
  // eth0 (5) comes before wlan0 (7).
  EXPECT_EQ(Mac(), "00-1A-2B-3C-4D-5E");
}

TEST_F(SysfsTest, RouteTableFromProcFormat) {
  const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  Write("route", head +
                     "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                     "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                     "eth1\t0000000A\t00000000\t0000\t0\t0\t0\t000000FF\t0\t0\t0\n"
                     "bad line\n");
  setenv("QUIL_NET_ROUTE", (root_ / "route").c_str(), 1);
  std::vector<MIB_IPFORWARDROW> table;
  ASSERT_EQ(GetIpForwardTable(&table), DWORD{NO_ERROR});
  ASSERT_EQ(table.size(), 2u);  // the route that is not up is left out
  EXPECT_EQ(table[0].dwForwardDest, 0x000200C0u);
  EXPECT_EQ(table[0].dwForwardMask, 0x00FFFFFFu);
  EXPECT_EQ(table[1].dwForwardDest, 0u);
  EXPECT_EQ(table[1].dwForwardNextHop, 0x010200C0u);  // 192.0.2.1 in network byte order
  EXPECT_EQ(table[1].dwForwardMetric1, 100u);

  setenv("QUIL_NET_ROUTE", (root_ / "missing").c_str(), 1);
  // A file that cannot be opened is an error, not an empty table.
  EXPECT_EQ(GetIpForwardTable(&table), DWORD{ERROR_NOT_SUPPORTED});
}
