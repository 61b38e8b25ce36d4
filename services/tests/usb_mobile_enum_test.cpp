// Tests of the USB walk and its comparison files.
#include "services/usb/usb_mobile_enum.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/code_page.h"
#include "tools/phonesim/usb_sandbox.h"

namespace {

// One report cut down to the fields the tests compare. The defaulted operator== lets EXPECT_EQ
// compare whole lists, so the number and order of reports count as well as their content.
struct Filed {
  char kind;  // 'N' new, 'C' changed, 'L' left
  std::wstring hub;
  int port;
  plat::WORD product_id;
  bool operator==(const Filed&) const = default;
};

// googletest finds this by argument-dependent lookup and prints it when a comparison fails. The
// product id appears in decimal: 0x4EE7 shows as 20199.
void PrintTo(const Filed& f, std::ostream* os) {
  *os << f.kind << " " << plat::WideToUtf8(f.hub) << ":" << f.port << " pid " << f.product_id;
}

class Recorder : public IUsbDeviceReporter {
 public:
  void ReportNew(const USBDeviceInfo& info) override { Add('N', info); }
  void ReportChanged(const USBDeviceInfo& info) override { Add('C', info); }
  void ReportLeft(const USBDeviceInfo& info) override { Add('L', info); }

  // Hands over the reports and leaves the list empty, so each Scan returns only what its own
  // comparison filed.
  std::vector<Filed> Take() { return std::exchange(filed_, {}); }

 private:
  // The serial number is not kept. A swap of two phones that differ only in serial therefore shows
  // as an 'N' and an 'L' with equal fields.
  void Add(char kind, const USBDeviceInfo& info) { filed_.push_back({kind, info.UsbCtrlName, info.UsbPort, info.ProductID}); }
  std::vector<Filed> filed_;
};

class UsbMobileEnumTest : public ::testing::Test {
 protected:
  phonesim::SysfsTree& tree() { return sandbox_.tree(); }

  // A walk and a comparison, as the worker window runs them.
  std::vector<Filed> Scan(bool expect_changed) {
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a function
    // returning a vector cannot do.
    EXPECT_TRUE(enumerator_.EnumHostControllers());
    EXPECT_EQ(enumerator_.CompareDeviceLists(recorder_), expect_changed);
    return recorder_.Take();
  }

  // Declared before the enumerator so that it is built first and destroyed last; the device tree
  // exists for as long as anything walks it.
  phonesim::UsbSandbox sandbox_;
  CUSBMobileEnum enumerator_;
  Recorder recorder_;
};

TEST_F(UsbMobileEnumTest, WalkFindsPhonesOnRootAndExternalHubPorts) {
  // Bus 2 is added before bus 1, and port 4 is filled before port 2, so the expected order cannot
  // come from the order of creation.
  tree().AddRootHub(2, 2);
  tree().AddRootHub(1, 4);
  // The quote and the backslash in the serial number must come through the walk unaltered.
  tree().Plug("usb1", 4, phonesim::AndroidPhone(0x18D1, 0x4EE7, "ROOT\"PORT\\1"));
  tree().Plug("usb1", 2, phonesim::Hub(4));
  // Names follow the sysfs scheme: "1-2" is the hub on port 2 of bus 1, and "1-2.3" is the hub on
  // port 3 of that one. DEEP thus sits two external hubs below the root.
  tree().Plug("1-2", 3, phonesim::Hub(4));
  tree().Plug("1-2.3", 1, phonesim::AndroidPhone(0x12D1, 0x107E, "DEEP"));
  tree().Plug("1-2", 4, phonesim::AndroidPhone(0x2717, 0xFF48, "EXT"));
  tree().Plug("usb2", 1, phonesim::AndroidPhone(0x04E8, 0x6860, "BUS2"));

  ASSERT_TRUE(enumerator_.EnumHostControllers());
  const std::vector<USBDeviceInfo>& found = enumerator_.CurrentDevices();
  // Stops the test on a wrong count, because the loop below indexes expected with positions in
  // found.
  ASSERT_EQ(found.size(), 4u);
  // Bus order, then port order, depth first.
  const struct {
    const wchar_t* hub;
    int port;
    plat::WORD vid;
    const wchar_t* serial;
  } expected[] = {{L"\\\\.\\1-2.3", 1, 0x12D1, L"DEEP"},
                  {L"\\\\.\\1-2", 4, 0x2717, L"EXT"},
                  {L"\\\\.\\usb1", 4, 0x18D1, L"ROOT\"PORT\\1"},
                  {L"\\\\.\\usb2", 1, 0x04E8, L"BUS2"}};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].UsbCtrlName, expected[i].hub);
    EXPECT_EQ(found[i].UsbPort, expected[i].port);
    EXPECT_EQ(found[i].VendorID, expected[i].vid);
    EXPECT_EQ(found[i].SerialNum, expected[i].serial);
    EXPECT_EQ(found[i].ManufactureName, L"Quilphone");
    EXPECT_EQ(found[i].ProductName, L"Q1 Android");
    EXPECT_EQ(found[i].InterfaceClass[0], 0x06);
    EXPECT_EQ(found[i].InterfaceClass[1], 0xFF);
    EXPECT_EQ(found[i].InterfaceSubClass[1], 0x42);
    EXPECT_EQ(found[i].InterfaceProtocol[1], 0x01);
    // A class of 0 marks the end of the interface table, so this shows that just the two
    // interfaces checked above were filed.
    EXPECT_EQ(found[i].InterfaceClass[2], 0x00);
    EXPECT_EQ(found[i].PDAPlatform, 0);
    EXPECT_EQ(found[i].GuideState, kGuideStateNew);
  }
}

TEST_F(UsbMobileEnumTest, DevicesThatAreNoCandidatesAreNotListed) {
  // One case per port, with port 7 left empty. The phones that get past the configured check
  // differ in product id, so the id of the single survivor tells which case passed.
  tree().AddRootHub(1, 7);
  tree().Plug("usb1", 1, phonesim::Mouse());
  phonesim::UsbDevice unready = phonesim::AndroidPhone(0x18D1, 0x4EE7, "A");
  unready.configured = false;
  tree().Plug("usb1", 2, unready);
  // Vendor and product id are both zero here, while the rest is an ordinary phone.
  tree().Plug("usb1", 3, phonesim::AndroidPhone(0, 0, "ZERO"));
  tree().Plug("usb1", 4, phonesim::Hub(2));
  phonesim::UsbDevice no_pipes = phonesim::AndroidPhone(0x18D1, 0x4EE8, "");
  for (auto& interface : no_pipes.interfaces) interface.endpoints.clear();
  tree().Plug("usb1", 5, no_pipes);
  // A descriptors file that ends after the device descriptor: no configuration to read.
  const std::string cut = tree().Plug("usb1", 6, phonesim::AndroidPhone(0x18D1, 0x4EE9, "CUT"));
  // A USB device descriptor is 18 bytes long, so the cut falls exactly where the configuration
  // descriptor would begin.
  std::filesystem::resize_file(tree().EntryPath(cut) + "/descriptors", 18);

  ASSERT_TRUE(enumerator_.EnumHostControllers());
  const std::vector<USBDeviceInfo>& found = enumerator_.CurrentDevices();
  ASSERT_EQ(found.size(), 1u);  // no pipes open passes, like two or more
  EXPECT_EQ(found[0].ProductID, 0x4EE8);
  // A missing serial number does not keep a phone off the list.
  EXPECT_EQ(found[0].SerialNum, L"");
}

TEST_F(UsbMobileEnumTest, ComparisonFilesArrivalsChangesAndRemovals) {
  tree().AddRootHub(1, 4);
  const std::wstring root = L"\\\\.\\usb1";
  // A root hub with nothing plugged in files no report, and the comparison says that nothing
  // changed.
  EXPECT_EQ(Scan(false), std::vector<Filed>{});

  tree().Plug("usb1", 1, phonesim::AndroidPhone(0x18D1, 0x4EE7, "A"));
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'N', root, 1, 0x4EE7}}));
  // The comparison before this one made its list the new baseline, so an unchanged tree is silent.
  EXPECT_EQ(Scan(false), std::vector<Filed>{});

  // Moved to another port: gone from the old one, new on the other.
  tree().Unplug("1-1");
  tree().Plug("usb1", 3, phonesim::AndroidPhone(0x18D1, 0x4EE7, "A"));
  // The arrival is filed before the removal although the phone left port 1 first; the list
  // comparison fixes that order.
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'N', root, 3, 0x4EE7}, {'L', root, 1, 0x4EE7}}));

  // A change of USB mode on the same port: new product id, then a new interface table.
  tree().Unplug("1-3");
  tree().Plug("usb1", 3, phonesim::AndroidPhone(0x18D1, 0x4EE2, "A"));
  // Same port and serial number but product id 0x4EE7 became 0x4EE2: a single change carrying the
  // new id, not a removal plus an arrival.
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'C', root, 3, 0x4EE2}}));
  tree().Unplug("1-3");
  phonesim::UsbDevice adb_only = phonesim::AndroidPhone(0x18D1, 0x4EE2, "A");
  // Dropping the first interface shifts the table while product id and serial number stay as they
  // were, so the table alone must trigger the change.
  adb_only.interfaces.erase(adb_only.interfaces.begin());
  tree().Plug("usb1", 3, adb_only);
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'C', root, 3, 0x4EE2}}));

  tree().Unplug("1-3");
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'L', root, 3, 0x4EE2}}));
  EXPECT_EQ(Scan(false), std::vector<Filed>{});
}

// Walks one port through the serials "", "FIRST" and "SECOND" with everything else equal. Going
// from unknown to "FIRST" is silent, yet "FIRST" must be remembered during that silent scan, or
// "SECOND" would match the unknown serial too and not be filed as a new phone.
TEST_F(UsbMobileEnumTest, SerialNumberJoinsTheIdentityOnlyOnceKnown) {
  tree().AddRootHub(1, 2);
  const std::wstring root = L"\\\\.\\usb1";
  tree().Plug("usb1", 1, phonesim::AndroidPhone(0x18D1, 0x4EE7, ""));
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'N', root, 1, 0x4EE7}}));
  tree().Unplug("1-1");
  tree().Plug("usb1", 1, phonesim::AndroidPhone(0x18D1, 0x4EE7, "FIRST"));
  EXPECT_EQ(Scan(false), std::vector<Filed>{});
  tree().Unplug("1-1");
  tree().Plug("usb1", 1, phonesim::AndroidPhone(0x18D1, 0x4EE7, "SECOND"));
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'N', root, 1, 0x4EE7}, {'L', root, 1, 0x4EE7}}));
}

TEST_F(UsbMobileEnumTest, ClearReportsEveryDeviceAgain) {
  tree().AddRootHub(1, 4);
  tree().Plug("usb1", 1, phonesim::AndroidPhone(0x18D1, 0x4EE7, "A"));
  tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, "B"));
  Scan(true);
  // Forgets the baseline, so both phones, still plugged in, count as arrivals again.
  enumerator_.Clear();
  EXPECT_EQ(Scan(true), (std::vector<Filed>{{'N', L"\\\\.\\usb1", 1, 0x4EE7}, {'N', L"\\\\.\\usb1", 2, 0x4EE7}}));
  // With the baseline gone first, unplugging the root hub leaves nothing to compare against, and
  // no 'L' is filed for either phone.
  enumerator_.Clear();
  tree().Unplug("usb1");
  EXPECT_EQ(Scan(false), std::vector<Filed>{});
}

// The fixture uses an enumerator of its own instead of this shared one, so no baseline leaks from
// one test into the next.
TEST(UsbMobileEnumInstance, IsOneObject) {
  EXPECT_NE(CUSBMobileEnum::GetInstance(), nullptr);
  EXPECT_EQ(CUSBMobileEnum::GetInstance(), CUSBMobileEnum::GetInstance());
}

}  // namespace
