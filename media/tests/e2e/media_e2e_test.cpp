// The media tabs end to end on an X display with a window manager (run under xvfb-run): the real
// QuilmServices on a simulated USB tree with the simulated phone behind Debian's adb; it starts
// Quillmate when the phone is plugged in. The test reads the controls through the test build's
// probe, answers the folder and file dialogs through the scripted prompt and clicks as a person
// does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/process/process.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/x_desktop.h"
#include "shell/tests/e2e/x_screen.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/testing/control_probe.h"
#include "ui/testing/scripted_prompt.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 120000;
constexpr char kSerial[] = "MEDIA0001";
constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";
constexpr char kSongTitle[] = "春天里";
constexpr char kSongArtist[] = "The \"Quoted\" Band";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename Cond>
bool WaitUntil(Cond cond, int limit_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    plat::Sleep(100);
  }
  return true;
}

class MediaEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.Running());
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
    appdata_ = phone_.folder() / "appdata";
    setenv("XDG_DATA_HOME", appdata_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", appdata_.c_str(), 1);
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
    fs::create_directories(appdata_);
    // Started by the services program from the 5001st time on, the frame shows.
    std::ofstream(appdata_ + "/configuration.ini") << "[Configuration]\nFR=5000\n";
    CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
    sandbox_.tree().AddRootHub(1, 4);
  }

  void TearDown() override {
    if (worker_) plat::PostMessage(worker_, plat::WM_CLOSE, 0, 0);
    if (services_) {
      if (plat::WaitForSingleObject(services_, 30000) != plat::WAIT_OBJECT_0) plat::TerminateProcess(services_, 1);
      plat::CloseHandle(services_);
    }
    if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
      plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
      WaitUntil([] { return plat::FindWindow(kMainFrameClass, kMainFrameTitle) == nullptr; }, 30000);
    }
    for (const char* name : {"QUIL_PROGRAM_DIR", "QUIL_MONITOR_PASS_MS", "QUIL_FLOW_PAUSE_MS", "QUIL_PROMPT_SCRIPT"}) {
      unsetenv(name);
    }
  }

  std::string PhoneHost(const std::string& phone_path) const {
    return phone_.state() + "/phones/" + kSerial + "/fs" + phone_path;
  }
  // A media file on the phone, modified seconds_ago before now (music is listed newest first).
  void PhoneMedia(const std::string& phone_path, const std::string& bytes, int seconds_ago = 0) {
    phone_.WritePhoneFile(kSerial, "fs" + phone_path, bytes);
    fs::last_write_time(PhoneHost(phone_path), fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
  void Phone() {
    phone_.AddPhone(kSerial, "device");
    phone_.WritePhoneFile(kSerial, "props",
                          "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nro.build.version.release=13\n"
                          "ro.build.version.sdk=33\n");
  }
  // 3 camera photos, 2 other pictures, 2 songs and 10 videos.
  void Library() {
    for (int i = 1; i <= 3; ++i) {
      PhoneMedia("/sdcard/DCIM/Camera/IMG_" + std::to_string(i) + ".jpg",
                 MakeJpeg({64, 48, "2024:05:0" + std::to_string(i) + " 10:00:00", 0, static_cast<unsigned>(i)}));
    }
    PhoneMedia("/sdcard/Pictures/a.png", MakePng(300, 1));
    PhoneMedia("/sdcard/Pictures/b.png", MakePng(400, 2));
    PhoneMedia("/sdcard/Music/spring.mp3", MakeMp3({kSongTitle, kSongArtist, "专辑", 205000}), 10);
    PhoneMedia("/sdcard/Music/other.mp3", MakeMp3({"Other", "Someone", "Album", 61000}), 100);
    for (int i = 0; i < 10; ++i) PhoneMedia("/sdcard/Movies/v" + std::to_string(i) + ".mp4", MakeMp4(1000 + i));
  }

  void StartAndPlug() {
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    const std::wstring line = L"\"" + plat::Utf8ToWide(program_ + "/QuilmServices") + L"\"";
    ASSERT_TRUE(plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info));
    plat::CloseHandle(info.hThread);
    services_ = info.hProcess;
    ASSERT_TRUE(WaitUntil([&] { return (worker_ = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle)) != nullptr; }));
    Plug();
  }
  void Plug() {
    plug_ = sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
    ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }
  void Unplug() {
    sandbox_.tree().Unplug(plug_);
    ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }

  std::string replies() {
    const std::string folder = phone_.folder() / "probe";
    fs::create_directories(folder);
    return folder;
  }
  ui::testing::ControlState PageControl(const wchar_t* control) {
    return ui::testing::ProbeControl(kMainFrameClass, kMainFrameTitle, kAppManagerClass, kAppManagerTitle, control,
                                     replies());
  }
  std::wstring PageText(const wchar_t* control) { return PageControl(control).text; }
  ui::testing::ControlState DialogControl(const wchar_t* window_class, const wchar_t* title, const wchar_t* control) {
    return ui::testing::ProbeControl(L"", L"", window_class, title, control, replies());
  }
  std::string GuiLog() { return ReadText(appdata_ + "/temp/sample.log"); }
  std::string ServicesLog() { return ReadText(appdata_ + "/temp/samples.log"); }
  // The screen, saved beside the test program; the file's name for a failure message.
  static std::string Screenshot(const std::string& name) {
    plat::Image image;
    const std::string path = std::string(QUIL_TEST_BIN_DIR) + "/media_e2e_" + name + ".png";
    if (CaptureScreen(&image)) image.Save(plat::Utf8ToWide(path), plat::ImageFormat::Png);
    return path;
  }

  // Clicks the middle of a control of a top-level window of the given title.
  void ClickIn(const std::string& window_title, const ui::testing::ControlState& control, int dx = 0, int dy = 0) {
    ASSERT_TRUE(control.found && control.visible);
    const XWindow window = desktop_.WaitForTitle(window_title);
    ASSERT_NE(window, 0u) << window_title;
    const plat::RECT area = desktop_.Geometry(window);
    desktop_.Click(area.left + dx + (control.left + control.right) / 2, area.top + dy + (control.top + control.bottom) / 2);
  }
  void ClickFrame(const wchar_t* control) {
    ClickIn("Dunmerra", ui::testing::ProbeControl(L"", L"", kMainFrameClass, kMainFrameTitle, control, replies()));
  }
  // A control of the app manager page, which lies over the frame's "mypda" area.
  void ClickPage(const wchar_t* control) {
    const auto area = ui::testing::ProbeControl(L"", L"", kMainFrameClass, kMainFrameTitle, L"mypda", replies());
    ClickIn("Dunmerra", PageControl(control), area.left, area.top);
  }
  // Clicks a tab until what it shows is there: a click that comes before the window was laid
  // out or mapped goes nowhere, and clicking a tab again changes nothing.
  bool ClickTabUntil(bool page, const wchar_t* tab, const std::function<bool()>& shown) {
    return WaitUntil([&] {
      if (page) {
        ClickPage(tab);
      } else {
        ClickFrame(tab);
      }
      return WaitUntil(shown, 5000);
    });
  }
  void ClickDialog(const wchar_t* window_class, const wchar_t* title, const wchar_t* control) {
    ASSERT_TRUE(WaitUntil([&] { return DialogControl(window_class, title, control).visible; })) << GuiLog();
    ClickIn(plat::WideToUtf8(title), DialogControl(window_class, title, control));
  }
  bool CountsRead(const wchar_t* camera, const wchar_t* pictures, const wchar_t* music, const wchar_t* video) {
    return WaitUntil([&] {
      return PageText(L"opt_camera") == camera && PageText(L"opt_exceptcamera") == pictures &&
             PageText(L"opt_audio") == music && PageText(L"opt_video") == video;
    }, kWaitMs);
  }

  XDesktop desktop_;
  AgentPortChoice ports_{false};
  PhoneSim phone_;
  storesim::StoreSimProcess store_;
  phonesim::UsbSandbox sandbox_;
  std::string program_;
  std::string prompts_;
  std::string home_;
  std::string appdata_;
  std::string plug_;
  plat::HANDLE services_ = nullptr;
  plat::HWND worker_ = nullptr;
};

TEST_F(MediaEndToEnd, CountsMusicRowsExportImportDeleteAndReplug) {
  Phone();
  Library();
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  3", L"手机图片  2", L"音乐  2", L"视频  10")) << ServicesLog();

  // The music tab: the newest song first, with its tags.
  ASSERT_TRUE(ClickTabUntil(false, L"opt_appmanagerui", [&] { return PageControl(L"opt_audio").window_visible; }))
      << GuiLog();
  ASSERT_TRUE(ClickTabUntil(true, L"opt_audio", [&] { return PageControl(L"chkb_allitem").visible; }))
      << Screenshot("music_tab");
  ASSERT_TRUE(WaitUntil([&] { return PageText(L"lbl_name") == plat::Utf8ToWide(kSongTitle); })) << GuiLog();
  EXPECT_EQ(PageText(L"lbl_artist"), plat::Utf8ToWide(kSongArtist));
  EXPECT_EQ(PageText(L"lbl_duration"), L"00:03:25");

  // Export of both songs into a folder the person chooses.
  const std::string out = phone_.folder() / "export";
  fs::create_directories(out);
  ClickPage(L"chkb_allitem");
  ASSERT_TRUE(WaitUntil([&] { return PageControl(L"btn_export_audio").visible; }));
  ClickPage(L"btn_export_audio");
  const auto folder_question = ui::testing::AnswerNextPrompt(prompts_, {out}, std::chrono::milliseconds(kWaitMs));
  EXPECT_EQ(folder_question.at("kind"), "folder");
  ASSERT_TRUE(WaitUntil([&] {
    return DialogControl(kFileMgrDialogClass, kFileMgrDialogTitle, L"lbl_dotip").text == L"导出结束：成功导出2首音乐";
  })) << GuiLog();
  EXPECT_EQ(ReadText(out + "/spring.mp3"), ReadText(PhoneHost("/sdcard/Music/spring.mp3")));
  EXPECT_EQ(ReadText(out + "/other.mp3"), ReadText(PhoneHost("/sdcard/Music/other.mp3")));
  ClickDialog(kFileMgrDialogClass, kFileMgrDialogTitle, L"btn_ok");
  ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle) == nullptr; }));

  // Import of two songs from the PC: the list is asked for again and shows four.
  const std::string pc = phone_.folder() / "pc";
  fs::create_directories(pc);
  std::ofstream(pc + "/new1.mp3", std::ios::binary) << MakeMp3({"New One", "PC", "Imported", 3000});
  std::ofstream(pc + "/new2.mp3", std::ios::binary) << MakeMp3({"New Two", "PC", "Imported", 4000});
  ClickPage(L"btn_add_audio");
  const auto files_question =
      ui::testing::AnswerNextPrompt(prompts_, {pc + "/new1.mp3", pc + "/new2.mp3"}, std::chrono::milliseconds(kWaitMs));
  EXPECT_EQ(files_question.at("kind"), "open");
  ASSERT_TRUE(WaitUntil([&] {
    return DialogControl(kFileMgrDialogClass, kFileMgrDialogTitle, L"lbl_dotip").text == L"导入结束：成功导入2首音乐";
  })) << GuiLog();
  ClickDialog(kFileMgrDialogClass, kFileMgrDialogTitle, L"btn_ok");
  ASSERT_TRUE(WaitUntil([&] { return PageText(L"opt_audio") == L"音乐  4"; })) << GuiLog();

  // A delete the phone refuses: the song stays and the dialog names it.
  phone_.WritePhoneFile(kSerial, "delete_refused", "spring.mp3\nother.mp3\nnew1.mp3\nnew2.mp3\n");
  ASSERT_TRUE(WaitUntil([&] { return PageControl(L"chkb_item").visible; }));
  ClickPage(L"chkb_item");
  ASSERT_TRUE(WaitUntil([&] { return PageControl(L"btn_del_audio").visible; }));
  ClickPage(L"btn_del_audio");
  ClickDialog(kDeleteDialogClass, kDeleteDialogTitle, L"btn_confirm");
  ASSERT_TRUE(WaitUntil([&] {
    return DialogControl(kDeleteDialogClass, kDeleteDialogTitle, L"label_refused").text.find(L".mp3") !=
           std::wstring::npos;
  })) << GuiLog();
  ClickDialog(kDeleteDialogClass, kDeleteDialogTitle, L"btn_done");
  ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle) == nullptr; }));
  EXPECT_EQ(PageText(L"opt_audio"), L"音乐  4");
  EXPECT_TRUE(fs::exists(PhoneHost("/sdcard/Music/spring.mp3")));

  // Unplugged and plugged in again within a second: the second connection's counts stand.
  Unplug();
  ASSERT_TRUE(WaitUntil([&] { return PageText(L"opt_audio") == L"音乐"; })) << GuiLog();
  Plug();
  ASSERT_TRUE(CountsRead(L"相机照片  3", L"手机图片  2", L"音乐  4", L"视频  10")) << GuiLog();
}

TEST_F(MediaEndToEnd, ADisconnectDuringAnExportSaysItFailedAndLeavesNoFile) {
  Phone();
  PhoneMedia("/sdcard/Music/spring.mp3", MakeMp3({kSongTitle, kSongArtist, "专辑", 205000}), 10);
  PhoneMedia("/sdcard/Music/other.mp3", MakeMp3({"Other", "Someone", "Album", 61000}), 100);
  // Every piece of a pulled file comes slowly: the phone goes while the export runs.
  phone_.WritePhoneFile(kSerial, "agent_pull_piece", "4096");
  phone_.WritePhoneFile(kSerial, "media_fault", "pullfile slow 1000\n");
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  0", L"手机图片  0", L"音乐  2", L"视频  0")) << ServicesLog();
  ASSERT_TRUE(ClickTabUntil(false, L"opt_appmanagerui", [&] { return PageControl(L"opt_audio").window_visible; }))
      << GuiLog();
  ASSERT_TRUE(ClickTabUntil(true, L"opt_audio", [&] { return PageControl(L"chkb_allitem").visible; }))
      << Screenshot("music_tab");
  ClickPage(L"chkb_allitem");
  ASSERT_TRUE(WaitUntil([&] { return PageControl(L"btn_export_audio").visible; }));
  const std::string out = phone_.folder() / "export";
  fs::create_directories(out);
  ClickPage(L"btn_export_audio");
  ui::testing::AnswerNextPrompt(prompts_, {out}, std::chrono::milliseconds(kWaitMs));
  ASSERT_TRUE(WaitUntil([&] {
    return DialogControl(kFileMgrDialogClass, kFileMgrDialogTitle, L"lbl_dotip").text == L"音乐导出中";
  })) << GuiLog();
  // The first file is being written when the phone goes.
  ASSERT_TRUE(WaitUntil([&] { return !fs::is_empty(out); })) << GuiLog();
  Unplug();
  ASSERT_TRUE(WaitUntil([&] {
    return DialogControl(kFileMgrDialogClass, kFileMgrDialogTitle, L"lbl_dotip").text == L"导出失败";
  })) << GuiLog();
  // The services stop at the next piece: nothing of the export is left in the folder.
  EXPECT_TRUE(WaitUntil([&] { return fs::is_empty(out); }));
  // Closed as the desktop closes a window.
  Screenshot("export_failed");
  desktop_.Close(desktop_.WaitForTitle(plat::WideToUtf8(kFileMgrDialogTitle)));
  EXPECT_TRUE(WaitUntil([] { return plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle) == nullptr; }));
}

TEST_F(MediaEndToEnd, SixHundredPhotosAreAllCounted) {
  Phone();
  for (int i = 0; i < 600; ++i) {
    PhoneMedia("/sdcard/DCIM/Camera/P" + std::to_string(i) + ".jpg", MakeJpeg({16, 16, "", 0, static_cast<unsigned>(i)}));
  }
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  600", L"手机图片  0", L"音乐  0", L"视频  0")) << GuiLog();
}

}  // namespace
