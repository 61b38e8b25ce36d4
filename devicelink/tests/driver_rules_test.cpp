// The driver installer in DPInst's place: a package only names USB ids, and what lands in the
// udev rules folder is always the system's own rule for the one phone the package was fetched
// for, under its own name.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tests/support/test_env.h"
#include "platform/base/code_page.h"
#include "platform/usb/usb_driver_install.h"

namespace fs = std::filesystem;

namespace {

using plat::DriverRuleIds;

// A package's rule for the phone the tests install for (18d1:4ee7).
constexpr char kPhoneRule[] = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", ATTR{idProduct}==\"4ee7\"\n";

// Each row gives a rules text, whether it is accepted and the ids it yields. A rule without a
// product gives std::nullopt for it, two lines for 12D1:1050 give that pair once, and empty text
// is accepted with no ids. One bad key or value refuses the whole text, even a RUN+= on a
// continued line.
TEST(DriverRules, PackageRulesAreReadOnlyForTheIdsTheyName) {
  const struct {
    const char* text;
    bool accepted;
    std::vector<DriverRuleIds> ids;
  } cases[] = {
      {"# vendor\n\nSUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", MODE=\"0660\", TAG+=\"uaccess\"\n", true,
       {{0x18D1, std::nullopt}}},
      {"SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"12D1\", ATTRS{idProduct}==\"1050\", GROUP=\"plugdev\"\r\n"
       "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"12D1\", ATTRS{idProduct}==\"1050\", MODE=\"0666\"\n",
       true, {{0x12D1, 0x1050}}},
      {"", true, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", RUN+=\"/bin/sh -c 'id > /root/x'\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", PROGRAM=\"/bin/true\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", \\\n  RUN+=\"/bin/x\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", MODE=\"0666\"\n", false, {}},              // no vendor: every device
      {"SUBSYSTEM==\"block\", ATTR{idVendor}==\"18d1\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1x\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", TAG+=\"systemd\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", GROUP=\"a b\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", OWNER=\"root\"\n", false, {}},
      {"SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", MODE=\"0660\" junk\n", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<DriverRuleIds> ids;
    EXPECT_EQ(plat::DriverPackageIds(c.text, &ids), c.accepted) << c.text;
    // A refused text must leave the list empty, even in rows such as the RUN+= one, where vendor
    // 18d1 is named before the refused part.
    EXPECT_EQ(ids, c.accepted ? c.ids : std::vector<DriverRuleIds>{}) << c.text;
  }
}

class DriverRulesInstaller : public testing::Test {
 protected:
  DriverRulesInstaller() {
    fs::create_directories(package_);
    fs::create_directories(rules_);
    // Both settings must stand before Run starts DPInst. /bin/true exits with 0 whatever its
    // arguments, so it takes udevadm's place without touching the machine's udev.
    folders_.Set("QUIL_DRIVER_PATH", rules_);
    folders_.Set("QUIL_UDEVADM", "/bin/true");
  }

  // DPInst's command line for the package folder and the phone's ids (none when empty).
  int Run(const std::vector<std::string>& device = {"/VID", "18D1", "/PID", "4EE7"}) {
    std::vector<std::string> args = {"/F", "/PATH", package_, "/SE", "/SW", "/LM"};
    args.insert(args.end(), device.begin(), device.end());
    return RunProgram(TestProgramPath("DPInst"), args).exit_code;
  }
  std::vector<std::string> RulesFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(rules_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both paths are built from it.
  ScopedUserFolders folders_;
  const std::string package_ = folders_ / "package";
  const std::string rules_ = folders_ / "rules";
};

// The admin's file stays for all the rows, so comparing the whole folder list also shows that it
// was not removed. A rule for vendor 18d1 alone does not install 18d1:4ee7; the package has to
// name the product too.
TEST_F(DriverRulesInstaller, OnlyThePhonesOwnRuleAndOnlyWhenThePackageNamesIt) {
  const std::string admin = "# the admin's own rule\n";
  WriteFileText(rules_ + "/99-admin-local.rules", admin);
  WriteFileText(package_ + "/android_winusb.inf", "[Version]\n");
  const std::string phone = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", ATTR{idProduct}==\"4ee7\", MODE=\"0666\"\n";
  const std::string vendor = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", TAG+=\"uaccess\"\n";
  const std::string others = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"12d1\", TAG+=\"uaccess\"\n"
                             "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2717\", ATTRS{idProduct}==\"ff48\"\n";
  const struct {
    const char* why;
    std::string rules;
    std::vector<std::string> device;
    bool installed;
  } cases[] = {
      {"the phone among other vendors", others + phone + vendor, {"/VID", "18d1", "/PID", "4ee7"}, true},
      {"only the phone's vendor", vendor + others, {"/VID", "18D1", "/PID", "4EE7"}, false},
      {"another product of the vendor", phone, {"/VID", "18D1", "/PID", "4EE8"}, false},
      {"no device ids", phone, {}, false},
      {"no product id", phone, {"/VID", "18D1"}, false},
      {"ids that are not four hex digits", phone, {"/VID", "18D1", "/PID", "4ee7x"}, false},
  };
  for (const auto& c : cases) {
    WriteFileText(package_ + "/51-android.rules", c.rules);
    EXPECT_EQ(Run(c.device), c.installed ? 0 : 1) << c.why;
    if (!c.installed) {
      EXPECT_EQ(RulesFolder(), std::vector<std::string>{"99-admin-local.rules"}) << c.why;
      continue;
    }
    EXPECT_EQ(RulesFolder(), (std::vector<std::string>{"51-quil-18d1-4ee7.rules", "99-admin-local.rules"})) << c.why;
    // The package's line carries MODE="0666", but what counts is the text DriverRuleText makes
    // from the two ids, not the package's wording.
    EXPECT_EQ(ReadFileText(rules_ + "/51-quil-18d1-4ee7.rules"), plat::DriverRuleText(0x18D1, 0x4EE7));
    // The mode must be exactly 0644. perms::all covers 07777, so a set-id or sticky bit would fail
    // the comparison as well.
    EXPECT_EQ(fs::status(rules_ + "/51-quil-18d1-4ee7.rules").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // A second run finds its own rule in place.
    EXPECT_EQ(Run(c.device), 0);
    fs::remove(rules_ + "/51-quil-18d1-4ee7.rules");
  }
  EXPECT_EQ(ReadFileText(rules_ + "/99-admin-local.rules"), admin);
}

// One bad file refuses the whole package: the first two rows put it beside a good rule that names
// the phone.
TEST_F(DriverRulesInstaller, RefusedPackagesInstallNothing) {
  const std::string rule = kPhoneRule;
  const struct {
    const char* why;
    std::string name;
    std::string text;
  } cases[] = {
      {"a command to run", "99-evil.rules", rule + "SUBSYSTEM==\"usb\", RUN+=\"/bin/sh -c 'id > /root/x'\", MODE=\"0666\"\n"},
      {"too large", "51-big.rules", rule + std::string(200 * 1024, '#')},
      {"no ids", "51-none.rules", "# nothing\n"},
  };
  for (const auto& c : cases) {
    // An empty folder keeps one row's bad file from causing the next row's refusal.
    fs::remove_all(package_);
    fs::create_directories(package_);
    WriteFileText(package_ + "/51-good.rules", rule);
    WriteFileText(package_ + "/" + c.name, c.text);
    if (std::string(c.why) == "no ids") fs::remove(package_ + "/51-good.rules");
    EXPECT_EQ(Run(), 1) << c.why;
    EXPECT_TRUE(RulesFolder().empty()) << c.why;
  }
  // A link in place of a rules file is refused as well.
  fs::create_symlink("/etc/passwd", package_ + "/51-link.rules");
  // Written back because the last row removed it; otherwise a package with no ids would be refused
  // whatever the installer did about the link.
  WriteFileText(package_ + "/51-good.rules", rule);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(RulesFolder().empty());
}

TEST_F(DriverRulesInstaller, NoOtherNameEverShowsInTheRulesFolder) {
  // The services end an installer that is still at work when they close: wherever it stops, it
  // leaves the whole rule or nothing, and never a temporary file beside the rules.
  WriteFileText(package_ + "/51-android.rules", kPhoneRule);
  // IN_NONBLOCK lets the read loop below end: once the queued events are drained, read returns -1
  // instead of waiting for more.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added before the run, since inotify reports only later events. IN_CREATE catches files created
  // or hard-linked here, IN_MOVED_TO those renamed into the folder.
  ASSERT_GE(inotify_add_watch(watch, rules_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  EXPECT_EQ(Run(), 0);
  std::vector<std::string> named;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (const char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      named.emplace_back(event->name);
      // Records vary in length: len counts the name with its padding zeros. Linux pads to a
      // multiple of 16, so the 23-character rule name takes 32 bytes and the step is 16 + 32 = 48.
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  // A single entry means the rule appeared in one step; a temporary file created here and then
  // renamed would have added its own name first.
  EXPECT_EQ(named, std::vector<std::string>{"51-quil-18d1-4ee7.rules"});
}

// The file has the installer's name but another text, so the run fails and leaves it. With the
// installer's own text under that name a second run succeeds, as the first installer test shows.
TEST_F(DriverRulesInstaller, AFileWeDidNotWriteIsNeverReplaced) {
  WriteFileText(package_ + "/51-android.rules", kPhoneRule);
  const std::string foreign = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", MODE=\"0600\"\n";
  WriteFileText(rules_ + "/51-quil-18d1-4ee7.rules", foreign);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ReadFileText(rules_ + "/51-quil-18d1-4ee7.rules"), foreign);
  EXPECT_EQ(RulesFolder(), std::vector<std::string>{"51-quil-18d1-4ee7.rules"});
}

}  // namespace
