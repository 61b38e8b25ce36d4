// Tests of a phone's USB identity and driver state read from sysfs.
#include "devicelink/device/usb_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/usb/usb_driver_install.h"
#include "tools/phonesim/usb_sandbox.h"

namespace {

// The scan tests below spell these two numbers out as "VID_18D1&PID_4EE7", so the constants and
// those texts have to change together.
constexpr plat::WORD kVid = 0x18D1;
constexpr plat::WORD kPid = 0x4EE7;

// A worker stand-in: its record, the guide states stored into it and the UI posts.
class FakeWorker : public IDriverCheckHost {
 public:
  // Hands out a copy, so what a check changes in its record reaches the worker through
  // SetGuideState alone.
  void GetDeviceRecord(DeviceRecord& record) override { record = record_; }
  void SetGuideState(int guide_state) override {
    record_.Info.GuideState = guide_state;
    // Counted apart from the state itself, so that a test can tell one store from several of the
    // same value.
    ++stores_;
  }
  void PostMessageToUI(plat::UINT code) override { posts_.push_back(code); }
  bool IsSpecialDriver(plat::WORD vendor_id, plat::WORD product_id) override {
    // special_ marks just this one pair; another phone stays ordinary even while it is set.
    return special_ && vendor_id == kVid && product_id == kPid;
  }

  DeviceRecord record_;
  bool special_ = false;
  int stores_ = 0;
  std::vector<plat::UINT> posts_;
};

class UsbControlTest : public ::testing::Test {
 protected:
  phonesim::SysfsTree& tree() { return sandbox_.tree(); }

  // Fills in the hub and port that a lookup goes by. The rest keeps its defaults, so what is found
  // there afterwards came from the device.
  USBDeviceInfo At(const std::wstring& hub, int port) {
    USBDeviceInfo info;
    info.UsbCtrlName = hub;
    info.UsbPort = port;
    return info;
  }

  phonesim::UsbSandbox sandbox_;
  CUSBControl control_{0};
};

TEST_F(UsbControlTest, GetDeviceInfoReadsThePhoneOnARootOrExternalHubPort) {
  tree().AddRootHub(1, 4);
  // Holds a double quote, a backslash and an apostrophe, which must come through unchanged.
  const std::string serial = "se\"r\\ial'1";
  tree().Plug("usb1", 1, phonesim::AndroidPhone(kVid, kPid, serial));
  // A device on port 4 of bus 1 is entered as "1-4", and that is the name under which the next
  // line plugs a phone into this hub.
  tree().Plug("usb1", 4, phonesim::Hub(7));
  tree().Plug("1-4", 7, phonesim::AndroidPhone(0x12D1, 0x107E, "HUBPHONE"));

  // The last two rows name the same hub with and without the "\\.\" prefix; both forms must find
  // it.
  for (const auto& [hub, port, vid, serial_number] :
       {std::tuple{L"\\\\.\\usb1", 1, kVid, serial}, std::tuple{L"\\\\.\\1-4", 7, plat::WORD{0x12D1}, std::string("HUBPHONE")},
        std::tuple{L"1-4", 7, plat::WORD{0x12D1}, std::string("HUBPHONE")}}) {
    USBDeviceInfo info = At(hub, port);
    ASSERT_EQ(control_.GetDeviceInfo(info), 1) << plat::WideToUtf8(hub);
    EXPECT_EQ(info.VendorID, vid);
    EXPECT_EQ(info.SerialNum, plat::Utf8ToWide(serial_number));
    EXPECT_EQ(info.ManufactureName, L"Quilphone");
    EXPECT_EQ(info.ProductName, L"Q1 Android");
    // Read the three arrays by column: entry 0 is the first interface, entry 1 the second. The
    // zeros in entry 2 show that nothing is written behind the last one.
    const plat::BYTE classes[] = {0x06, 0xFF, 0x00};
    const plat::BYTE subclasses[] = {0x01, 0x42, 0x00};
    const plat::BYTE protocols[] = {0x01, 0x01, 0x00};
    EXPECT_EQ(0, memcmp(info.InterfaceClass, classes, 3));
    EXPECT_EQ(0, memcmp(info.InterfaceSubClass, subclasses, 3));
    EXPECT_EQ(0, memcmp(info.InterfaceProtocol, protocols, 3));
  }
}

TEST_F(UsbControlTest, GetDeviceInfoFindsNothingWhereNoDeviceIs) {
  tree().AddRootHub(1, 4);
  tree().Plug("usb1", 2, phonesim::Hub(4));
  phonesim::UsbDevice unready = phonesim::AndroidPhone(kVid, kPid, "X");
  // Present in the tree but not configured, which must count as no device.
  unready.configured = false;
  tree().Plug("usb1", 3, unready);
  // In order: an empty port, a port that holds a hub, the unconfigured phone, a port number beyond
  // the hub's 4, and a bus that does not exist.
  for (const auto& [hub, port] : {std::pair{L"\\\\.\\usb1", 1}, std::pair{L"\\\\.\\usb1", 2}, std::pair{L"\\\\.\\usb1", 3},
                                  std::pair{L"\\\\.\\usb1", 9}, std::pair{L"\\\\.\\usb2", 1}}) {
    USBDeviceInfo info = At(hub, port);
    EXPECT_EQ(control_.GetDeviceInfo(info), 0) << plat::WideToUtf8(hub) << " " << port;
  }
}

TEST_F(UsbControlTest, DeviceWithoutStringsKeepsItsNames) {
  tree().AddRootHub(1, 2);
  phonesim::UsbDevice phone = phonesim::AndroidPhone(kVid, kPid, "");
  phone.manufacturer.clear();
  phone.product.clear();
  tree().Plug("usb1", 1, phone);
  USBDeviceInfo info = At(L"\\\\.\\usb1", 1);
  // A value set beforehand, to show that a missing product string leaves the field alone and does
  // not clear it.
  info.ProductName = L"kept";
  ASSERT_EQ(control_.GetDeviceInfo(info), 1);
  EXPECT_EQ(info.ProductName, L"kept");
  // The interfaces are still read when the device has no strings.
  EXPECT_EQ(info.InterfaceClass[1], 0xFF);
}

TEST_F(UsbControlTest, ParseInterfaceTablesWalksOnlyWhatIsThere) {
  // The 3 near the end is the index of the serial number string; the last part of this test sets
  // it to 0.
  const plat::USB_DEVICE_DESCRIPTOR with_strings = {18, 1, 0x200, 0, 0, 0, 64, kVid, kPid, 0, 0, 0, 3, 1};
  // Puts a 9-byte configuration header before the body and writes the total length into bytes 2
  // and 3, low byte first. 60 interfaces of 9 bytes make 549 = 0x225, stored as 0x25, 0x02.
  const auto config = [](std::vector<plat::BYTE> body) {
    std::vector<plat::BYTE> out = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    out.insert(out.end(), body.begin(), body.end());
    out[2] = static_cast<plat::BYTE>(out.size());
    out[3] = static_cast<plat::BYTE>(out.size() >> 8);
    return out;
  };
  // Byte 0 is the descriptor's length, byte 1 its type, and bytes 5 to 7 are the class, subclass
  // and protocol.
  const std::vector<plat::BYTE> iface = {9, 4, 0, 0, 2, 0xFF, 0x42, 0x01, 0};
  // Three bytes longer than the usual 9, so the walk has to step by the length byte and not by a
  // fixed size.
  const std::vector<plat::BYTE> iface12 = {12, 4, 0, 0, 2, 0x08, 0x06, 0x50, 0, 0, 0, 0};
  const std::vector<plat::BYTE> class0 = {9, 4, 0, 0, 2, 0x00, 0x01, 0x01, 0};

  struct Case {
    const char* what;
    std::vector<plat::BYTE> body;
    std::vector<plat::BYTE> classes;
  };
  std::vector<plat::BYTE> many;
  // Ten more than the 50 entries the record has room for; the surplus must be dropped and not
  // written behind the arrays.
  for (int i = 0; i < 60; ++i) many.insert(many.end(), iface.begin(), iface.end());
  std::vector<plat::BYTE> zero_length = iface;
  // A step of length 0 would never move on, so the walk must end here. The interface behind it, of
  // class 0x08, must not show up.
  zero_length.insert(zero_length.end(), {0, 4, 0});
  zero_length.insert(zero_length.end(), iface12.begin(), iface12.end());
  std::vector<plat::BYTE> past_end = iface;
  // Claims 9 bytes but has 6, so its class 0x03 must not be taken although that byte is there.
  past_end.insert(past_end.end(), {9, 4, 0, 0, 2, 0x03});
  // The skipped class 0 interface leaves no gap: the one behind it lands in entry 0.
  std::vector<plat::BYTE> mixed = class0;
  mixed.insert(mixed.end(), iface12.begin(), iface12.end());
  const Case cases[] = {
      {"class 0 skipped, 12-byte interface taken", mixed, {0x08}},
      {"zero length ends the walk", zero_length, {0xFF}},
      {"descriptor running past the end", past_end, {0xFF}},
      {"more than 50 interfaces", many, std::vector<plat::BYTE>(50, 0xFF)},
  };
  for (const Case& c : cases) {
    USBDeviceInfo info;
    info.InterfaceClass[49] = 0xEE;  // behind the written entries it stays
    EXPECT_TRUE(control_.ParseInterfaceTables(config(c.body), with_strings, info)) << c.what;
    std::vector<plat::BYTE> expected = c.classes;
    // Builds the whole array that is expected. For {0x08} that is 0x08, 48 zeros and the 0xEE
    // marker in entry 49. With 50 classes the marker is overwritten.
    expected.resize(50, 0);
    if (c.classes.size() < 50) expected[49] = 0xEE;
    EXPECT_EQ(std::vector<plat::BYTE>(info.InterfaceClass, info.InterfaceClass + 50), expected) << c.what;
  }
  plat::USB_DEVICE_DESCRIPTOR without_strings = with_strings;
  without_strings.iSerialNumber = 0;
  USBDeviceInfo info;
  // False here tells of the missing serial number string, not of a failed walk: the interface has
  // been stored all the same.
  EXPECT_FALSE(control_.ParseInterfaceTables(config(iface), without_strings, info));
  EXPECT_EQ(info.InterfaceClass[0], 0xFF);
}

TEST_F(UsbControlTest, ReCheckUSBDeviceLeaveFollowsThePlug) {
  tree().AddRootHub(1, 4);
  tree().Plug("usb1", 2, phonesim::AndroidPhone(kVid, kPid, "A"));
  EXPECT_EQ(control_.ReCheckUSBDeviceLeave(L"\\\\.\\usb1", 2), 1);
  // An empty port and, below, an unknown hub both answer 0, the same as a phone that has left.
  EXPECT_EQ(control_.ReCheckUSBDeviceLeave(L"\\\\.\\usb1", 3), 0);
  EXPECT_EQ(control_.ReCheckUSBDeviceLeave(L"\\\\.\\usb9", 2), 0);
  // The entry's name again: bus 1, port 2.
  tree().Unplug("1-2");
  EXPECT_EQ(control_.ReCheckUSBDeviceLeave(L"\\\\.\\usb1", 2), 0);
}

// Adds a worker whose record names the phone on port 2 of usb1. Nothing is plugged in there yet:
// each test plugs in the phone it needs, or none.
class DriverStateTest : public UsbControlTest {
 protected:
  DriverStateTest() {
    tree().AddRootHub(1, 4);
    worker_.record_.Info = At(L"\\\\.\\usb1", 2);
    worker_.record_.Info.VendorID = kVid;
    worker_.record_.Info.ProductID = kPid;
    worker_.record_.Info.PDAPlatform = 3;
    // The folder does not exist until a test writes a rule into it, so a scan of the driver files
    // finds nothing by default.
    setenv("QUIL_DRIVER_PATH", (sandbox_.folder() + "/rules").c_str(), 1);
  }
  ~DriverStateTest() override { unsetenv("QUIL_DRIVER_PATH"); }

  // Checks a copy of the worker's record and returns the state from that copy, so repeated calls
  // in one test do not influence each other through the record.
  int Check(bool strict, bool* found_out = nullptr) {
    DeviceRecord record = worker_.record_;
    // Starts as false, so a true result was set by the check itself.
    bool found = false;
    EXPECT_TRUE(control_.CheckSystemDriverState(worker_, record, found, strict));
    if (found_out) *found_out = found;
    return record.Info.GuideState;
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    // Creates missing parent folders, so a test can name a file in a folder that is not there yet.
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << bytes;
  }

  FakeWorker worker_;
};

TEST_F(DriverStateTest, AdbInterfaceIsInPlaceWhenItsNodeIsAccessible) {
  // Plug returns the entry's name, which leads to the device node removed below.
  const std::string name = tree().Plug("usb1", 2, phonesim::AndroidPhone(kVid, kPid, "A"));
  bool found = false;
  EXPECT_EQ(Check(true, &found), kGuideStateDriverReady);
  EXPECT_TRUE(found);

  std::filesystem::remove(tree().DeviceNode(name));
  // The sysfs entry is still there without the node, so the interface counts as found but not as
  // usable.
  EXPECT_EQ(Check(true, &found), kGuideStateNeedDriver);
  EXPECT_TRUE(found);
  // The service the driver search named is the one that does not run.
  worker_.record_.Aux.DriverService = L"USBFS";
  EXPECT_EQ(Check(true), kGuideStateServiceStopped);
  // The service name is compared with its case: "usbfs" gives a different state from "USBFS".
  worker_.record_.Aux.DriverService = L"usbfs";
  EXPECT_EQ(Check(true), kGuideStateNeedDriver);
}

TEST_F(DriverStateTest, PhoneWithoutAdbInterface) {
  phonesim::UsbDevice mtp_only = phonesim::AndroidPhone(kVid, kPid, "A");
  // The adb interface is the last of the simulated phone's interfaces, so this leaves a phone
  // without it.
  mtp_only.interfaces.pop_back();
  tree().Plug("usb1", 2, mtp_only);
  bool found = true;
  EXPECT_EQ(Check(true, &found), kGuideStateNeedDriver);
  EXPECT_FALSE(found);
  // Listed in SpecialDriver: seen, undecided.
  worker_.special_ = true;
  // The same phone as before; being listed turns "needs a driver" into an undecided state, which
  // the full check settles by the driver files.
  EXPECT_EQ(Check(true, &found), kGuideStateNew);
  EXPECT_TRUE(found);
  // Not an Android phone: the device itself, served by the usb driver, is enough.
  worker_.special_ = false;
  worker_.record_.Info.PDAPlatform = 0;
  EXPECT_EQ(Check(true), kGuideStateDriverReady);
}

TEST_F(DriverStateTest, AbsentDeviceNeedsADriver) {
  bool found = true;
  // The state is the same as for a phone whose node is missing; found is what tells the two apart.
  EXPECT_EQ(Check(true, &found), kGuideStateNeedDriver);
  EXPECT_FALSE(found);
}

TEST_F(DriverStateTest, FirstCheckDriverStoresTheResultInTheWorker) {
  tree().Plug("usb1", 2, phonesim::AndroidPhone(kVid, kPid, "A"));
  worker_.record_.Info.UsbCtrlName = L"usb1";  // as the worker keeps it, without "\\.\"
  EXPECT_TRUE(control_.FirstCheckDriver(worker_));
  EXPECT_EQ(worker_.record_.Info.GuideState, kGuideStateDriverReady);
  // One store and one post: a phone that is ready at once is not checked or announced again.
  EXPECT_EQ(worker_.stores_, 1);
  EXPECT_EQ(worker_.posts_, std::vector<plat::UINT>{9220});
}

// The re-enumeration of the device is a "change" trigger of its sysfs entry.
TEST_F(DriverStateTest, RepeatedChecksReenumerateTheDevice) {
  phonesim::UsbDevice mtp_only = phonesim::AndroidPhone(kVid, kPid, "A");
  mtp_only.interfaces.pop_back();
  const std::string phone = tree().Plug("usb1", 2, mtp_only);
  // Same vendor, another product, on the next port: it shows that the trigger goes to the checked
  // device alone.
  const std::string neighbour = tree().Plug("usb1", 3, phonesim::AndroidPhone(kVid, 0x4EE8, "B"));

  // Never found: the second check, both rounds of four checks while the device stays attached.
  EXPECT_TRUE(control_.FirstCheckDriver(worker_));
  EXPECT_EQ(worker_.record_.Info.GuideState, kGuideStateNeedDriver);
  // 1 for the second check and 4 for each of the two rounds, 9 in all.
  EXPECT_EQ(tree().ChangeTriggers(phone), 1 + 4 + 4);
  EXPECT_EQ(tree().ChangeTriggers(neighbour), 0);

  // Unplugged: nothing is triggered, and no entry is made up for it.
  tree().Unplug(phone);
  // The call still reports success with the device gone; the absence shows in the state, not in
  // the return value.
  EXPECT_TRUE(control_.UpdateDriverState(worker_));
  EXPECT_FALSE(std::filesystem::exists(tree().EntryPath(phone)));
}

TEST_F(DriverStateTest, PendingSetUpsAreWaitedForAsTheSystemVersionSelects) {
  const std::string phone = tree().Plug("usb1", 2, phonesim::AndroidPhone(kVid, kPid, "A"));
  const std::string queue = sandbox_.folder() + "/udev-queue";
  // The file is empty: its presence is what stands for pending set-ups, and removing it below ends
  // them.
  WriteFile(queue, "");
  setenv("QUIL_UDEV_QUEUE", queue.c_str(), 1);
  // The waiting tested here belongs to version codes up to 5, so the test stops at once if the
  // platform layer reports a higher one.
  ASSERT_LE(CUtilityFuncs::GetWindowsVersionCode(), 5);

  // Set-ups that never end: the device is triggered once, then 92 short waits with a notice at
  // the 31st, then the check itself.
  CUSBControl control(0, 0);
  EXPECT_TRUE(control.FirstCheckDriver(worker_));
  EXPECT_EQ(worker_.record_.Info.GuideState, kGuideStateDriverReady);
  EXPECT_EQ(tree().ChangeTriggers(phone), 1);
  // A check with nothing pending posts 9220 once, as the end of this test shows, so two of these
  // three posts come from the waiting.
  EXPECT_EQ(worker_.posts_, (std::vector<plat::UINT>{9220, 9220, 9220}));

  // Nothing pending: no trigger, no wait.
  std::filesystem::remove(queue);
  // Posts pile up in the worker, so they are cleared before the second check. The trigger count is
  // not reset, and staying at 1 means that no trigger was added.
  worker_.posts_.clear();
  EXPECT_TRUE(control.FirstCheckDriver(worker_));
  EXPECT_EQ(tree().ChangeTriggers(phone), 1);
  EXPECT_EQ(worker_.posts_, std::vector<plat::UINT>{9220});
  unsetenv("QUIL_UDEV_QUEUE");
}

TEST_F(DriverStateTest, UndecidedStateIsSettledByTheDriverFiles) {
  phonesim::UsbDevice mtp_only = phonesim::AndroidPhone(kVid, kPid, "A");
  mtp_only.interfaces.pop_back();
  tree().Plug("usb1", 2, mtp_only);
  // Leaves the direct check undecided, so that the driver files have to give the answer.
  worker_.special_ = true;

  EXPECT_TRUE(control_.FirstCheckDriver(worker_));
  // No rule has been written yet, so the scan finds nothing and the undecided state becomes a
  // missing driver.
  EXPECT_EQ(worker_.record_.Info.GuideState, kGuideStateNeedDriver);
  EXPECT_EQ(worker_.posts_.size(), 2u);

  // The rule the driver installer writes is what the scan finds.
  WriteFile(sandbox_.folder() + "/rules/" + plat::WideToUtf8(plat::DriverRuleFileName(kVid, kPid)),
            plat::DriverRuleText(kVid, kPid));
  EXPECT_TRUE(control_.UpdateDriverState(worker_));
  EXPECT_EQ(worker_.record_.Info.GuideState, kGuideStateDriverReady);
}

TEST_F(DriverStateTest, DriverFileScanWalksEveryFolder) {
  const std::string first = sandbox_.folder() + "/first";
  const std::string second = sandbox_.folder() + "/second";
  // The one file that matches at first. The all lower-case text in the second folder must not
  // count, which shows once this file is removed.
  WriteFile(first + "/a.rules", "VID_18D1&PID_4EE7");
  WriteFile(first + "/b.txt", "");
  WriteFile(second + "/c.rules", "vid_18d1&pid_4ee7");
  setenv("QUIL_USB_TEST_FOLDER", first.c_str(), 1);
  // A list with a variable between percent signs, which has to be expanded, and an empty element
  // between the two semicolons, which must not end the walk.
  setenv("QUIL_DRIVER_PATH", ("%QUIL_USB_TEST_FOLDER%;;" + second).c_str(), 1);
  EXPECT_TRUE(control_.TestSystemINF(kVid, kPid));
  std::filesystem::remove(first + "/a.rules");
  EXPECT_FALSE(control_.TestSystemINF(kVid, kPid));  // all lower case is no match
  WriteFile(second + "/c.rules", "VID_18d1&PID_4ee7");
  // Upper-case keywords with lower-case digits do match. The first folder has no match left, so
  // this also shows that the scan goes on to the second.
  EXPECT_TRUE(control_.TestSystemINF(kVid, kPid));
  setenv("QUIL_DRIVER_PATH", ";", 1);
  // A list of nothing but empty elements finds nothing.
  EXPECT_FALSE(control_.TestSystemINF(kVid, kPid));
  unsetenv("QUIL_USB_TEST_FOLDER");
}

TEST_F(DriverStateTest, DriverFileScanGoesOnPastNamesThatAreNoUtf8) {
  const std::string folder = sandbox_.folder() + "/rules";
  // Names a neighbouring product, so this file cannot supply the match, and the scan has to get
  // past its name to reach c.rules.
  WriteFile(folder + "/a\xFF\xFE.rules", "USB\\VID_18D1&PID_4EE8");
  WriteFile(folder + "/b\xC3.txt", "");
  WriteFile(folder + "/c.rules", "USB\\VID_18D1&PID_4EE7");
  EXPECT_TRUE(control_.TestSystemINF(kVid, kPid));
  // A product that is in none of the files makes the scan go through the whole folder, so it meets
  // the odd names whatever order the folder is listed in.
  EXPECT_FALSE(control_.TestSystemINF(kVid, 0x4EE9));
}

TEST_F(DriverStateTest, FileContainsTextReadsUtf16AndAnsi) {
  // Writes the byte order mark FF FE and then each unit with its low byte first: "V" becomes 56
  // 00.
  const auto utf16 = [](const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes;
  };
  const std::string path = sandbox_.folder() + "/f.rules";
  // A match needs one of the two spellings passed below, so all lower case fails. Text behind a
  // zero character is not searched in either encoding. The explicit length 19 (1 + 1 + 17) keeps
  // the zero inside the string, where a plain literal would end at "a". One byte is too short for
  // a byte order mark and must not be read past its end.
  const struct {
    const char* what;
    std::string bytes;
    bool contains;
  } cases[] = {
      {"utf-16 upper", utf16(u"x USB\\VID_18D1&PID_4EE7 y"), true},
      {"utf-16 lower digits", utf16(u"VID_18d1&PID_4ee7"), true},
      {"utf-16 all lower", utf16(u"vid_18d1&pid_4ee7"), false},
      {"utf-16 behind a zero", utf16(std::u16string(u"a") + u'\0' + u"VID_18D1&PID_4EE7"), false},
      {"ansi", "\xE6\x89\x8B VID_18D1&PID_4EE7", true},
      {"ansi behind a zero", std::string("a\0VID_18D1&PID_4EE7", 19), false},
      {"one byte", "V", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    // The same path is written anew for each case, replacing the content of the one before.
    WriteFile(path, c.bytes);
    EXPECT_EQ(control_.FileContainsText(plat::Utf8ToWide(path), L"VID_18D1&PID_4EE7", L"VID_18d1&PID_4ee7"), c.contains)
        << c.what;
  }
  // A file that cannot be opened counts as one without the text.
  EXPECT_FALSE(control_.FileContainsText(plat::Utf8ToWide(path + ".missing"), L"a", L"b"));
}

}  // namespace
