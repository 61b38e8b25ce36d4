// The GUI end to end on an X display (run under xvfb-run): the real QuilmServices on a
// simulated USB tree starts Quillmate when a phone is plugged in, and the frame follows the
// phone; a second start forwards an .apk and the tray's "退出" ends the program in order.
// Quillmate's trace log tells what its frame shows; screenshots go beside the test binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"
#include "platform/process/process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/dialogs/small_dialogs.h"
#include "shell/shell_defs.h"
#include "tools/phonesim/usb_sandbox.h"
#include "ui/display/window_frame.h"
#include "ui/tests/drawn/x_desktop.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;
constexpr plat::WORD kGoogle = 0x18D1;
constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";

class QuillmateEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    folder_.UseProgramFolder();
    // The desktop files the .apk association writes.
    folder_.Set("XDG_DATA_HOME", folder_ / "appdata");
    folder_.Set("XDG_CONFIG_HOME", folder_ / "appdata");
    const std::string bin = QUIL_TEST_BIN_DIR;
    fs::create_symlink(bin + "/QuilmServices", folder_ / "program/QuilmServices");
    fs::create_symlink(bin + "/Quillmate", folder_ / "program/Quillmate");
    // The skin and web pages the build placed beside the programs.
    fs::create_directory_symlink(bin + "/skin", folder_ / "program/skin");
    if (fs::exists(bin + "/pcskin")) fs::create_directory_symlink(bin + "/pcskin", folder_ / "program/pcskin");
    fs::copy_file(bin + "/kv.db", folder_ / "program/kv.db");
    std::ofstream(folder_ / "program/endpoints.ini")
        << "[Endpoints]\nIdentify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\nUpdateCheck=http://127.0.0.1:9\n";
    // Started by the services program from the 5001st time on, the frame shows.
    std::ofstream(folder_ / "appdata/configuration.ini") << "[Configuration]\nFR=5000\n";
    CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
    sandbox_.tree().AddRootHub(1, 4);
  }

  void TearDown() override {
    for (plat::HANDLE process : processes_) {
      if (plat::WaitForSingleObject(process, 0) != plat::WAIT_OBJECT_0) plat::TerminateProcess(process, 1);
      plat::WaitForSingleObject(process, 10000);
      plat::CloseHandle(process);
    }
  }

  plat::HANDLE Start(const std::wstring& command_line) {
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    EXPECT_TRUE(plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info));
    plat::CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    return info.hProcess;
  }

  std::string GuiLog() { return ReadFileText(folder_ / "appdata/temp/sample.log"); }

  bool WaitForLog(const std::string& text) {
    return WaitUntil([&] { return GuiLog().find(text) != std::string::npos; }, kWaitMs);
  }

  void NotifyDeviceChange(plat::HWND worker) {
    ASSERT_TRUE(plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }

  // The screen once the frame drew (its top bar shows) and, given an earlier screen, once it
  // drew something else; saved with the test results. The frame logs what it was told before
  // its window draws it, later still on a loaded machine.
  plat::Image Screenshot(const std::string& name, const plat::Image* earlier = nullptr) {
    plat::Image image;
    EXPECT_TRUE(WaitUntil([&] {
      return CaptureScreen(&image) && TopBarAt(image) && (!earlier || Differ(*earlier, image));
    })) << name;
    image.Save(plat::Utf8ToWide(std::string(QUIL_TEST_BIN_DIR) + "/e2e_" + name + ".png"), plat::ImageFormat::Png);
    return image;
  }

  static bool Differ(const plat::Image& a, const plat::Image& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return true;
    for (plat::UINT y = 0; y < a.GetHeight(); y += 2) {
      for (plat::UINT x = 0; x < a.GetWidth(); x += 2) {
        if (!(a.GetPixel(x, y) == b.GetPixel(x, y))) return true;
      }
    }
    return false;
  }

  // Sends a tagged message to the GUI's IPC window as the services program does.
  static void SendToGui(plat::DWORD code, const CTaggedMsgBuilder& message) {
    const plat::HWND ipc = plat::FindWindow(kUiWndClass, kUiWndTitle);
    ASSERT_NE(ipc, nullptr);
    plat::COPYDATASTRUCT data;
    data.dwData = code;
    data.cbData = message.Size();
    data.lpData = const_cast<unsigned char*>(message.Data());
    plat::DWORD_PTR result = 0;
    EXPECT_NE(plat::SendMessageTimeout(ipc, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data),
                                       plat::SMTO_NORMAL, 3000, &result), 0);
  }

  // The frame's blue top bar on the screen (the frame is centred on the 1280 x 1024 screen).
  static bool TopBarAt(const plat::Image& image) {
    return image.GetPixel(150 + 400, 202 + 20) == (plat::Rgba{0x2D, 0x8C, 0xF0, 0xFF});
  }
  static bool TopBarShown() {
    plat::Image image;
    return CaptureScreen(&image) && TopBarAt(image);
  }

  // The process of this test (its folders are in its environment) whose command line starts with
  // program, 0 when none runs. Other tests may run the same program at the same time.
  plat::DWORD ProcessStartedAs(const std::string& program) const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that goes while it is read reads as empty.
      const std::string line = plat::ReadWholeFile(entry.path() / "cmdline", 1 << 16).value_or("");
      if (line.substr(0, line.find('\0')) != program) continue;
      const std::string environment = plat::ReadWholeFile(entry.path() / "environ", 1 << 20).value_or("");
      if (environment.find(folder_.path()) != std::string::npos) return static_cast<plat::DWORD>(std::stoul(name));
    }
    return 0;
  }

  ScopedUserFolders folder_;
  phonesim::UsbSandbox sandbox_;
  std::vector<plat::HANDLE> processes_;
};

// Started alone, as from its menu entry, from the test's program folder and from the build's
// own: the GUI starts the services program beside it and shows its frame, with no notice.
TEST_F(QuillmateEndToEnd, StartedAloneItStartsTheServicesBesideItAndShowsTheFrame) {
  XDesktop desktop;
  ASSERT_TRUE(desktop.Running()) << desktop.Why();
  const std::string prompts = folder_ / "prompts";
  fs::create_directories(prompts);
  folder_.Set("QUIL_PROMPT_SCRIPT", prompts);
  for (const std::string& program : {folder_ / "program", std::string(QUIL_TEST_BIN_DIR)}) {
    if (program == QUIL_TEST_BIN_DIR) folder_.Set("QUIL_PROGRAM_DIR", std::nullopt);
    ASSERT_EQ(plat::FindWindow(kWorkerWndClass, kWorkerWndTitle), nullptr);
    const plat::HANDLE gui = Start(L"\"" + plat::Utf8ToWide(program + "/Quillmate") + L"\"");

    EXPECT_TRUE(WaitUntil([&] { return plat::FindWindow(kWorkerWndClass, kWorkerWndTitle) != nullptr; }, kWaitMs))
        << program << "\n" << GuiLog();
    EXPECT_NE(ProcessStartedAs(program + "/QuilmServices"), 0u) << program;
    const XWindow frame = desktop.WaitForTitle("Dunmerra");
    EXPECT_NE(frame, 0u) << program << "\n" << GuiLog();
    EXPECT_TRUE(desktop.IsShown(frame));
    EXPECT_TRUE(fs::is_empty(prompts)) << "a notice was shown: " << ReadFileText(prompts + "/q-1/ask.txt");

    // The tray's "退出" ends the GUI; the services program it started ends with it, or when told
    // (which of the programs seen is the one that stayed is not known here: a second start of
    // it finds the first running and ends at once).
    const plat::HWND frame_window = plat::FindWindow(kMainFrameClass, kMainFrameTitle);
    ASSERT_NE(frame_window, nullptr);
    ASSERT_TRUE(plat::PostMessage(frame_window, kWmCommand, kMenuExit, 0));
    EXPECT_EQ(plat::WaitForSingleObject(gui, kWaitMs), plat::WAIT_OBJECT_0);
    if (const plat::HWND stayed = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle)) {
      plat::PostMessage(stayed, plat::WM_CLOSE, 0, 0);
    }
    ASSERT_TRUE(WaitUntil([&] {
      return plat::FindWindow(kWorkerWndClass, kWorkerWndTitle) == nullptr &&
             ProcessStartedAs(program + "/QuilmServices") == 0;
    })) << program;
  }
}

TEST_F(QuillmateEndToEnd, FrameFollowsThePhoneForwardsAnApkAndQuitsFromTheTray) {
  const plat::HANDLE services = Start(L"\"" + plat::Utf8ToWide(folder_ / "program/QuilmServices") + L"\"");
  plat::HWND worker = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle)) != nullptr; }));

  // Plug: the services program starts the GUI with its flag; the GUI's rescan reports the phone.
  const std::string phone = sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE7, "E2E"));
  NotifyDeviceChange(worker);
  ASSERT_TRUE(WaitForLog("lab_Model: 连接中...")) << GuiLog();
  plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle);
  ASSERT_NE(frame, nullptr);
  const plat::Image connecting = Screenshot("connecting");

  // Connected: the event the device flow sends, then the device properties the home page shows.
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  SendToGui(0x2401, connected);
  CTaggedMsgBuilder props;
  props.Begin(29);
  props.AddField(kTagResult, 1, "0");
  props.AddField(kTagModel, 7, "Pixel 7");
  SendToGui(kMsgDeviceProps, props);
  ASSERT_TRUE(WaitForLog("lab_Model: 已连接 Pixel 7")) << GuiLog();
  const plat::Image shown = Screenshot("connected", &connecting);

  sandbox_.tree().Unplug(phone);
  NotifyDeviceChange(worker);
  ASSERT_TRUE(WaitForLog("lab_Model: 未连接手机")) << GuiLog();
  Screenshot("unplugged", &shown);

  // The services program ends; a stand-in takes its worker window to see the install request.
  ASSERT_TRUE(plat::PostMessage(worker, plat::WM_CLOSE, 0, 0));
  ASSERT_EQ(plat::WaitForSingleObject(services, kWaitMs), plat::WAIT_OBJECT_0);
  WindowStandIn stand_in(kWorkerWndClass, kWorkerWndTitle);  // the services program
  // Hidden meanwhile, the frame comes back when the second start raises it.
  ui::ShowWindow(frame, plat::SW_HIDE);
  ASSERT_TRUE(WaitUntil([&] { return !TopBarShown(); }));
  const std::string apk = folder_ / "my app.apk";
  std::ofstream(apk) << "PK";
  const plat::HANDLE second =
      Start(L"\"" + plat::Utf8ToWide(folder_ / "program/Quillmate") + L"\" " + plat::Utf8ToWide(apk));
  ASSERT_EQ(plat::WaitForSingleObject(second, kWaitMs), plat::WAIT_OBJECT_0);
  plat::DWORD code = 0;
  plat::GetExitCodeProcess(second, &code);
  EXPECT_EQ(code, 255u);  // -1 as the process's exit status
  EXPECT_TRUE(WaitUntil([&] { return TopBarShown(); }));
  std::string request;
  ASSERT_TRUE(stand_in.WaitFor(kMsgTaskInstallFromPathAlt, &request, kWaitMs));
  CTaggedMsgParser parser(false, static_cast<std::uint32_t>(request.size()), request.data());
  ASSERT_EQ(parser.Parse(), 0);
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagApkPath), apk);

  // The tray menu's "退出": the frame closes, tells the services program and ends its threads.
  frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(plat::PostMessage(frame, kWmCommand, kMenuExit, 0));
  EXPECT_TRUE(stand_in.WaitFor(kMsgTaskGuiClosing, nullptr, kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return plat::FindWindow(kMainFrameClass, kMainFrameTitle) == nullptr; }));
  ASSERT_TRUE(WaitForLog("CQuilMAMainFrameWnd::Run end"));
  const std::string log = GuiLog();
  // The process of those lines ("host[pid]:...") ends, its threads and singletons gone.
  const size_t line = log.rfind('\n', log.find("CQuilMAMainFrameWnd::Run end"));
  const size_t open = log.find('[', line + 1);
  const auto pid = static_cast<plat::DWORD>(std::stoul(log.substr(open + 1)));
  if (const plat::HANDLE first = plat::OpenProcess(plat::SYNCHRONIZE, plat::FALSE, pid)) {
    processes_.push_back(first);
    EXPECT_EQ(plat::WaitForSingleObject(first, kWaitMs), plat::WAIT_OBJECT_0);
  }
  size_t at = 0;
  for (const char* step : {"OnDestroy begin", "app task release", "app InstallThread release", "OnDestroy end",
                           "CQuilMAMainFrameWnd::Run end"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
}

}  // namespace
