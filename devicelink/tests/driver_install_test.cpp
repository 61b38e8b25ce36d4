// Tests of the driver package download and the driver installer.
#include "devicelink/device/driver_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devicelink/device/device_control.h"
#include "devicelink/device/device_flow_host.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/records/platform_codes.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/usb/usb_driver_install.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"

namespace {

// These two numbers also appear as text: in lower case in kInstalledRule and in upper case in the
// folder name and the installer call further down. A change here must be made there as well.
constexpr plat::WORD kVid = 0x18D1;
constexpr plat::WORD kPid = 0x4EE7;
constexpr char kRuleName[] = "51-quil-android.rules";  // in a package
constexpr char kInstalledRule[] = "51-quil-18d1-4ee7.rules";  // ours, for the phone

// A machine whose phone has no accessible adb node yet: the program folder with endpoints.ini
// (driver search at storesim) and the driver installer, a redirected udev rules folder, and a
// udevadm stand-in that logs its calls and, on "trigger", makes the phone's node accessible the
// way udev applies the installed rule.
class DriverInstallTest : public ::testing::Test {
 protected:
  // Puts everything the installer reads, writes or runs under the sandbox folder, so that a test
  // touches neither the machine's udev rules nor its real udevadm.
  DriverInstallTest() {
    const std::string root = sandbox_.folder();
    for (const char* name : {"QUIL_APPDATA", "QUIL_REGISTRY", "QUIL_RUNTIME_DIR", "QUIL_PROGRAM_DIR"}) {
      // The name of the variable doubles as the name of its folder.
      std::filesystem::create_directories(root + "/" + name);
      setenv(name, (root + "/" + name).c_str(), 1);
    }
    program_ = root + "/QUIL_PROGRAM_DIR";
    // The installer is a separate program that is looked for in the program folder; the link puts
    // the built one there.
    std::filesystem::create_symlink(QUIL_TEST_BIN_DIR "/DPInst", program_ + "/DPInst");
    std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\nDriverSearch=" << sim_.HttpBase() << "\n";
    rules_ = root + "/rules";
    std::filesystem::create_directories(rules_);
    setenv("QUIL_DRIVER_PATH", rules_.c_str(), 1);

    tree().AddRootHub(1, 4);
    // Port 2 of hub usb1 is what PhoneRecord describes with its key usb1_2, so the record and the
    // simulated phone have to change together.
    phone_ = tree().Plug("usb1", 2, phonesim::AndroidPhone(kVid, kPid, "SERIAL1"));
    node_ = tree().DeviceNode(phone_);
    std::filesystem::remove(node_);
    udev_log_ = root + "/udev.log";
    const std::string udevadm = root + "/udevadm";
    std::ofstream(udevadm) << "#!/bin/sh\necho \"$@\" >> '" << udev_log_ << "'\n"
                           << "if [ \"$1\" = trigger ]; then : > '" << node_ << "'; fi\n";
    // The script has to be executable, and its stream is closed by now, so the file is complete
    // before anyone runs it.
    chmod(udevadm.c_str(), 0755);
    setenv("QUIL_UDEVADM", udevadm.c_str(), 1);

    DeviceFlowTimings timings;
    // Pauses of 1 ms keep the retries and rechecks from slowing the tests. The timings are shared
    // by the process, which is why the destructor sets them back.
    timings.retry_pause_ms = 1;
    timings.recheck_pause_ms = 1;
    SetDeviceFlowTimings(timings);
  }
  ~DriverInstallTest() override {
    for (const char* name : {"QUIL_DRIVER_PATH", "QUIL_UDEVADM", "QUIL_PROGRAM_DIR"}) unsetenv(name);
    SetDeviceFlowTimings(DeviceFlowTimings());
  }

  phonesim::SysfsTree& tree() { return sandbox_.tree(); }

  // Describes the plugged phone as it looks before the installation: identified as Android, with
  // the adb interface in slot 0 and still in need of a driver.
  DeviceRecord PhoneRecord(const std::wstring& manufacturer = L"Dunmerra") {
    DeviceRecord record;
    record.Key = L"usb1_2";
    record.Info.VendorID = kVid;
    record.Info.ProductID = kPid;
    record.Info.SerialNum = L"SERIAL1";
    record.Info.ManufactureName = manufacturer;
    record.Info.UsbCtrlName = L"usb1";
    record.Info.UsbPort = 2;
    record.Info.PDAPlatform = kPlatformAndroid;
    record.Info.GuideState = kGuideStateNeedDriver;
    record.Info.InterfaceClass[0] = 0xFF;
    record.Info.InterfaceSubClass[0] = 0x42;
    record.Info.InterfaceProtocol[0] = 0x01;
    return record;
  }

  // A zip made with the zip tool from the given entries (name -> content), run in a folder
  // of its own so entry names are kept as given.
  std::wstring MakeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string folder = sandbox_.folder() + "/zip-" + name;
    std::filesystem::create_directories(folder + "/in");
    std::string list;
    for (const auto& [entry, content] : entries) {
      // An entry may name a folder of its own, which must exist before the file can be written.
      std::filesystem::create_directories(std::filesystem::path(folder + "/in/" + entry).parent_path());
      std::ofstream(folder + "/in/" + entry) << content;
      list += " '" + entry + "'";
    }
    const std::string zip = folder + "/" + name + ".zip";
    // zip runs inside the in folder so that the entries carry no leading path. The archive lies
    // outside that folder and does not become part of its own content.
    EXPECT_EQ(std::system(("cd '" + folder + "/in' && zip -q '" + zip + "'" + list).c_str()), 0);
    return plat::Utf8ToWide(zip);
  }

  phonesim::UsbSandbox sandbox_;
  storesim::StoreSimProcess sim_;
  std::string program_;
  std::string rules_;
  std::string phone_;
  std::string node_;
  std::string udev_log_;
};

TEST_F(DriverInstallTest, DriverSearchedDownloadedCheckedInstalledAndThenInPlace) {
  ASSERT_TRUE(sim_.Running());
  CDeviceControl worker;
  worker.SetDeviceRecord(PhoneRecord());
  // One call goes through the search, the download, the digest check, the installation and the
  // recheck of the node; the state tells how far it came.
  EXPECT_TRUE(worker.InstallDriver());
  EXPECT_EQ(worker.GetState(), kFlowDriverChecked);

  DeviceRecord record;
  worker.GetDeviceRecord(&record);
  EXPECT_EQ(record.Info.GuideState, kGuideStateDriverReady);
  // The record started without a digest, so this one was filled in on the way.
  EXPECT_FALSE(record.Aux.DriverMd5.empty());
  // Our own rule for the phone alone, though the package names two whole vendors besides;
  // nothing of the package itself.
  EXPECT_EQ(ReadFileText(rules_ + "/" + kInstalledRule), plat::DriverRuleText(kVid, kPid));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rules_), std::filesystem::directory_iterator()), 1);
  // The order is what makes the rule work: udev has to load the new rule before it is told to
  // handle the devices again. The exact text also shows that one round was enough.
  EXPECT_EQ(ReadFileText(udev_log_), "control --reload-rules\ntrigger --action=change --subsystem-match=usb\n");
  EXPECT_TRUE(std::filesystem::exists(node_));

  const std::string statistics = sim_.ReadRecord("statistics.log");
  EXPECT_EQ(statistics.find("109.8"), std::string::npos);
}

TEST_F(DriverInstallTest, PackageWithAnotherDigestIsNotRun) {
  ASSERT_TRUE(sim_.Running());
  DeviceRecord record = PhoneRecord();
  record.Aux.DriverUrl = plat::Utf8ToWide(sim_.HttpBase() + "/files/drivers/quil_adb_driver.zip");
  // Does not match the package at that URL, which itself is there and downloads.
  record.Aux.DriverMd5 = L"00000000000000000000000000000000";
  CDriverInstall install;
  EXPECT_FALSE(install.DownloadPDADriver(record));
  // With no path in the record, a caller has nothing that it could install.
  EXPECT_TRUE(record.Aux.PackagePath.empty());
  EXPECT_FALSE(std::filesystem::exists(udev_log_));
  EXPECT_TRUE(std::filesystem::is_empty(rules_));
}

TEST_F(DriverInstallTest, NoDriverForTheDeviceOrAnAnswerThatDoesNotParse) {
  ASSERT_TRUE(sim_.Running());
  // The first base answers properly but knows no package for the vendor; the second gives an
  // answer that does not parse. Both must end in the same state.
  for (const std::string& base : {sim_.HttpBase(), sim_.HttpBase() + "/_nothing_"}) {
    std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\nDriverSearch=" << base << "\n";
    CDeviceControl worker;
    DeviceRecord record = PhoneRecord();
    record.Info.VendorID = 0x1234;  // no package in the catalogue
    worker.SetDeviceRecord(record);
    EXPECT_FALSE(worker.InstallDriver()) << base;
    EXPECT_EQ(worker.GetState(), kFlowNoDriverPackage) << base;
  }
  EXPECT_TRUE(std::filesystem::is_empty(rules_));
}

TEST_F(DriverInstallTest, UnsafeNamesAndEntriesStayInTheirFolders) {
  CInstallControl* control = CInstallControl::GetInstance();
  ASSERT_NE(control, nullptr);
  const std::wstring good = MakeZip("good", {{kRuleName, "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", "
                                                        "ATTR{idProduct}==\"4ee7\"\n"},
                                            {"x y.rules", "# odd name\n"}});
  DriverInstallArgs args;
  args.package_path = good;
  args.vendor_id = kVid;
  args.product_id = kPid;
  // Each dot, slash and backslash turns into an underscore: "../..//" gives seven of them, then
  // come evil, one more and name. The result is a single folder name that cannot lead out of temp.
  args.manufacturer = L"../..//evil\\name";
  EXPECT_TRUE(control->InstallDriver(args));
  const std::string temp = sandbox_.folder() + "/QUIL_APPDATA/temp/";
  // The ids follow the cleaned name in upper-case hex. The package's own rule file stays in this
  // folder and is not copied to the udev rules.
  EXPECT_TRUE(std::filesystem::exists(temp + "_______evil_name_18D1_4EE7/" + kRuleName));
  EXPECT_TRUE(std::filesystem::exists(rules_ + "/" + kInstalledRule));
  EXPECT_FALSE(std::filesystem::exists(rules_ + "/x y.rules"));

  // An entry that leaves its folder fails the unzip: nothing is run.
  std::filesystem::remove(rules_ + "/" + kInstalledRule);
  std::filesystem::remove(udev_log_);
  const std::string evil = sandbox_.folder() + "/evil.zip";
  // Python writes the entry name exactly as given. The archive also holds a usable rules file, so
  // the failure can come only from the entry that leads out.
  ASSERT_EQ(std::system(("python3 -c \"import zipfile; z=zipfile.ZipFile('" + evil +
                         "','w'); z.writestr('../../escaped.rules','x'); z.writestr('" + kRuleName + "','x')\"")
                            .c_str()),
            0);
  args.package_path = plat::Utf8ToWide(evil);
  args.manufacturer = L"Dunmerra";
  EXPECT_FALSE(control->InstallDriver(args));
  // Two levels above the package's folder in temp is QUIL_APPDATA, where the entry would have
  // landed.
  EXPECT_FALSE(std::filesystem::exists(temp + "../escaped.rules"));
  EXPECT_FALSE(std::filesystem::exists(sandbox_.folder() + "/QUIL_APPDATA/escaped.rules"));
  EXPECT_FALSE(std::filesystem::exists(udev_log_));
  EXPECT_TRUE(std::filesystem::is_empty(rules_));

  // Not a zip, or no file at all.
  args.package_path = plat::Utf8ToWide(sandbox_.folder() + "/udevadm");
  EXPECT_FALSE(control->InstallDriver(args));
  args.package_path = plat::Utf8ToWide(sandbox_.folder() + "/missing.zip");
  EXPECT_FALSE(control->InstallDriver(args));
}

TEST_F(DriverInstallTest, InstallerProgramRefusesAPackageWithoutRules) {
  const std::string empty = sandbox_.folder() + "/empty";
  std::filesystem::create_directories(empty);
  std::ofstream(empty + "/driver.inf") << "[Version]\n";
  // Calls the installer directly, without the download and unzip steps, so the refusal is its own.
  const std::string command =
      std::string(QUIL_TEST_BIN_DIR "/DPInst /F /PATH '") + empty + "' /SE /SW /LM /VID 18D1 /PID 4EE7 2>/dev/null";
  // The caller learns of the refusal through the exit status, so a package without rules must not
  // end with 0.
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(rules_));
  // udev is not told to reload when no rule was installed.
  EXPECT_FALSE(std::filesystem::exists(udev_log_));
}

}  // namespace
