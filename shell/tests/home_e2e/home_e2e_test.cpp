// The wizard and the home page end to end on an X display of their own with openbox managing
// it: the real QuilmServices on a simulated USB tree with the simulated phone behind Debian's
// adb and storesim for the web services; it starts Quillmate when the phone is plugged in. The
// test reads the pages' controls through the test build's probe, answers the save dialog
// through the scripted prompt, clicks as a person does (XTest) and looks at the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/testing/control_probe.h"
#include "ui/testing/scripted_prompt.h"
#include "ui/tests/drawn/x_desktop.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 90000;
constexpr char kSerial[] = "HOME0001";
constexpr plat::Rgba kMagenta{0xFF, 0x00, 0xFF, 0xFF};
constexpr plat::Rgba kCyan{0x00, 0xFF, 0xFF, 0xFF};
// The frame's pages start this far below its top (its caption and tab strip).
constexpr int kPageTop = 130;

// Pixels of one colour inside a rectangle of the screen.
int CountPixels(const plat::RECT& area, plat::Rgba colour) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display || area.Width() <= 0 || area.Height() <= 0) {
    if (display) XCloseDisplay(display);
    return 0;
  }
  XImage* shot = XGetImage(display, DefaultRootWindow(display), area.left, area.top, static_cast<unsigned>(area.Width()),
                           static_cast<unsigned>(area.Height()), AllPlanes, ZPixmap);
  int count = 0;
  if (shot) {
    const unsigned long wanted = (static_cast<unsigned long>(colour.r) << 16) | (colour.g << 8) | colour.b;
    for (int y = 0; y < area.Height(); ++y) {
      for (int x = 0; x < area.Width(); ++x) count += (XGetPixel(shot, x, y) & 0xFFFFFF) == wanted ? 1 : 0;
    }
    XDestroyImage(shot);
  }
  XCloseDisplay(display);
  return count;
}

// Where each text first occurs in the log, in the given order; false when one is missing or
// comes before the one given ahead of it.
bool InOrder(const std::string& log, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    at = log.find(text, at);
    if (at == std::string::npos) return false;
    at += text.size();
  }
  return true;
}

class HomeEndToEnd : public testing::Test {
 protected:
  HomeEndToEnd() : session_({}, GuiStart::kByServices) {}

  void SetUp() override {
    ASSERT_TRUE(session_.desktop().Running()) << session_.desktop().Why();
    ASSERT_TRUE(session_.Ready());
  }

  void TearDown() override {
    for (const char* name : {"QUIL_DRIVER_PATH", "QUIL_UDEVADM"}) unsetenv(name);
  }

  // The phone's state: its properties, storage, screen, two apps older than the store's and
  // the agent's top apps. Written into folder (default: the simulator's phone folder).
  void Phone(const std::string& connection, std::string folder = {}) {
    if (folder.empty()) {
      phone_.AddPhone(kSerial, connection);
      folder = phone_.state() + "/phones/" + kSerial;
    }
    const auto write = [&](const std::string& name, const std::string& content) {
      fs::create_directories(fs::path(folder + "/" + name).parent_path());
      std::ofstream(folder + "/" + name, std::ios::binary) << content;
    };
    write("props", "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nro.build.version.release=13\n"
                   "ro.build.version.sdk=33\n");
    // 8 GiB inside, 3.2 GiB of it free; no memory card.
    write("storage", "internal_total=8589934592\ninternal_free=3435973837\n");
    write("packages/com.quilstore.notes", "versionCode=0\nversionName=0.1\nlabel=Notes\n");
    write("packages/com.quilstore.weather", "versionCode=0\nversionName=0.1\nlabel=Weather\n");
    write("top_apps", "com.quilstore.weather\n");
    Screen(kMagenta, folder);
  }
  void Screen(plat::Rgba colour, std::string folder = {}) {
    if (folder.empty()) folder = phone_.state() + "/phones/" + kSerial;
    plat::Image picture(360, 640);
    for (plat::UINT y = 0; y < 640; ++y) {
      for (plat::UINT x = 0; x < 360; ++x) picture.SetPixel(x, y, colour);
    }
    // Written beside it and renamed, so a capture never reads half a picture.
    const std::string path = folder + "/screen.png";
    ASSERT_TRUE(picture.Save(plat::Utf8ToWide(path + ".new"), plat::ImageFormat::Png));
    fs::rename(path + ".new", path);
  }

  // A phone without access to its adb node (no driver yet): udev's stand-in, on "trigger",
  // makes the node accessible, as the installed rule does, and the phone then shows in adb.
  void PhoneWithoutDriver() {
    const std::string staged = phone_.folder() / "staged";
    Phone("device", staged);
    std::ofstream(staged + "/connection") << "device\n";
    const std::string rules = phone_.folder() / "rules";
    fs::create_directories(rules);
    setenv("QUIL_DRIVER_PATH", rules.c_str(), 1);
    const std::string udevadm = phone_.folder() / "udevadm";
    const std::string phone = phone_.state() + "/phones/" + kSerial;
    std::ofstream(udevadm) << "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nif [ \"$1\" = trigger ]; then [ -d '"
                           << phone_.state() << "' ] || exit 0; : > \"$(cat '" << phone_.folder() / "node"
                           << "')\"; mkdir -p '" << phone << "'; cp -r '" << staged << "/.' '" << phone << "/'; fi\n";
    fs::permissions(udevadm, fs::perms::owner_all);
    setenv("QUIL_UDEVADM", udevadm.c_str(), 1);
    without_driver_ = true;
  }

  void StartAndPlug() {
    ASSERT_TRUE(session_.StartServices()) << Logs();
    session_.Plug(kSerial, [this](phonesim::SysfsTree& tree, const std::string& plug) {
      if (!without_driver_) return;
      const std::string node = tree.DeviceNode(plug);
      std::ofstream(phone_.folder() / "node") << node;
      fs::remove(node);
    });
  }
  void Replug() { session_.Plug(kSerial); }
  void Unplug() { session_.Unplug(); }

  // The frame on the screen, as the window manager placed it.
  plat::RECT FrameRect() {
    const XWindow frame = desktop_.WaitForTitle("Dunmerra");
    return frame ? desktop_.Geometry(frame) : plat::RECT{};
  }
  // A click in the middle of a control of the home page.
  void ClickHome(const wchar_t* control) {
    const ui::testing::ControlState button = HomeControl(control);
    ASSERT_TRUE(button.visible) << plat::WideToUtf8(control);
    const plat::RECT frame = FrameRect();
    desktop_.Click(frame.left + (button.left + button.right) / 2, frame.top + kPageTop + (button.top + button.bottom) / 2);
  }
  int FramePixels(plat::Rgba colour) { return CountPixels(FrameRect(), colour); }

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
  std::string GuiLog() { return session_.GuiLog(); }
  // Both programs' logs, for a failure's message.
  std::string Logs() { return session_.Logs(); }
  size_t Occurrences(const std::string& text) {
    const std::string log = GuiLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  GuiSession session_;
  PhoneSim& phone_ = session_.phone();
  storesim::StoreSimProcess& store_ = session_.store();
  XDesktop& desktop_ = session_.desktop();
  const std::string prompts_ = session_.PromptFolder();
  bool without_driver_ = false;
};

TEST_F(HomeEndToEnd, PlugShowsThePhoneRefreshSavesAndUnplugShowsTheConnectPrompt) {
  Phone("device");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"已连接 Pixel 7"; }, kWaitMs, 100)) << Logs();
  ASSERT_TRUE(WaitUntil([&] { return HomeControl(L"phoneinfostorage").text == L"3.20GB 可用"; }, kWaitMs, 100)) << Logs();
  // The phone's apps counted: at least the two above, at most what the phone holds now (the
  // services install their own apps while the list is read).
  EXPECT_TRUE(WaitUntil([&] {
    const long count = std::wcstol(HomeControl(L"app_sum").text.c_str(), nullptr, 10);
    const auto held = std::distance(fs::directory_iterator(phone_.state() + "/phones/" + kSerial + "/packages"),
                                    fs::directory_iterator());
    return count >= 2 && count <= held;
  }, kWaitMs, 100)) << plat::WideToUtf8(HomeControl(L"app_sum").text) << Logs();
  ASSERT_TRUE(WaitUntil([&] { return FramePixels(kMagenta) > 5000; }, kWaitMs, 100)) << Logs();

  // The page features the apps the store has newer versions of: the agent's top app first.
  ASSERT_TRUE(WaitUntil([&] { return GuiLog().find("title=[FetchApps]") != std::string::npos; }, kWaitMs, 100)) << Logs();
  const std::string log = GuiLog();
  const std::string featured = log.substr(log.find("title=[FetchApps]"));
  EXPECT_TRUE(InOrder(featured, {"com.quilstore.weather", "com.quilstore.notes"})) << featured;

  // The phone shows something else; "刷新" draws it.
  Screen(kCyan);
  ClickHome(L"btn_refresh_screenshot");
  ASSERT_TRUE(WaitUntil([&] { return FramePixels(kCyan) > 5000 && FramePixels(kMagenta) == 0; }, kWaitMs, 100)) << Logs();

  // "保存截图": the path the person chooses gets the services' new capture.
  const std::string saved = phone_.folder() / "saved.png";
  ClickHome(L"btn_screenshot");
  const auto question = ui::testing::AnswerNextPrompt(prompts_, {saved}, std::chrono::milliseconds(kWaitMs));
  ASSERT_EQ(question.count("kind"), 1u) << Logs();
  EXPECT_EQ(question.at("kind"), "save");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, kWaitMs, 100)) << Logs();
  const std::string capture = phone_.folder() / "appdata/skin/Quil_screenshot.png";
  EXPECT_TRUE(WaitUntil([&] { return ReadFileText(saved) == ReadFileText(capture); }, kWaitMs, 100));

  Unplug();
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"未连接手机"; }, kWaitMs, 100)) << Logs();
  EXPECT_TRUE(WaitUntil([&] { return HomeControl(L"lab_title").text == L"请用USB线连接手机"; }, kWaitMs, 100));
  EXPECT_TRUE(HomeControl(L"btn_reconnectpda").visible);
}

// The driver is fetched from the store and installed; the connection page shows each step in
// turn, then the phone.
TEST_F(HomeEndToEnd, PhoneWithoutItsDriverShowsTheDriverStatesInOrderAndThenThePhone) {
  PhoneWithoutDriver();
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"已连接 Pixel 7"; }, kWaitMs, 100)) << Logs();
  EXPECT_TRUE(InOrder(GuiLog(), {"status [                驱动下载中...]", "status [                驱动安装中...]",
                                 "OnMobilePhoneConnectSuccess begin"}))
      << Logs();
  EXPECT_TRUE(WaitUntil([&] { return HomeControl(L"phoneinfostorage").text == L"3.20GB 可用"; }, kWaitMs, 100)) << Logs();
}

// USB debugging off: the wizard shows how to turn it on, with none of the connection's steps
// before it; the connection waits behind it and goes on once the phone offers adb.
TEST_F(HomeEndToEnd, PhoneWithUsbDebuggingOffShowsTheGuidanceFirstThenConnectsOnceItIsOn) {
  ASSERT_TRUE(session_.StartServices()) << Logs();
  session_.PlugWithUsbDebuggingOff(kSerial);
  ASSERT_TRUE(WaitUntil([&] {
    const ui::testing::ControlState done = ui::testing::ProbeControl(kMainFrameClass, kMainFrameTitle, kWizardClass,
                                                                     kWizardTitle, L"btn_debugmodel", replies());
    return done.window_visible && done.visible;
  }, kWaitMs, 100)) << Logs();
  EXPECT_EQ(Occurrences("初始连接"), 0u) << Logs();

  // Debugging on: the phone shows in adb with all its state at once.
  const std::string staged = phone_.folder() / "staged";
  Phone("device", staged);
  fs::create_directories(staged + "/fs");
  std::ofstream(staged + "/connection") << "device\n";
  fs::create_directories(phone_.state() + "/phones");
  fs::rename(staged, phone_.state() + "/phones/" + kSerial);
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"已连接 Pixel 7"; }, kWaitMs, 100)) << Logs();
  EXPECT_TRUE(WaitUntil([&] { return HomeControl(L"phoneinfostorage").text == L"3.20GB 可用"; }, kWaitMs, 100)) << Logs();
}

TEST_F(HomeEndToEnd, UnauthorisedPhoneGetsOnePromptThatClosesWhenItIsAuthorised) {
  Phone("unauthorized");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle) != nullptr; }, kWaitMs, 100)) << Logs();
  // Reported again on every rescan: still the one prompt.
  for (int i = 0; i < 3; ++i) {
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Occurrences("[unauthorized]") >= static_cast<size_t>(i + 2); }, kWaitMs, 100)) << Logs();
  }
  EXPECT_EQ(Occurrences("unauthorised-device prompt shown"), 1u) << Logs();

  phone_.AddPhone(kSerial, "device");
  ASSERT_TRUE(WaitUntil([&] {
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
    return FrameText(L"lab_Model") == L"已连接 Pixel 7";
  }, kWaitMs, 100)) << Logs();
  EXPECT_TRUE(WaitUntil([] { return plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle) == nullptr; }, kWaitMs, 100));
}

TEST_F(HomeEndToEnd, OfflinePhoneGetsTheOfflineNotice) {
  Phone("offline");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] {
    return ui::testing::ProbeControl(L"", L"", kMalwareDialogClass, kMainFrameTitle, L"text_1", replies()).text ==
           L"您的手机已掉线";
  }, kWaitMs, 100)) << Logs();
}

TEST_F(HomeEndToEnd, AppsPageGetsRecommendationsAndFollowsTheStoreGoingAndComingBack) {
  const auto after = [&](const std::string& log, const std::string& first, const std::string& then) {
    const size_t at = log.find(first);
    return at != std::string::npos && log.find(then, at) != std::string::npos;
  };
  Phone("device");
  StartAndPlug();
  ASSERT_TRUE(WaitUntil([&] { return GuiLog().find("title=[SetTMSData]") != std::string::npos; }, kWaitMs, 100)) << Logs();
  EXPECT_TRUE(WaitUntil([&] { return GuiLog().find("title=[SetManuModel],\tdesc=[Pixel 7]") != std::string::npos; }, kWaitMs, 100))
      << Logs();
  EXPECT_EQ(GuiLog().find("title=[noNetworkConnect]"), std::string::npos) << Logs();

  // The store goes away; the next connection finds it gone.
  ASSERT_TRUE(store_.SetMode("/v2/doGetRecommendApp.do", "fail"));
  Unplug();
  ASSERT_TRUE(WaitUntil([&] { return FrameText(L"lab_Model") == L"未连接手机"; }, kWaitMs, 100)) << Logs();
  Replug();
  ASSERT_TRUE(WaitUntil([&] { return GuiLog().find("title=[noNetworkConnect]") != std::string::npos; }, kWaitMs, 100)) << Logs();

  // It comes back: the page, asking again on its own, is told and gets the recommendations.
  ASSERT_TRUE(store_.SetMode("/v2/doGetRecommendApp.do", "normal"));
  ASSERT_TRUE(WaitUntil([&] { return after(GuiLog(), "title=[noNetworkConnect]", "title=[FetchData]"); }, kWaitMs, 100)) << Logs();
  EXPECT_TRUE(WaitUntil([&] {
    const std::string log = GuiLog();
    return after(log.substr(log.find("title=[noNetworkConnect]")), "title=[FetchData]", "title=[SetTMSData]");
  }, kWaitMs, 100)) << Logs();
}

}  // namespace
