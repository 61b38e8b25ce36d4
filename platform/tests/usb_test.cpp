// Tests of USB hubs, ports and devices read from a sysfs tree.
#include "platform/usb/usb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/usb/usb_pnp.h"
#include "tools/phonesim/sysfs_tree.h"

using namespace plat;

namespace {

// Each test gets a fresh folder with an empty device tree and runs once per layout given at the
// end of the file. Tests plug devices into the tree and then read them back through the layer.
class UsbTest : public ::testing::TestWithParam<phonesim::Layout> {
 protected:
  UsbTest() : tree_(temp_.sysfs(), temp_ / "dev", GetParam()) {
    setenv("QUIL_DEV_ROOT", (temp_ / "dev").c_str(), 1);
  }

  // The root hub usb1 with 4 ports: a phone on 2, a 4-port hub on 3 with a mouse on its port 1.
  void PlugMachine() {
    tree_.AddRootHub(1, 4);
    tree_.Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, "0123456789ABCDEF"));
    tree_.Plug("usb1", 3, phonesim::Hub(4));
    tree_.Plug("1-3", 1, phonesim::Mouse());
  }

  // ConnectionIndex is the input that selects the port; the call fills in the rest. A failed query
  // marks the test failed but still returns the struct, so the caller's own checks run too.
  USB_NODE_CONNECTION_INFORMATION_EX Connection(const UsbHub& hub, ULONG port) {
    USB_NODE_CONNECTION_INFORMATION_EX info;
    info.ConnectionIndex = port;
    EXPECT_TRUE(hub.GetNodeConnectionInformation(&info));
    return info;
  }

  // Must stay declared before the tree, which is built from its paths and destroyed first.
  ScopedUserFolders temp_;
  phonesim::SysfsTree tree_;
};

TEST_P(UsbTest, RootHubsComeInBusOrder) {
  // Added out of order, with a two-digit bus: sorting by text would put usb10 before usb2. The
  // stray names have no number, a non-number, a number too long for an integer, or belong to a
  // device or an interface; none may be listed.
  for (int bus : {10, 2, 1}) tree_.AddRootHub(bus, 2);
  for (const char* stray : {"usb", "usbx", "usb123456789012345678901234567890", "1-2", "1-2:1.0"}) {
    std::filesystem::create_directories(tree_.EntryPath(stray));
  }
  EXPECT_EQ(GetUsbRootHubNames(), (std::vector<std::wstring>{L"usb1", L"usb2", L"usb10"}));
}

TEST_P(UsbTest, OnlyHubPathsOpen) {
  PlugMachine();
  const auto root = UsbHub::Open(L"\\\\.\\usb1");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->NumberOfPorts(), 4u);
  const auto external = UsbHub::Open(L"\\\\.\\1-3");
  ASSERT_TRUE(external);
  EXPECT_EQ(external->NumberOfPorts(), 4u);
  // In order: a phone, which is not a hub; a name without the prefix; a bus that does not exist; a
  // path that climbs out and back; a trailing dot; and nothing at all.
  for (const wchar_t* path : {L"\\\\.\\1-2", L"usb1", L"\\\\.\\usb7", L"\\\\.\\1-3/../1-3", L"\\\\.\\1-3.", L""}) {
    EXPECT_FALSE(UsbHub::Open(path)) << plat::WideToUtf8(path);
  }
}

TEST_P(UsbTest, PortsReportTheirDevices) {
  PlugMachine();
  const auto root = UsbHub::Open(L"\\\\.\\usb1");
  ASSERT_TRUE(root);

  const USB_NODE_CONNECTION_INFORMATION_EX phone = Connection(*root, 2);
  EXPECT_EQ(phone.ConnectionStatus, DeviceConnected);
  EXPECT_EQ(phone.DeviceDescriptor.idVendor, 0x18D1);
  EXPECT_EQ(phone.DeviceDescriptor.idProduct, 0x4EE7);
  EXPECT_EQ(phone.Speed, UsbHighSpeed);
  EXPECT_EQ(phone.NumberOfOpenPipes, 5u);  // MTP 3 + adb 2
  EXPECT_EQ(phone.CurrentConfigurationValue, 1);
  EXPECT_EQ(phone.DeviceAddress, 2);
  EXPECT_FALSE(phone.DeviceIsHub);
  // Only a hub has a name to open, so a phone's port gives an empty one.
  EXPECT_EQ(root->GetNodeConnectionName(2), L"");

  // Asking about an empty port succeeds and reports that nothing is there, unlike a port the hub
  // does not have.
  EXPECT_EQ(Connection(*root, 1).ConnectionStatus, NoDeviceConnected);
  EXPECT_TRUE(Connection(*root, 3).DeviceIsHub);
  EXPECT_EQ(root->GetNodeConnectionName(3), L"1-3");

  const auto external = UsbHub::Open(L"\\\\.\\1-3");
  const USB_NODE_CONNECTION_INFORMATION_EX mouse = Connection(*external, 1);
  EXPECT_EQ(mouse.ConnectionStatus, DeviceConnected);
  EXPECT_EQ(mouse.NumberOfOpenPipes, 1u);
  EXPECT_EQ(mouse.Speed, UsbLowSpeed);

  // Ports count from 1, so 0 and 5 lie just outside this hub's 1 to 4.
  for (ULONG port : {0u, 5u}) {
    USB_NODE_CONNECTION_INFORMATION_EX info;
    info.ConnectionIndex = port;
    EXPECT_FALSE(root->GetNodeConnectionInformation(&info));
  }
}

TEST_P(UsbTest, DeviceStillBeingSetUpIsNotConnected) {
  tree_.AddRootHub(1, 2);
  phonesim::UsbDevice phone = phonesim::AndroidPhone(0x18D1, 0x4EE7, "X");
  // The device is present but has no active configuration, so its port is neither empty nor
  // connected, and its descriptors cannot be read.
  phone.configured = false;
  tree_.Plug("usb1", 1, phone);
  const auto root = UsbHub::Open(L"\\\\.\\usb1");
  EXPECT_EQ(Connection(*root, 1).ConnectionStatus, DeviceEnumerating);
  std::vector<BYTE> descriptor;
  EXPECT_FALSE(root->GetDescriptorFromNodeConnection(1, 0x0200, 0, 9, &descriptor));
}

TEST_P(UsbTest, DescriptorsAsTheDeviceAnswersThem) {
  PlugMachine();
  const auto root = UsbHub::Open(L"\\\\.\\usb1");
  const std::vector<BYTE> all = phonesim::DescriptorBytes(phonesim::AndroidPhone(0x18D1, 0x4EE7, "X"));

  std::vector<BYTE> head;
  // The high byte of the value is the descriptor type (2, configuration) and the low byte its
  // index. Nine bytes are just the configuration's header, which starts after the 18-byte device
  // descriptor.
  ASSERT_TRUE(root->GetDescriptorFromNodeConnection(2, 0x0200, 0, 9, &head));
  EXPECT_EQ(head, std::vector<BYTE>(all.begin() + 18, all.begin() + 27));
  std::vector<BYTE> config;
  // The length is only an upper limit: asking for 1000 bytes returns the ones that exist, without
  // padding.
  ASSERT_TRUE(root->GetDescriptorFromNodeConnection(2, 0x0200, 0, 1000, &config));
  EXPECT_EQ(config, std::vector<BYTE>(all.begin() + 18, all.end()));

  std::vector<BYTE> languages;
  ASSERT_TRUE(root->GetDescriptorFromNodeConnection(2, 0x0300, 0, 255, &languages));
  // String 0 is the list of languages: length 4, type 3, then 0x0409 with its low byte first.
  EXPECT_EQ(languages, (std::vector<BYTE>{4, 3, 0x09, 0x04}));
  std::vector<BYTE> product;
  ASSERT_TRUE(root->GetDescriptorFromNodeConnection(2, 0x0302, 0x0409, 255, &product));
  // A two-byte header and two bytes for each of the ten characters make 22.
  EXPECT_EQ(product.size(), 2 + 2 * std::string("Q1 Android").size());
  EXPECT_EQ(product[1], 3);
  EXPECT_EQ(product[2], 'Q');

  std::vector<BYTE> none;
  EXPECT_FALSE(root->GetDescriptorFromNodeConnection(2, 0x0304, 0x0409, 255, &none));  // no string 4
  EXPECT_FALSE(root->GetDescriptorFromNodeConnection(2, 0x0201, 0, 255, &none));       // one configuration
  EXPECT_FALSE(root->GetDescriptorFromNodeConnection(1, 0x0200, 0, 255, &none));       // empty port
}

TEST_P(UsbTest, StringsAreRebuiltIntactAndBounded) {
  tree_.AddRootHub(1, 3);
  // Quotes, a backslash, spaces and non-ASCII characters must all survive the way through the
  // tree.
  const std::string serial = "a\"b\\c 'd' 手机";
  tree_.Plug("usb1", 1, phonesim::AndroidPhone(0x18D1, 0x4EE7, serial));
  tree_.Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, std::string(300, 'x')));
  const auto root = UsbHub::Open(L"\\\\.\\usb1");

  std::vector<BYTE> text;
  ASSERT_TRUE(root->GetDescriptorFromNodeConnection(1, 0x0303, 0x0409, 255, &text));
  std::u16string units;
  // Skips the header and joins each pair low byte first: 0x4B, 0x62 becomes 0x624B.
  for (size_t i = 2; i + 1 < text.size(); i += 2) units += static_cast<char16_t>(text[i] | (text[i + 1] << 8));
  EXPECT_EQ(text[0], text.size());
  EXPECT_EQ(Utf16ToWide(units), Utf8ToWide(serial));

  ASSERT_TRUE(root->GetDescriptorFromNodeConnection(2, 0x0303, 0x0409, 255, &text));
  // The length field is one byte and characters take two, so the most that fits is 2 + 2 * 126 =
  // 254; the other 174 characters are cut.
  EXPECT_EQ(text.size(), 254u);
  EXPECT_EQ(text[0], 254);
}

TEST_P(UsbTest, UnplugEmptiesThePortAndRemovesTheNode) {
  PlugMachine();
  // The mouse sits on port 1 of the hub, so unplugging the hub must take this node away as well.
  const std::string node = tree_.DeviceNode("1-3.1");
  ASSERT_TRUE(std::filesystem::exists(node));
  tree_.Unplug("1-3");
  const auto root = UsbHub::Open(L"\\\\.\\usb1");
  EXPECT_EQ(Connection(*root, 3).ConnectionStatus, NoDeviceConnected);
  EXPECT_EQ(Connection(*root, 2).ConnectionStatus, DeviceConnected);
  EXPECT_FALSE(UsbHub::Open(L"\\\\.\\1-3"));
  EXPECT_FALSE(std::filesystem::exists(node));
}

TEST_P(UsbTest, PresentDevicesShowTheAdbInterfaceAndItsAccess) {
  PlugMachine();
  // Lists the devices anew on each call and returns the first whose instance id contains the part.
  const auto find = [](const std::wstring& part) -> std::optional<UsbPnpDevice> {
    for (const UsbPnpDevice& device : GetPresentUsbDevices()) {
      if (device.instance_id.find(part) != std::wstring::npos) return device;
    }
    return std::nullopt;
  };
  // The closing backslash picks the whole device: its interfaces have &MI_ and a number at that
  // place.
  const auto phone = find(L"USB\\VID_18D1&PID_4EE7\\");
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->instance_id, L"USB\\VID_18D1&PID_4EE7\\0123456789ABCDEF");
  EXPECT_EQ(phone->compatible_ids.back(), L"USB\\COMPOSITE");
  const auto mtp = find(L"VID_18D1&PID_4EE7&MI_00");
  ASSERT_TRUE(mtp);
  EXPECT_EQ(mtp->compatible_ids[0], L"USB\\Class_06&SubClass_01&Prot_01");
  // No service is bound to the MTP interface, so it cannot count as running.
  EXPECT_EQ(mtp->service, L"");
  EXPECT_FALSE(IsUsbServiceRunning(*mtp));
  const auto adb = find(L"VID_18D1&PID_4EE7&MI_01");
  ASSERT_TRUE(adb);
  EXPECT_EQ(adb->compatible_ids[0], L"USB\\Class_ff&SubClass_42&Prot_01");
  EXPECT_EQ(adb->service, L"usbfs");
  EXPECT_EQ(adb->device_node, tree_.DeviceNode("1-2"));
  EXPECT_TRUE(IsUsbServiceRunning(*adb));
  const auto mouse = find(L"VID_046D&PID_C077&MI_00");
  ASSERT_TRUE(mouse);
  EXPECT_EQ(mouse->service, L"usbhid");
  EXPECT_TRUE(IsUsbServiceRunning(*mouse));

  // The same device value now gives the opposite answer, so the check looks at the node when
  // called and not at what was listed earlier.
  std::filesystem::remove(tree_.DeviceNode("1-2"));
  EXPECT_FALSE(IsUsbServiceRunning(*adb));
}

// The builder program that scripts use leaves the same tree the layer reads.
class UsbBuilderProgramTest : public UsbTest {};

TEST_P(UsbBuilderProgramTest, PlugsAndUnplugs) {
  // Returns the program's exit code, 127 when it could not be started, or -1 when it did not exit
  // normally.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {QUIL_TEST_BIN_DIR "/phonesim-sysfs", temp_ / "sys", temp_ / "dev"});
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or go away before execv.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[0], argv.data());
      // Leaves the child at once, without running the test program's exit handlers a second time.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run({"roothub", "1", "4"}), 0);
  ASSERT_EQ(run({"hub", "usb1", "2", "7"}), 0);
  // execv involves no shell, so the quotes and the final backslash reach the program exactly as
  // written.
  ASSERT_EQ(run({"phone", "1-2", "7", "18d1", "4ee7", "say \"hi\" \\"}), 0);
  EXPECT_EQ(run({"phone", "1-2", "7", "18d1", "4ee7", "again"}), 1);  // port in use
  // Too few arguments give 2, distinct from the 1 for a request that cannot be carried out.
  EXPECT_EQ(run({"phone", "1-2"}), 2);

  const auto hub = UsbHub::Open(L"\\\\.\\1-2");
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->NumberOfPorts(), 7u);
  std::vector<BYTE> serial;
  ASSERT_TRUE(hub->GetDescriptorFromNodeConnection(7, 0x0303, 0x0409, 255, &serial));
  EXPECT_EQ(serial.size(), 2 + 2 * std::string("say \"hi\" \\").size());
  ASSERT_EQ(run({"unplug", "1-2.7"}), 0);
  // The hub was opened before the unplug, so an open hub must read the port's present state.
  EXPECT_EQ(Connection(*hub, 7).ConnectionStatus, NoDeviceConnected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UsbTest, ::testing::Values(phonesim::Layout::kLinks, phonesim::Layout::kFolders));
// The arguments that run passes name no layout, so this suite needs only one.
INSTANTIATE_TEST_SUITE_P(Links, UsbBuilderProgramTest, ::testing::Values(phonesim::Layout::kLinks));

}  // namespace
