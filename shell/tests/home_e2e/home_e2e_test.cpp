// The wizard and the home page end to end on an X display (run under xvfb-run): the real
// QuilmServices on a simulated USB tree with the simulated phone behind Debian's adb and
// storesim for the web services; it starts Quillmate when the phone is plugged in. The test
// reads the pages' controls through the test build's probe, answers the save dialog through
// the scripted prompt, clicks as a person does (XTest) and looks at the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/x_screen.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/testing/control_probe.h"
#include "ui/testing/scripted_prompt.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 90000;
constexpr char kSerial[] = "HOME0001";
constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";
constexpr plat::Rgba kMagenta{0xFF, 0x00, 0xFF, 0xFF};
constexpr plat::Rgba kCyan{0x00, 0xFF, 0xFF, 0xFF};
// The frame (980 x 620) is centred on the 1280 x 1024 screen; its pages start 130 lower.
constexpr int kPageLeft = 150;
constexpr int kPageTop = 202 + 130;
// The screenshot buttons under the phone picture (layout 417).
constexpr int kSaveButtonX = 7 + 40 + 47;
constexpr int kRefreshButtonX = 7 + 40 + 95 + 16 + 47;
constexpr int kScreenshotButtonsY = 42 + 350 + 6 + 15;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename Cond>
bool WaitUntil(Cond cond, int limit_ms = kWaitMs) {
  for (int waited = 0; waited < limit_ms && !cond(); waited += 100) plat::Sleep(100);
  return cond();
}

void Click(int x, int y) {
  ::Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
}

// Pixels of one colour on the screen.
int CountPixels(plat::Rgba colour) {
  plat::Image screen;
  if (!CaptureScreen(&screen)) return 0;
  int count = 0;
  for (plat::UINT y = 0; y < screen.GetHeight(); ++y) {
    for (plat::UINT x = 0; x < screen.GetWidth(); ++x) count += screen.GetPixel(x, y) == colour ? 1 : 0;
  }
  return count;
}

class HomeEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(phone_.started());
    ASSERT_TRUE(store_.Running());
    const std::string bin = QUIL_TEST_BIN_DIR;
    const std::string web = store_.HttpBase();
    program_ = phone_.folder() / "program";
    fs::create_directories(program_);
    setenv("QUIL_PROGRAM_DIR", program_.c_str(), 1);
    setenv("QUIL_MONITOR_PASS_MS", "50", 1);
    setenv("QUIL_FLOW_PAUSE_MS", "20", 1);
    prompts_ = phone_.folder() / "prompts";
    fs::create_directories(prompts_);
    setenv("QUIL_PROMPT_SCRIPT", prompts_.c_str(), 1);
    home_ = phone_.folder() / "home";
    fs::create_directories(home_ + "/.android");
    setenv("HOME", home_.c_str(), 1);
    const std::string appdata = phone_.folder() / "appdata";
    setenv("XDG_DATA_HOME", appdata.c_str(), 1);
    setenv("XDG_CONFIG_HOME", appdata.c_str(), 1);
    for (const char* file : {"QuilmServices", "Quillmate", "adb", "DaskConnectAssistant.apk",
                             "appcenter4android_702876.apk", "DPInst", "skin"}) {
      fs::create_symlink(bin + "/" + file, program_ + "/" + file);
    }
    fs::copy(std::string(QUIL_SOURCE_DIR) + "/skin/pcskin", program_ + "/pcskin", fs::copy_options::recursive);
    fs::copy_file(bin + "/task_stand_in", program_ + "/QuilmTask");
    fs::copy_file(bin + "/kv.db", program_ + "/kv.db");
    std::ofstream(program_ + "/endpoints.ini")
        << "[Endpoints]\nStoreWeb=" << web << "\nMarketplace=" << web << "\nIdentify=" << web
        << "\nDriverSearch=" << web << "\nUpdateCheck=" << web << "\nStatisticsConfig=" << web << "\n";
    fs::create_directories(appdata);
    // Started by the services program from the 5001st time on, the frame shows.
    std::ofstream(appdata + "/configuration.ini") << "[Configuration]\nFR=5000\n";
    CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
    sandbox_.tree().AddRootHub(1, 4);
  }

  void TearDown() override {
    if (worker_) plat::PostMessage(worker_, plat::WM_CLOSE, 0, 0);
    if (services_) {
      if (plat::WaitForSingleObject(services_, 30000) != plat::WAIT_OBJECT_0) plat::TerminateProcess(services_, 1);
      plat::CloseHandle(services_);
    }
    // Quillmate ends when asked through its tray menu; one left behind is ended.
    if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
      plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
      WaitUntil([] { return plat::FindWindow(kMainFrameClass, kMainFrameTitle) == nullptr; }, 30000);
    }
    for (const char* name : {"QUIL_PROGRAM_DIR", "QUIL_MONITOR_PASS_MS", "QUIL_FLOW_PAUSE_MS", "QUIL_PROMPT_SCRIPT"}) {
      unsetenv(name);
    }
  }

  void Phone(const std::string& connection) {
    phone_.AddPhone(kSerial, connection);
    phone_.WritePhoneFile(kSerial, "props",
                          "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nro.build.version.release=13\n"
                          "ro.build.version.sdk=33\n");
    // 8 GiB inside, 3.2 GiB of it free; no memory card.
    phone_.WritePhoneFile(kSerial, "storage", "internal_total=8589934592\ninternal_free=3435973837\n");
    Screen(kMagenta);
  }
  void Screen(plat::Rgba colour) {
    plat::Image picture(360, 640);
    for (plat::UINT y = 0; y < 640; ++y) {
      for (plat::UINT x = 0; x < 360; ++x) picture.SetPixel(x, y, colour);
    }
    // Replaced whole, so a capture never reads half a picture.
    ASSERT_TRUE(picture.Save(plat::Utf8ToWide(phone_.state() + "/phones/" + kSerial + "/screen.png"), plat::ImageFormat::Png));
  }

  void StartAndPlug() {
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    const std::wstring line = L"\"" + plat::Utf8ToWide(program_ + "/QuilmServices") + L"\"";
    ASSERT_TRUE(plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info));
    plat::CloseHandle(info.hThread);
    services_ = info.hProcess;
    ASSERT_TRUE(WaitUntil([&] { return (worker_ = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle)) != nullptr; }));
    plug_ = sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
    ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }
  void Unplug() {
    sandbox_.tree().Unplug(plug_);
    ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }

  std::wstring FrameText(const wchar_t* control) {
    return ui::testing::ProbeControl(L"", L"", kMainFrameClass, kMainFrameTitle, control, replies()).text;
  }
  ui::testing::ControlState HomeControl(const wchar_t* control) {
    return ui::testing::ProbeControl(kMainFrameClass, kMainFrameTitle, kHomePageClass, kHomePageTitle, control, replies());
  }
  std::string replies() {
    const std::string folder = phone_.folder() / "probe";
    fs::create_directories(folder);
    return folder;
  }
  std::string GuiLog() { return ReadText(phone_.folder() / "appdata/temp/sample.log"); }
  size_t Occurrences(const std::string& text) {
    const std::string log = GuiLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  AgentPortChoice ports_{false};
  PhoneSim phone_;
  storesim::StoreSimProcess store_;
  phonesim::UsbSandbox sandbox_;
  std::string program_;
  std::string prompts_;
  std::string home_;
  std::string plug_;
  plat::HANDLE services_ = nullptr;
  plat::HWND worker_ = nullptr;
};

TEST_F(HomeEndToEnd, PlugShowsThePhoneRefreshSavesAndUnplugShowsTheConnectPrompt) {
  Phone("device");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"已连接 Pixel 7"; })) << GuiLog();
  ASSERT_TRUE(WaitUntil([&] { return HomeControl(L"phoneinfostorage").text == L"3.20GB 可用"; })) << GuiLog();
  ASSERT_TRUE(WaitUntil([&] { return CountPixels(kMagenta) > 5000; })) << GuiLog();

  // The phone shows something else; "刷新" draws it.
  Screen(kCyan);
  Click(kPageLeft + kRefreshButtonX, kPageTop + kScreenshotButtonsY);
  ASSERT_TRUE(WaitUntil([&] { return CountPixels(kCyan) > 5000 && CountPixels(kMagenta) == 0; })) << GuiLog();

  // "保存截图": the path the person chooses gets the services' new capture.
  const std::string saved = phone_.folder() / "saved.png";
  Click(kPageLeft + kSaveButtonX, kPageTop + kScreenshotButtonsY);
  const auto question = ui::testing::AnswerNextPrompt(prompts_, {saved}, std::chrono::milliseconds(kWaitMs));
  EXPECT_EQ(question.at("kind"), "save");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; })) << GuiLog();
  const std::string capture = phone_.folder() / "appdata/skin/Quil_screenshot.png";
  EXPECT_TRUE(WaitUntil([&] { return ReadText(saved) == ReadText(capture); }));

  Unplug();
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"未连接手机"; })) << GuiLog();
  EXPECT_TRUE(WaitUntil([&] { return HomeControl(L"lab_title").text == L"请用USB线连接手机"; }));
}

TEST_F(HomeEndToEnd, UnauthorisedPhoneGetsOnePromptThatClosesWhenItIsAuthorised) {
  Phone("unauthorized");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle) != nullptr; })) << GuiLog();
  // Reported again on every rescan: still the one prompt.
  for (int i = 0; i < 3; ++i) {
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Occurrences("[unauthorized]") >= static_cast<size_t>(i + 2); })) << GuiLog();
  }
  EXPECT_EQ(Occurrences("unauthorised-device prompt shown"), 1u) << GuiLog();

  phone_.AddPhone(kSerial, "device");
  ASSERT_TRUE(WaitUntil([&] {
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
    return FrameText(L"lab_Model") == L"已连接 Pixel 7";
  })) << GuiLog();
  EXPECT_TRUE(WaitUntil([] { return plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle) == nullptr; }));
}

TEST_F(HomeEndToEnd, OfflinePhoneGetsTheOfflineNotice) {
  Phone("offline");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] {
    return ui::testing::ProbeControl(L"", L"", kMalwareDialogClass, kMainFrameTitle, L"text_1", replies()).text ==
           L"您的手机已掉线";
  })) << GuiLog();
}

TEST_F(HomeEndToEnd, AppsPageGetsRecommendationsAndFollowsTheStoreGoingAndComingBack) {
  ASSERT_TRUE(store_.SetMode("/v2/doGetRecommendApp.do", "fail"));
  Phone("device");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] { return GuiLog().find("title=[noNetworkConnect]") != std::string::npos; })) << GuiLog();
  ASSERT_TRUE(store_.SetMode("/v2/doGetRecommendApp.do", "normal"));
  ASSERT_TRUE(WaitUntil([&] { return GuiLog().find("title=[FetchData]") != std::string::npos; })) << GuiLog();
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = GuiLog();
    const size_t back = log.find("title=[FetchData]");
    return log.find("title=[SetTMSData]", back) != std::string::npos;
  })) << GuiLog();
  EXPECT_NE(GuiLog().find("title=[SetManuModel],\tdesc=[Pixel 7]"), std::string::npos) << GuiLog();
}

}  // namespace
