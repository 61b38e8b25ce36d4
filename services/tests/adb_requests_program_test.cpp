// Phone requests through the real QuilmServices: a simulated phone on a simulated USB port and
// behind Debian's adb, requests sent to the worker window by this process standing in for the
// GUI, answers read at its IPC window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_program.h"
#include "tools/phonesim/usb_sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "SIM0001";
constexpr int kReplyMs = 30000;
constexpr plat::DWORD kProcessTimeoutMs = 60000;

class AdbRequestsProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    const fs::path program = sim_.folder() / "program";
    const std::string bin = QUIL_TEST_BIN_DIR;
    PrepareProgramFolder(program.string(), bin, "Identify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\n");
    fs::copy_file(bin + "/task_stand_in", program / "Quillmate");
    fs::copy_file(bin + "/task_stand_in", program / "QuilmTask");
    sim_.AddPhone(kSerial);
    sim_.WritePhoneFile(kSerial, "props", "ro.build.version.release=13\nro.product.model=Pixel 7\nsys.boot_completed=1\n");
    sandbox_.tree().AddRootHub(1, 4);
    gui_ = std::make_unique<GuiStandIn>();

    process_ = StartServicesProgram(QUIL_TEST_BIN_DIR);
    ASSERT_NE(process_, nullptr);
    worker_ = WaitForWorkerWindow();
    ASSERT_NE(worker_, nullptr);
    // The phone on a USB port: the device manager holds it.
    sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
    ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
    ASSERT_TRUE(gui_->WaitForCode(kMsgDevicePresent, kReplyMs));
  }

  void TearDown() override {
    if (process_ != nullptr) TerminateServicesProgram(process_, 10000);
  }

  void Send(std::uint32_t code, const CTaggedMsgBuilder& request) {
    EXPECT_NE(CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(request.Size(), code, request.Data()), 0);
  }

  AgentPortChoice ports_{false};
  PhoneSim sim_;
  phonesim::UsbSandbox sandbox_;
  std::unique_ptr<GuiStandIn> gui_;
  plat::HANDLE process_ = nullptr;
  plat::HWND worker_ = nullptr;
};

TEST_F(AdbRequestsProgramTest, DevicePropertiesAnswerAtTheGuisWindow) {
  CTaggedMsgBuilder request;
  Send(kMsgDeviceProps, request);
  GuiStandIn::Message reply;
  ASSERT_TRUE(gui_->WaitForCode(kMsgDeviceProps, kReplyMs, &reply));
  CTaggedMsgParser parser(reply.payload.data(), static_cast<std::uint32_t>(reply.payload.size()));
  parser.Parse();
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagAndroidRelease), "13");
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagModel), "Pixel 7");
}

TEST_F(AdbRequestsProgramTest, CloseDuringAHangingInstallEndsTheProgramQuickly) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.example.app", "1", "1.0");
  ASSERT_FALSE(apk.empty());
  // The device properties first, as the GUI asks them: they also read that the phone booted.
  Send(kMsgDeviceProps, CTaggedMsgBuilder());
  ASSERT_TRUE(gui_->WaitForCode(kMsgDeviceProps, kReplyMs));
  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "hang");
  CTaggedMsgBuilder request;
  request.AddField(kTagApkPath, static_cast<std::uint32_t>(apk.size()), apk.data());
  Send(kMsgInstallApp, request);
  // The install reaches the phone's shell and hangs there.
  for (int i = 0; i < 400 && sim_.Log().find("pm 'install'") == std::string::npos; ++i) plat::Sleep(50);
  ASSERT_NE(sim_.Log().find("pm 'install'"), std::string::npos);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_CLOSE, 0, 0));
  ASSERT_EQ(plat::WaitForSingleObject(process_, kProcessTimeoutMs), plat::WAIT_OBJECT_0);
  plat::DWORD code = plat::STILL_ACTIVE;
  plat::GetExitCodeProcess(process_, &code);
  EXPECT_EQ(code, 0u);
  // Well inside the install's own 300 s limit (the sanitizers' exit check included).
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  plat::CloseHandle(process_);
  process_ = nullptr;
}

TEST_F(AdbRequestsProgramTest, InstallAnswersTheGuiAndTheTaskQueueAndUninstallRemovesTheApp) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.example.app", "3", "3.0");
  ASSERT_FALSE(apk.empty());
  Send(kMsgDeviceProps, CTaggedMsgBuilder());
  ASSERT_TRUE(gui_->WaitForCode(kMsgDeviceProps, kReplyMs));
  CTaggedMsgBuilder install;
  install.Begin(207);
  install.AddField(kTagApkPath, static_cast<std::uint32_t>(apk.size()), apk.data());
  install.AddField(kTagPackageName, 15, "com.example.app");
  Send(kMsgInstallApp, install);
  GuiStandIn::Message reply;
  ASSERT_TRUE(gui_->WaitForCode(kMsgInstallApp, kReplyMs, &reply));
  EXPECT_TRUE(gui_->WaitForCode(kMsgUiInstallSucceeded, kReplyMs));
  EXPECT_NE(sim_.ReadPhoneFile(kSerial, "packages/com.example.app").find("versionName=3.0"), std::string::npos);

  CTaggedMsgBuilder uninstall;
  uninstall.Begin(210);
  uninstall.AddField(kTagPackageName, 15, "com.example.app");
  Send(kMsgUninstallApp, uninstall);
  ASSERT_TRUE(gui_->WaitForCode(kMsgUiUninstallSucceeded, kReplyMs));
  EXPECT_TRUE(gui_->WaitForCode(kMsgUninstallApp, kReplyMs));
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "packages/com.example.app"));
  // The program goes on serving after the results went to its own task router.
  Send(kMsgAndroidVersion, CTaggedMsgBuilder());
  EXPECT_TRUE(gui_->WaitForCode(kMsgAndroidVersion, kReplyMs));
}

TEST_F(AdbRequestsProgramTest, SixHundredPhotosAreAllListedAtTheGuisWindow) {
  const std::string photo = MakeJpeg({16, 16, "2020:02:03 04:05:06", 1});
  for (int i = 0; i < 600; ++i) {
    sim_.WritePhoneFile(kSerial, "fs/sdcard/DCIM/Camera/" + std::to_string(i) + ".jpg", photo);
  }
  sim_.AddRunningAgent(kSerial);
  CTaggedMsgBuilder request;
  unsigned char type[4];
  WriteUInt32BE(type, 0);
  request.AddField(kTagNumber, 4, type);
  request.AddField(kTagEcho, 1, "9");
  Send(kMsgMediaList, request);
  GuiStandIn::Message reply;
  // The request waits until the agent set-up has found the agent.
  ASSERT_TRUE(gui_->WaitForCode(kMsgMediaList, 3 * kReplyMs, &reply));
  CTaggedMsgParser parser(reply.payload.data(), static_cast<std::uint32_t>(reply.payload.size()));
  parser.Parse();
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagResult), std::string("0\0\0\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagEcho), "9");
  MediaLists lists;
  lists.ThumbFolder = plat::Utf8ToWide(sim_.folder() / "thumbs/");
  const std::string text = CTaggedMsgParser::GetFieldString(&parser, kTagReplyText);
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 0, text, nullptr, nullptr), 600);
}

}  // namespace
