// The device flow end to end: the real QuilmServices with a simulated USB tree, the simulated
// phone behind Debian's adb, storesim for the web services and a GUI stand-in; this test
// process plugs and unplugs the phone and plays the GUI.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/database/cppsqlite3.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_rig.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFlowTimeoutMs = 60000;
constexpr plat::DWORD kExitTimeoutMs = 60000;
constexpr plat::WORD kVid = ServicesRig::kVid;
constexpr plat::WORD kPid = ServicesRig::kPid;
constexpr char kSerial[] = "FLOW0001";

// The standard output of the programs this process starts meanwhile goes to a file.
class OutputToFile {
 public:
  explicit OutputToFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = dup(1);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 1);
    close(file);
  }
  ~OutputToFile() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;

 private:
  int saved_ = -1;
};

class DeviceFlowProgram : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }

  phonesim::SysfsTree& tree() { return rig_.tree(); }

  void Start() { ASSERT_TRUE(rig_.Start()); }

  std::string Plug(const std::string& serial = kSerial) { return rig_.Plug(serial); }
  void Unplug(const std::string& name) { rig_.Unplug(name); }

  // WM_CLOSE to the worker window; the program's exit code.
  plat::DWORD Stop() {
    const plat::DWORD code = rig_.Stop(kExitTimeoutMs);
    EXPECT_NE(code, plat::STILL_ACTIVE);
    return code;
  }

  bool WaitForAdbState(GuiStandIn& gui, const std::string& text) {
    return gui.WaitFor(
        [&](const std::vector<GuiStandIn::Message>& messages) {
          for (const auto& message : messages) {
            if (message.code == kMsgUiAdbState && message.payload == text) return true;
          }
          return false;
        },
        kFlowTimeoutMs);
  }

  // A phone without access to its adb node: udev's stand-in, on "trigger", makes the node
  // accessible (what the installed rule does) and the phone then shows in adb; with a hold it
  // first waits that long (an install that takes its time), and does nothing once the test
  // has gone.
  std::string PlugWithoutDriver(int hold_seconds = 0,
                                const phonesim::UsbDevice& device = phonesim::AndroidPhone(kVid, kPid, kSerial)) {
    const std::string name = tree().Plug("usb1", 2, device);
    const std::string node = tree().DeviceNode(name);
    fs::remove(node);
    const std::string phone = phone_.state() + "/phones/" + kSerial;
    const std::string udevadm = phone_.folder().path() + "/udevadm";
    std::ofstream(udevadm) << "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nif [ \"$1\" = trigger ]; then sleep " << hold_seconds << "; [ -d '" << phone_.state() << "' ] || exit 0; : > '" << node
                           << "'; mkdir -p '" << phone << "/fs'; echo device > '" << phone << "/connection'; fi\n";
    fs::permissions(udevadm, fs::perms::owner_all);
    setenv("QUIL_UDEVADM", udevadm.c_str(), 1);
    EXPECT_TRUE(rig_.NotifyDevicesChanged());
    return name;
  }

  ServicesRig rig_;
  PhoneSim& phone_ = rig_.phone();
  storesim::StoreSimProcess& store_ = rig_.store();
};

TEST_F(DeviceFlowProgram, ListedPhoneIsConnectedSavedAndServed) {
  phone_.AddPhone(kSerial);
  GuiStandIn gui;
  const std::string output = phone_.folder().path() + "/services-output.txt";
  {
    OutputToFile to_file(output);
    Start();
  }
  // The GUI hears of the phone before anything is asked of it: while the GUI stays in the
  // notice (less than the services' 3 s send timeout), the phone sees no request.
  gui.HoldAt(kMsgDevicePresent);
  Plug();
  ASSERT_TRUE(gui.WaitForCode(kMsgDevicePresent, kFlowTimeoutMs));
  plat::Sleep(1000);
  EXPECT_EQ(phone_.Log().find(kSerial), std::string::npos) << phone_.Log();
  gui.Release();
  GuiStandIn::Message connected;
  ASSERT_TRUE(gui.WaitForCode(kMsgConnected, kFlowTimeoutMs, &connected));
  // With the length header: tag 3 = 302, tag 265 = no unfinished tasks.
  ASSERT_GE(connected.payload.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(connected.payload[3]), connected.payload.size());
  EXPECT_EQ(TaggedField(connected.payload, kTagCommand), std::string("\x01\x2E", 2));
  EXPECT_EQ(TaggedField(connected.payload, kTagUnfinishedTasks), "0");
  const auto codes = gui.Codes();
  const auto present = std::find(codes.begin(), codes.end(), kMsgDevicePresent);
  const auto identified = std::find(codes.begin(), codes.end(), kMsgUiAndroidIdentified);
  EXPECT_LT(present, identified);
  EXPECT_LT(identified, std::find(codes.begin(), codes.end(), kMsgConnected));

  // The agent set-up follows: an app list asked for at once waits for it and is answered.
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgAppList, nullptr);
  EXPECT_TRUE(gui.WaitForCode(kMsgAppList, kFlowTimeoutMs));
  EXPECT_NE(phone_.Log().find("com.daskapp.assistant"), std::string::npos);
  // The store app follows through the silent installer.
  bool store_app = false;
  for (int i = 0; i < 600 && !store_app; ++i) {
    store_app = phone_.Log().find("com.wendal.appcenter") != std::string::npos;
    if (!store_app) plat::Sleep(100);
  }
  EXPECT_TRUE(store_app) << phone_.Log();

  EXPECT_EQ(Stop(), 0u);
  EXPECT_EQ(gui.CountOf(kMsgConnected), 1u);
  CppSQLite3DB db;
  db.open((phone_.folder().path() + "/appdata/kv.db").c_str());
  CppSQLite3Query rows = db.execQuery("SELECT count(*) AS n FROM PhoneHistoryData WHERE SN = 'FLOW0001';");
  EXPECT_EQ(rows.getIntField(L"n"), 1);
  // Statistics in order: the phone arrived, then it was connected (each once).
  const std::string statistics = store_.ReadRecord("statistics.log");
  const size_t arrived = statistics.find("wendalapp.108.13");
  const size_t connected_key = statistics.find("wendalapp.108.12");
  ASSERT_NE(arrived, std::string::npos) << statistics;
  ASSERT_NE(connected_key, std::string::npos) << statistics;
  EXPECT_LT(arrived, connected_key);
  EXPECT_EQ(statistics.find("wendalapp.108.12", connected_key + 1), std::string::npos);
  EXPECT_NE(statistics.find("sn=FLOW0001", connected_key), std::string::npos);
  // A background program: what it has to say goes to its trace log, nothing to standard output.
  std::ifstream printed(output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), "");
}

// A phone without room for the agent: the media list the GUI asks for at the connection is
// answered as failed once the agent set-up gave up, with the type and echo the GUI matches it by.
TEST_F(DeviceFlowProgram, MediaListOfAPhoneWithoutItsAgentIsAnsweredAsFailed) {
  phone_.AddPhone(kSerial);
  phone_.WritePhoneFile(kSerial, "storage", "internal_free=10\nexternal_free=10\n");
  GuiStandIn gui;
  Start();
  Plug();
  ASSERT_TRUE(gui.WaitForCode(kMsgConnected, kFlowTimeoutMs));
  CTaggedMsgBuilder request;
  unsigned char type[4];
  WriteUInt32BE(type, 0);
  request.AddField(kTagNumber, sizeof type, type);
  request.AddField(kTagEcho, 1, "5");
  ASSERT_NE(
      CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(request.Size(), kMsgMediaList, request.Data()), 0);
  // Two set-up attempts, each with its adb runs, and the pause between them.
  GuiStandIn::Message reply;
  ASSERT_TRUE(gui.WaitForCode(kMsgMediaList, 3 * kFlowTimeoutMs, &reply));
  EXPECT_EQ(TaggedField(reply.payload, kTagResult).substr(0, 2), "-1");
  EXPECT_EQ(TaggedField(reply.payload, kTagNumber), std::string(4, '\0'));
  EXPECT_EQ(TaggedField(reply.payload, kTagEcho), "5");
  // The GUI heard why.
  EXPECT_GE(gui.CountOf(kMsgAgentInstallRefused), 1u);
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(DeviceFlowProgram, UnauthorizedThenAuthorisedByTheUser) {
  phone_.AddPhone(kSerial, "unauthorized");
  GuiStandIn gui;
  Start();
  Plug();
  ASSERT_TRUE(WaitForAdbState(gui, "unauthorized"));
  EXPECT_EQ(gui.CountOf(kMsgConnected), 0u);

  phone_.AddPhone(kSerial, "device");
  // The user retries until it works: a retry while the flow is still finishing is ignored.
  bool connected = false;
  for (int i = 0; i < 60 && !connected; ++i) {
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
    connected = gui.WaitForCode(kMsgConnected, 1000);
  }
  EXPECT_TRUE(connected);
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(DeviceFlowProgram, OfflinePhoneGetsUsbModeAndIsReported) {
  phone_.AddPhone(kSerial, "offline");
  GuiStandIn gui;
  Start();
  Plug();
  ASSERT_TRUE(WaitForAdbState(gui, "offline"));
  // adb " usb" picks a transport of any device; the offline phone refuses the service itself.
  EXPECT_NE(phone_.Log().find("host:tport:any"), std::string::npos) << phone_.Log();
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(DeviceFlowProgram, UnplugReplugAndCloseInTheMiddle) {
  phone_.AddPhone(kSerial, "unauthorized");
  GuiStandIn gui;
  Start();
  const std::string name = Plug();
  ASSERT_TRUE(gui.WaitForCode(kMsgUiAndroidIdentified, kFlowTimeoutMs));
  Unplug(name);
  ASSERT_TRUE(gui.WaitForCode(kMsgDeviceGone, kFlowTimeoutMs));
  phone_.AddPhone(kSerial, "device");
  Plug();
  EXPECT_TRUE(gui.WaitForCode(kMsgConnected, kFlowTimeoutMs));
  // Closed while the agent set-up may still run.
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(DeviceFlowProgram, PhoneWithoutDriverGetsItsRulesAndIsConnected) {
  GuiStandIn gui;
  PlugWithoutDriver();  // the environment is set before the program starts
  Start();
  EXPECT_TRUE(rig_.NotifyDevicesChanged());
  ASSERT_TRUE(gui.WaitForCode(kMsgConnected, kFlowTimeoutMs));
  EXPECT_TRUE(fs::exists(rig_.rules() + "/51-quil-18d1-4ee7.rules"));
  // Check, download, install, check again, installed (the checks' own re-enumeration notices
  // 9220 left aside).
  std::vector<std::uint32_t> driver_codes;
  for (std::uint32_t code : gui.Codes()) {
    if (code >= kMsgUiDriverCheckBegins && code <= kMsgUiDriverInstallFailed && code != kMsgUiUsbInfoReread) {
      driver_codes.push_back(code);
    }
  }
  // 9228 is sent, not posted: it may overtake the posted start of the second check.
  ASSERT_EQ(driver_codes.size(), 6u);
  std::sort(driver_codes.begin() + 4, driver_codes.end());
  const std::vector<std::uint32_t> expected = {kMsgUiDriverCheckBegins,   kMsgUiDriverDownloadBegins, kMsgUiDriverDownloaded,
                                               kMsgUiDriverInstallBegins, kMsgUiDriverCheckBegins,    kMsgUiDriverInstalled};
  EXPECT_EQ(driver_codes, expected);
  EXPECT_NE(store_.ReadRecord("requests.log").find("/files/drivers/quil_adb_driver.zip"), std::string::npos);
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(DeviceFlowProgram, UnplugDuringADriverInstallAndReplug) {
  GuiStandIn gui;
  const std::string name = PlugWithoutDriver(/*hold_seconds=*/3);
  Start();
  EXPECT_TRUE(rig_.NotifyDevicesChanged());
  ASSERT_TRUE(gui.WaitForCode(kMsgUiDriverInstallBegins, kFlowTimeoutMs));
  Unplug(name);
  ASSERT_TRUE(gui.WaitForCode(kMsgDeviceGone, kFlowTimeoutMs));
  // The phone comes back on its port (with its node) once the installer has ended.
  Plug();
  EXPECT_TRUE(gui.WaitForCode(kMsgConnected, kFlowTimeoutMs));
  EXPECT_EQ(Stop(), 0u);
  EXPECT_EQ(gui.CountOf(kMsgConnected), 1u);
}

TEST_F(DeviceFlowProgram, CloseDuringADriverInstallEndsItAtOnce) {
  GuiStandIn gui;
  PlugWithoutDriver(/*hold_seconds=*/120);
  Start();
  EXPECT_TRUE(rig_.NotifyDevicesChanged());
  ASSERT_TRUE(gui.WaitForCode(kMsgUiDriverInstallBegins, kFlowTimeoutMs));
  plat::Sleep(300);
  EXPECT_EQ(Stop(), 0u);
  EXPECT_EQ(gui.CountOf(kMsgConnected), 0u);
  // No rule is left half written (the installer writes under a hidden temporary name first).
  for (const auto& entry : fs::directory_iterator(rig_.rules())) EXPECT_NE(entry.path().filename().string()[0], '.');
}

TEST_F(DeviceFlowProgram, UnlistedPhoneGetsItsVendorListedAndBoundedRetries) {
  GuiStandIn gui;
  Start();
  Plug();  // adb never lists it
  ASSERT_TRUE(WaitForAdbState(gui, ""));
  EXPECT_EQ(Stop(), 0u);

  std::ifstream ini(rig_.home() + "/.android/adb_usb.ini");
  const std::string vendors((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_EQ(vendors, "\r\n0x18D1\r\n");
  // Two queries of the first call, one of the second, at most ten retries.
  const std::string log = phone_.Log();
  size_t queries = 0;
  for (size_t at = log.find("host:devices"); at != std::string::npos; at = log.find("host:devices", at + 1)) ++queries;
  EXPECT_EQ(queries, 13u) << log;
  const std::string statistics = store_.ReadRecord("statistics.log");
  const size_t vendor_key = statistics.find("wendalapp.108.20");
  ASSERT_NE(vendor_key, std::string::npos) << statistics;
  EXPECT_EQ(statistics.find("wendalapp.108.20", vendor_key + 1), std::string::npos);
  EXPECT_NE(statistics.find("wendalapp.109.12"), std::string::npos);
  EXPECT_EQ(gui.CountOf(kMsgConnected), 0u);
}

TEST_F(DeviceFlowProgram, SerialWithQuotesAndBlanksIsOnlyMatchedWhole) {
  phone_.AddPhone(kSerial);
  GuiStandIn gui;
  Start();
  // A phone whose serial starts like the listed one: not that phone, and never a selector.
  Plug(std::string(kSerial) + " \"-s\" x");
  ASSERT_TRUE(WaitForAdbState(gui, ""));
  EXPECT_EQ(Stop(), 0u);
  EXPECT_EQ(gui.CountOf(kMsgConnected), 0u);
  EXPECT_EQ(phone_.Log().find("host-serial"), std::string::npos) << phone_.Log();
  EXPECT_EQ(phone_.Log().find("\"-s\""), std::string::npos) << phone_.Log();
}

TEST_F(DeviceFlowProgram, PhoneWithoutUsbDebuggingIsReportedAsAFailedAdbCall) {
  phonesim::UsbDevice no_debugging = phonesim::AndroidPhone(kVid, kPid, kSerial);
  no_debugging.interfaces.pop_back();  // the adb interface
  GuiStandIn gui;
  PlugWithoutDriver(0, no_debugging);
  Start();
  EXPECT_TRUE(rig_.NotifyDevicesChanged());
  ASSERT_TRUE(gui.WaitForCode(kMsgUiAdbCallFailed, kFlowTimeoutMs));
  // The failure's statistics record is queued after the notice: it reaches the statistics
  // service while the program runs.
  bool recorded = false;
  for (int i = 0; i < kFlowTimeoutMs / 50 && !recorded; ++i) {
    recorded = store_.ReadRecord("statistics.log").find("wendalapp.109.9") != std::string::npos;
    if (!recorded) plat::Sleep(50);
  }
  EXPECT_TRUE(recorded);
  EXPECT_EQ(Stop(), 0u);
  EXPECT_EQ(gui.CountOf(kMsgConnected), 0u);
}

// The guidance to turn USB debugging on comes before any driver step or adb retry, and the flow
// waits behind it: once the phone offers adb it is connected without a replug.
TEST_F(DeviceFlowProgram, PhoneWithUsbDebuggingOffGetsTheGuidanceFirstAndConnectsOnceItIsOn) {
  phonesim::UsbDevice no_debugging = phonesim::AndroidPhone(kVid, kPid, kSerial);
  no_debugging.interfaces.pop_back();  // the adb interface
  GuiStandIn gui;
  Start();
  tree().Plug("usb1", 2, no_debugging);
  EXPECT_TRUE(rig_.NotifyDevicesChanged());
  ASSERT_TRUE(gui.WaitForCode(kMsgUiAdbCallFailed, kFlowTimeoutMs));
  EXPECT_EQ(gui.CountOf(kMsgUiDriverCheckBegins), 0u);

  phone_.AddPhone(kSerial);
  ASSERT_TRUE(gui.WaitForCode(kMsgUiConnected, kFlowTimeoutMs));
  EXPECT_EQ(gui.CountOf(kMsgUiAdbCallFailed), 1u);
  EXPECT_EQ(Stop(), 0u);
}

// Phones pulled while their connected event waits for a GUI that is busy: the event reaches
// the GUI, if at all, while the shared slot still names its phone, never once the slot let the
// phone go; the next phone on the port is announced with its own slot.
TEST_F(DeviceFlowProgram, ConnectedEventsFindTheSlotNamingTheirPhone) {
  const std::vector<std::string> serials = {"SWAP0001", "SWAP0002", "SWAP0003"};
  GuiStandIn gui;
  gui.ReadSlotAt(kMsgConnected);
  Start();
  const auto slot = [] {
    std::vector<wchar_t> json(CSharedDeviceState::kSlotUnits, L'\0');
    return GetSharedDeviceState().ReadDeviceJson(json.data(), CSharedDeviceState::kSlotUnits)
               ? plat::WideToUtf8(json.data())
               : std::string("?");
  };
  for (size_t round = 0; round + 1 < serials.size(); ++round) {
    const std::string& serial = serials[round];
    SCOPED_TRACE(serial);
    // The GUI stays in the phone's first notice, so what is sent to it after waits.
    gui.HoldAt(kMsgUiAndroidIdentified);
    phone_.AddPhone(serial);
    const std::string name = Plug(serial);
    ASSERT_TRUE(gui.WaitForCount(kMsgUiAndroidIdentified, round + 1, kFlowTimeoutMs));
    // adb reached the phone and its agent set-up began: the connected event is on its way.
    ASSERT_TRUE(WaitUntil([&] { return phone_.Log().find("[" + serial + "] host:forward:") != std::string::npos; },
                          kFlowTimeoutMs));
    Unplug(name);
    ASSERT_TRUE(WaitUntil([&] { return slot() == "NULL"; }, kFlowTimeoutMs));
    gui.Release();
    ASSERT_TRUE(gui.WaitForCount(kMsgDeviceGone, round + 1, kFlowTimeoutMs));
    phone_.RemovePhone(serial);
  }
  phone_.AddPhone(serials.back());
  Plug(serials.back());
  ASSERT_TRUE(gui.WaitFor(
      [&](const std::vector<GuiStandIn::Message>& messages) {
        return std::any_of(messages.begin(), messages.end(), [&](const GuiStandIn::Message& message) {
          return message.code == kMsgConnected &&
                 message.slot.find("\"" + serials.back() + "\"") != std::string::npos;
        });
      },
      kFlowTimeoutMs));
  for (const GuiStandIn::Message& message : gui.Messages()) {
    if (message.code == kMsgConnected) {
      EXPECT_NE(message.slot.find("\"SWAP000"), std::string::npos) << message.slot;
    }
  }
  EXPECT_EQ(Stop(), 0u);
}

}  // namespace
