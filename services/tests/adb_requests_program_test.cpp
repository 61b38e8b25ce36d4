// Phone requests through the real QuilmServices: a simulated phone on a simulated USB port and
// behind Debian's adb, requests sent to the worker window by this process standing in for the
// GUI, answers read at its IPC window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/tests/support/test_env.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/tests/support/wait_until.h"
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

    process_ = StartServicesProgram(QUIL_TEST_BIN_DIR, &pid_);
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
  // The answer to a request, waited for generously: the first request waits for the agent
  // set-up.
  std::string Ask(std::uint32_t code, const CTaggedMsgBuilder& request) {
    const std::size_t before = gui_->CountOf(code);
    Send(code, request);
    EXPECT_TRUE(gui_->WaitForCount(code, before + 1, 3 * kReplyMs));
    std::string payload;
    for (const GuiStandIn::Message& message : gui_->Messages()) {
      if (message.code == code) payload = message.payload;
    }
    return payload;
  }
  static std::string Field(const std::string& reply, std::uint32_t tag) {
    CTaggedMsgParser parser(reply.data(), static_cast<std::uint32_t>(reply.size()));
    parser.Parse();
    return CTaggedMsgParser::GetFieldString(&parser, tag);
  }
  static std::uint32_t Count(const std::string& reply, std::uint32_t tag) {
    const std::string bytes = Field(reply, tag);
    return bytes.size() == 4 ? ReadUInt32BE(reinterpret_cast<const unsigned char*>(bytes.data())) : 0;
  }
  static void AddType(CTaggedMsgBuilder* request, std::uint32_t type) {
    unsigned char bytes[4];
    WriteUInt32BE(bytes, type);
    request->AddField(kTagNumber, 4, bytes);
  }
  std::string AskList(std::uint32_t type) {
    CTaggedMsgBuilder request;
    AddType(&request, type);
    return Ask(kMsgMediaList, request);
  }

  // The most memory the program has held, in bytes (VmHWM).
  std::uint64_t PeakMemory() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

  plat::HANDLE process_ = nullptr;
  plat::DWORD pid_ = 0;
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
  request.AddText(kTagApkPath, apk);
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
  install.AddText(kTagApkPath, apk);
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

// The GUI's rescan (sent at its every start) finds the phone still plugged: it stays served, so
// an install handed over meanwhile is carried out and answered. Two more programs named as the
// GUI make the scan wait a second after the rescan, the time an install takes to be handed over.
TEST_F(AdbRequestsProgramTest, AnInstallHandedOverDuringARescanIsAnswered) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.example.kept", "2", "2.0");
  ASSERT_FALSE(apk.empty());
  std::vector<plat::PROCESS_INFORMATION> guis;
  for (const char* folder : {"gui1", "gui2"}) {
    const std::string program = sim_.folder() / folder + "/Quillmate";
    fs::create_directories(sim_.folder() / folder);
    fs::copy_file("/bin/sleep", program);
    plat::PROCESS_INFORMATION info;
    ASSERT_TRUE(plat::CreateProcess(nullptr, plat::Utf8ToWide("\"" + program + "\" 600").c_str(), plat::FALSE, 0,
                                    nullptr, &info));
    guis.push_back(info);
  }
  Send(kMsgDeviceProps, CTaggedMsgBuilder());
  ASSERT_TRUE(gui_->WaitForCode(kMsgDeviceProps, kReplyMs));
  const std::size_t present = gui_->CountOf(kMsgDevicePresent);
  EXPECT_NE(CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr), 0);
  CTaggedMsgBuilder install;
  install.Begin(207);
  install.AddText(kTagApkPath, apk);
  install.AddField(kTagPackageName, 16, "com.example.kept");
  Send(kMsgInstallApp, install);
  EXPECT_TRUE(gui_->WaitForCode(kMsgInstallApp, kReplyMs));
  EXPECT_NE(sim_.ReadPhoneFile(kSerial, "packages/com.example.kept").find("versionName=2.0"), std::string::npos);
  // The GUI hears of the phone again.
  EXPECT_TRUE(gui_->WaitForCount(kMsgDevicePresent, present + 1, kReplyMs));
  for (plat::PROCESS_INFORMATION& info : guis) {
    plat::TerminateProcess(info.hProcess, 1);
    plat::WaitForSingleObject(info.hProcess, 5000);
    plat::CloseHandle(info.hProcess);
    plat::CloseHandle(info.hThread);
  }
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

TEST_F(AdbRequestsProgramTest, APhoneWhoseListNeverEndsIsAnsweredWithAListCutShortAndTheProgramLives) {
  sim_.AddRunningAgent(kSerial);
  // Pages of 500 rows of 1000-letter names, from whatever id is asked, claiming two billion.
  sim_.WritePhoneFile(kSerial, "media_flood", "500 2000000000 1000");
  const std::string reply = AskList(0);
  const std::string ok("0\0\0\0\0\0\0\0\0\0", 10);
  EXPECT_EQ(Field(reply, kTagResult), ok);
  const std::string list = Field(reply, kTagReplyText);
  EXPECT_NE(list.find("\"partial\":1"), std::string::npos);
  EXPECT_LE(list.size(), 17u << 20);
  EXPECT_EQ(plat::WaitForSingleObject(process_, 0), plat::WAIT_TIMEOUT);
  EXPECT_LT(PeakMemory(), 1ull << 30);
  // The program goes on answering.
  sim_.WritePhoneFile(kSerial, "media_flood", "");
  EXPECT_EQ(Field(AskList(2), kTagResult), ok);
}

class AdbRequestsLoggedTest : public AdbRequestsProgramTest {
 protected:
  void SetUp() override {
    // The program's trace is on (the switch is read at its start).
    SetLogSwitch(L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}");
    AdbRequestsProgramTest::SetUp();
  }
  std::string ProgramLog() const { return ReadFileText(sim_.folder() / "appdata/temp/samples.log"); }
};

// A list the GUI does not take within the send's time is lost to it: the program says so in its
// log (the GUI bounds its own wait for the list).
TEST_F(AdbRequestsLoggedTest, AListReplyTheGuiDoesNotTakeInTimeIsLogged) {
  sim_.AddRunningAgent(kSerial);
  sim_.WritePhoneFile(kSerial, "media_flood", "500 500 4000");
  gui_->HoldAt(kMsgMediaList);
  CTaggedMsgBuilder request;
  AddType(&request, 0);
  Send(kMsgMediaList, request);
  const std::string lost = "reply msg:" + std::to_string(kMsgMediaList) + " of ";
  EXPECT_TRUE(WaitUntil([&] { return ProgramLog().find(lost) != std::string::npos; })) << ProgramLog();
  gui_->Release();
  EXPECT_NE(ProgramLog().find("not taken by the GUI (not in time)"), std::string::npos);
}

TEST_F(AdbRequestsProgramTest, NamesOfStrayBytesLongPathsAndFilesOfTwoGigabytesFindTheirOwnAnswer) {
  sim_.AddRunningAgent(kSerial, 1000);
  const fs::path phone = fs::path(sim_.state()) / "phones" / kSerial / "fs";
  // A song whose name is not UTF-8 beside a good one.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/good.mp3", MakeMp3({"Good", "A", "B", 1000}));
  std::ofstream(phone / "sdcard/Music/\xff\xfe.mp3", std::ios::binary) << MakeMp3({"Bad", "A", "B", 1000});
  MediaLists lists;
  ASSERT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, Field(AskList(2), kTagReplyText), nullptr, nullptr), 2);
  std::set<std::wstring> paths;
  for (const MediaItemInfo& item : lists.Items[2]) paths.insert(item.DataPath);
  EXPECT_EQ(paths, (std::set<std::wstring>{L"/sdcard/Music/good.mp3", L"/sdcard/Music/\uFFFD\uFFFD.mp3"}));

  // A photo 90 Chinese letters deep, pulled in pieces, arrives byte for byte.
  std::string deep = "/sdcard/DCIM";
  for (int i = 0; i < 90; ++i) deep += (i % 30 == 0 ? "/长" : "长");
  const std::string photo = OffsetBytes(3500);
  sim_.WritePhoneFile(kSerial, "fs" + deep + "/p.jpg", photo);
  // A video of 2 GiB (a sparse file) cannot come whole: it is named as too large, not pulled.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Movies/big.mp4", "");
  fs::resize_file(phone / "sdcard/Movies/big.mp4", 2ull << 30);
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  const std::string folder = out.string() + "/";
  const std::string files = deep + "/p.jpg;/sdcard/Movies/big.mp4";
  CTaggedMsgBuilder request;
  AddType(&request, 6);
  request.AddText(kTagLocalPath, folder);
  request.AddText(kTagPathList, files);
  const std::string exported = Ask(kMsgExportFiles, request);
  EXPECT_EQ(Count(exported, kTagCount), 1u);
  EXPECT_EQ(Count(exported, kTagTooLarge), 1u);
  std::ifstream in(out / "p.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), photo);
  EXPECT_FALSE(fs::exists(out / "big.mp4"));
}

}  // namespace
