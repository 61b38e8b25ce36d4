// Quillmate on a desktop: openbox manages the X server (xvfb-run), windows are closed and
// minimised through it as a person does, and what the program shows is read through its test
// build's control probe and scripted prompts. The services program is stood in for by this
// process (its mutex and worker window), so each test drives the GUI's side alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "ui/display/window_across.h"
#include "ui/testing/control_probe.h"
#include "ui/testing/scripted_prompt.h"
#include "ui/tests/drawn/x_desktop.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;
constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";
constexpr wchar_t kDownloadTasksClass[] = L"QuilAppDownloadMgrWnd";

class DesktopEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.Running()) << desktop_.Why();
    for (const char* sub : {"appdata", "registry", "runtime", "program", "prompts", "probe"}) {
      fs::create_directories(folder_ / sub);
    }
    setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
    setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    setenv("QUIL_PROGRAM_DIR", (folder_ / "program").c_str(), 1);
    setenv("QUIL_PROMPT_SCRIPT", (folder_ / "prompts").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder_ / "appdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "appdata").c_str(), 1);
    // No session bus: no tray host, as on a desktop without one.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string bin = QUIL_TEST_BIN_DIR;
    fs::create_symlink(bin + "/Quillmate", folder_ / "program/Quillmate");
    fs::create_directory_symlink(bin + "/skin", folder_ / "program/skin");
    if (fs::exists(bin + "/pcskin")) fs::create_directory_symlink(bin + "/pcskin", folder_ / "program/pcskin");
    fs::copy_file(bin + "/kv.db", folder_ / "program/kv.db");
    std::ofstream(folder_ / "program/endpoints.ini")
        << "[Endpoints]\nIdentify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\nUpdateCheck=http://127.0.0.1:9\n";
    CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
  }

  void TearDown() override {
    for (plat::HANDLE process : processes_) {
      if (plat::WaitForSingleObject(process, 0) != plat::WAIT_OBJECT_0) plat::TerminateProcess(process, 1);
      plat::WaitForSingleObject(process, 10000);
      plat::CloseHandle(process);
    }
    worker_.reset();
    if (services_mutex_) plat::CloseHandle(services_mutex_);
  }

  // The services program runs, as far as the GUI can tell.
  void PretendServicesRun() {
    services_mutex_ = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
    worker_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle);
  }
  // Started by the services program later than its 5000th time: the frame shows.
  void NotAFirstStart() {
    std::ofstream(folder_ / "appdata/configuration.ini") << "[Configuration]\nFR=5000\n";
  }

  // The GUI started by a person while the services run, past its first starts: its frame's
  // window once shown (0 when it did not show); its process in *gui when asked.
  XWindow StartShownFrame(plat::HANDLE* gui = nullptr) {
    PretendServicesRun();
    NotAFirstStart();
    const plat::HANDLE process = StartGui();
    if (gui) *gui = process;
    return FrameWindow();
  }

  plat::HANDLE StartGui(const std::wstring& arguments = L"") {
    const std::wstring line = L"\"" + plat::Utf8ToWide(folder_ / "program/Quillmate") + L"\"" +
                              (arguments.empty() ? L"" : L" " + arguments);
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    EXPECT_TRUE(plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info));
    plat::CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    return info.hProcess;
  }

  std::string GuiLog() {
    std::ifstream in(folder_ / "appdata/temp/sample.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The frame's window as the desktop sees it, once it shows and its handle, published to other
  // processes apart from the showing, can be found (PostMessage to a null handle would post to
  // this thread instead).
  XWindow FrameWindow() {
    const XWindow window = desktop_.WaitForTitle("Dunmerra");
    return window && WaitUntil([] { return FrameHandle() != nullptr; }) ? window : 0;
  }
  static plat::HWND FrameHandle() { return plat::FindWindow(kMainFrameClass, kMainFrameTitle); }
  // Waits until the desktop shows the frame at its size in the middle of the screen.
  bool ShownCentred(XWindow frame) {
    const plat::RECT screen = desktop_.ScreenRect();
    return WaitUntil([&] {
      const plat::RECT at = desktop_.Geometry(frame);
      return at.Width() == 980 && std::abs((at.left + at.right) - (screen.left + screen.right)) <= 2 &&
             std::abs((at.top + at.bottom) - (screen.top + screen.bottom)) <= 2;
    });
  }

  ui::testing::ControlState FrameControl(const wchar_t* name) {
    return ui::testing::ProbeControl(L"", L"", kMainFrameClass, kMainFrameTitle, name, folder_ / "probe");
  }

  ui::testing::ControlState TasksControl(const wchar_t* name) {
    return ui::testing::ProbeControl(L"", L"", kDownloadTasksClass, L"下载任务", name, folder_ / "probe");
  }
  // The download-task window is on the screen and drew its controls where they are now.
  bool TasksDrawn() { return ui::testing::ProbeDrawn(L"", L"", kDownloadTasksClass, L"下载任务", folder_ / "probe"); }

  // What the services program sends the GUI's IPC window: WM_COPYDATA with the code; non-zero
  // once delivered.
  static plat::LRESULT SendToIpcWindow(plat::DWORD code, const std::string& payload) {
    const plat::HWND ipc = plat::FindWindow(kUiWndClass, kUiWndTitle);
    if (!ipc) return 0;
    plat::COPYDATASTRUCT data;
    data.dwData = code;
    data.cbData = static_cast<plat::DWORD>(payload.size());
    data.lpData = payload.empty() ? nullptr : const_cast<char*>(payload.data());
    plat::DWORD_PTR result = 0;
    return plat::SendMessageTimeout(ipc, plat::WM_COPYDATA, code, reinterpret_cast<plat::LPARAM>(&data),
                                    plat::SMTO_NORMAL, 3000, &result);
  }

  template <typename Cond>
  bool WaitUntil(Cond cond) {
    return desktop_.WaitUntil(cond);
  }

  TempFolder folder_;
  XDesktop desktop_;
  plat::HANDLE services_mutex_ = nullptr;
  std::unique_ptr<WindowStandIn> worker_;
  std::vector<plat::HANDLE> processes_;
};

TEST_F(DesktopEndToEnd, WithoutARunnableServicesProgramThePersonIsToldAndTheLogSaysWhy) {
  const plat::HANDLE gui = StartGui();
  const auto question = ui::testing::AnswerNextPrompt(folder_ / "prompts", {"1"}, std::chrono::milliseconds(kWaitMs));
  ASSERT_EQ(question.count("kind"), 1u) << "no prompt came";
  EXPECT_EQ(question.at("kind"), "message");
  EXPECT_NE(question.at("text").find("服务程序"), std::string::npos) << question.at("text");
  ASSERT_EQ(plat::WaitForSingleObject(gui, kWaitMs), plat::WAIT_OBJECT_0);
  EXPECT_NE(GuiLog().find("QuilmServices does not run: no services program at"), std::string::npos) << GuiLog();
}

TEST_F(DesktopEndToEnd, TheDesktopMessageBoxShowsAndItsCloseByTheDesktopEndsTheProgram) {
  unsetenv("QUIL_PROMPT_SCRIPT");
  const plat::HANDLE gui = StartGui();
  const XWindow box = desktop_.WaitForTitle("Dunmerra");
  ASSERT_NE(box, 0u) << GuiLog();
  EXPECT_NE(plat::WaitForSingleObject(gui, 0), plat::WAIT_OBJECT_0);  // waits for the person
  desktop_.Close(box);
  EXPECT_EQ(plat::WaitForSingleObject(gui, kWaitMs), plat::WAIT_OBJECT_0);
}

TEST_F(DesktopEndToEnd, AFirstStartWithoutATrayHostShowsTheFrameCentredTitledWithItsIcon) {
  PretendServicesRun();
  // The services program's start of the GUI, the first one: hidden but for the missing tray.
  StartGui(kServicesStartFlag);
  const XWindow frame = FrameWindow();
  ASSERT_NE(frame, 0u) << GuiLog();
  EXPECT_EQ(desktop_.Title(frame), "Dunmerra");
  EXPECT_TRUE(WaitUntil([&] { return desktop_.HasIcon(frame); }));
  ASSERT_TRUE(ShownCentred(frame)) << desktop_.Geometry(frame).left << "," << desktop_.Geometry(frame).top;
  EXPECT_NE(GuiLog().find("tray icon cannot be shown"), std::string::npos) << GuiLog();
}

TEST_F(DesktopEndToEnd, AMinimisedFrameComesBackOnASecondStartAndFromTheTrayMenu) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  desktop_.Iconify(frame);
  ASSERT_TRUE(WaitUntil([&] { return desktop_.IsIconic(frame); }));
  const plat::HANDLE second = StartGui();
  ASSERT_EQ(plat::WaitForSingleObject(second, kWaitMs), plat::WAIT_OBJECT_0);
  EXPECT_TRUE(WaitUntil([&] { return !desktop_.IsIconic(frame) && desktop_.IsShown(frame); }));

  desktop_.Iconify(frame);
  ASSERT_TRUE(WaitUntil([&] { return desktop_.IsIconic(frame); }));
  ASSERT_TRUE(plat::PostMessage(FrameHandle(), kWmCommand, kMenuOpen, 0));
  EXPECT_TRUE(WaitUntil([&] { return !desktop_.IsIconic(frame) && desktop_.IsShown(frame); }));
}

TEST_F(DesktopEndToEnd, MaximiseThenRestoreGivesTheFrameItsWidthBack) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  const plat::RECT screen = desktop_.ScreenRect();
  ASSERT_TRUE(plat::PostMessage(FrameHandle(), plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0));
  ASSERT_TRUE(WaitUntil([&] { return desktop_.Geometry(frame).Width() == screen.Width(); }));
  ASSERT_TRUE(WaitUntil([&] { return FrameControl(L"restorebtn").visible; }));
  // The desktop knows it maximised: it keeps it there.
  EXPECT_TRUE(WaitUntil([&] { return desktop_.IsMaximised(frame); }));
  ASSERT_TRUE(plat::PostMessage(FrameHandle(), plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0));
  EXPECT_TRUE(WaitUntil([&] { return desktop_.Geometry(frame).Width() == 980; }))
      << desktop_.Geometry(frame).Width();
  EXPECT_TRUE(WaitUntil([&] { return FrameControl(L"maxbtn").visible; }));
  EXPECT_FALSE(desktop_.IsMaximised(frame));
}

TEST_F(DesktopEndToEnd, AMaximisedFrameBroughtForwardStaysMaximised) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  ASSERT_TRUE(plat::PostMessage(FrameHandle(), plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0));
  ASSERT_TRUE(WaitUntil([&] { return desktop_.IsMaximised(frame); }));
  // Brought forward as a device event or a second start does it, then minimised: once the
  // desktop minimised it, it has handled what the frame asked before too.
  ASSERT_TRUE(plat::PostMessage(FrameHandle(), ui::kMsgForegroundAcross, 0, 0));
  ASSERT_TRUE(plat::PostMessage(FrameHandle(), plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0));
  ASSERT_TRUE(WaitUntil([&] { return desktop_.IsIconic(frame); }));
  EXPECT_TRUE(desktop_.IsMaximised(frame));
}

TEST_F(DesktopEndToEnd, TheDesktopsOwnMaximiseAndRestoreAreTheFramesToo) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  const plat::RECT screen = desktop_.ScreenRect();
  // Maximised once the frame stands where it shows itself (it is first mapped elsewhere).
  ASSERT_TRUE(ShownCentred(frame));
  const plat::RECT normal = desktop_.Geometry(frame);
  desktop_.Maximise(frame, true);
  ASSERT_TRUE(WaitUntil([&] { return desktop_.Geometry(frame).Width() == screen.Width(); }));
  // The frame maximised itself: its restore button shows and its pages take the screen's width.
  EXPECT_TRUE(WaitUntil([&] { return FrameControl(L"restorebtn").visible; })) << GuiLog();
  EXPECT_TRUE(WaitUntil([&] {
    const auto pages = FrameControl(L"mypda");
    return pages.right - pages.left == screen.Width();
  }));
  desktop_.Maximise(frame, false);
  EXPECT_TRUE(WaitUntil([&] { return desktop_.Geometry(frame) == normal; }))
      << desktop_.Geometry(frame).left << "," << desktop_.Geometry(frame).top << " "
      << desktop_.Geometry(frame).Width() << "x" << desktop_.Geometry(frame).Height();
  EXPECT_TRUE(WaitUntil([&] { return FrameControl(L"maxbtn").visible; }));
  EXPECT_TRUE(WaitUntil([&] {
    const auto pages = FrameControl(L"mypda");
    return pages.right - pages.left < screen.Width();
  }));
}

TEST_F(DesktopEndToEnd, TheDesktopCannotMakeTheFrameSmallerThanItsMinimum) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  desktop_.Resize(frame, 1100, 700);
  ASSERT_TRUE(WaitUntil([&] { return desktop_.Geometry(frame).Width() == 1100; }))
      << desktop_.Geometry(frame).Width();
  desktop_.Resize(frame, 500, 300);
  ASSERT_TRUE(WaitUntil([&] { return desktop_.Geometry(frame).Width() != 1100; }));
  const plat::RECT at = desktop_.Geometry(frame);
  EXPECT_EQ(at.Width(), 980);
  EXPECT_EQ(at.Height(), 620);
  // The frame lays itself out at the size the desktop shows.
  EXPECT_TRUE(WaitUntil([&] {
    const auto root = FrameControl(L"ctr_mainfrm");
    return root.right - root.left == 980 && root.bottom - root.top == 620;
  }));
}

TEST_F(DesktopEndToEnd, TheNoticeClosedByTheDesktopComesBackOnTheNextRequest) {
  plat::HANDLE gui = nullptr;
  const XWindow frame = StartShownFrame(&gui);
  ASSERT_NE(frame, 0u) << GuiLog();
  for (int round = 0; round < 2; ++round) {
    const auto before = desktop_.Clients();
    ASSERT_TRUE(ui::testing::ProbePost(kMainFrameClass, kMainFrameTitle, kMsgTaskNeedsPhone, 0, folder_ / "probe"));
    const XWindow notice = desktop_.WaitForNew(before);
    ASSERT_NE(notice, 0u) << "round " << round;
    desktop_.Close(notice);
    ASSERT_TRUE(WaitUntil([&] { return !desktop_.IsManaged(notice) || !desktop_.IsShown(notice); }));
  }
  EXPECT_NE(plat::WaitForSingleObject(gui, 0), plat::WAIT_OBJECT_0);
  EXPECT_TRUE(desktop_.IsShown(frame));
}

TEST_F(DesktopEndToEnd, ProgramMessagesFromAnotherProcessNeverReachTheGuiWithAnAddress) {
  plat::HANDLE gui = nullptr;
  const XWindow frame = StartShownFrame(&gui);
  ASSERT_NE(frame, 0u) << GuiLog();
  // The frame's own messages carry heap objects in lParam: from here, any process of the
  // person's, an address is refused, posted or sent, at the frame and at the IPC window.
  constexpr plat::LPARAM kAddress = 0x4141414140;
  const plat::HWND ipc = plat::FindWindow(kUiWndClass, kUiWndTitle);
  ASSERT_NE(ipc, nullptr);
  for (const plat::UINT code : {0x3401u, 0x340Cu, 0x3410u, 0x5405u, 0x5406u, 0x5409u, 0xC010u}) {
    for (const plat::HWND target : {FrameHandle(), ipc}) {
      EXPECT_TRUE(plat::PostMessage(target, code, 0, kAddress)) << code;
      plat::DWORD_PTR result = 0;
      EXPECT_EQ(plat::SendMessageTimeout(target, code, 0, kAddress, plat::SMTO_NORMAL, kWaitMs, &result), 0) << code;
    }
  }
  // Still there and answering: what the services program sends still arrives and is shown.
  ASSERT_NE(SendToIpcWindow(kMsgDevicePresent, ""), 0);
  const auto before = desktop_.Clients();
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "1");
  ASSERT_NE(SendToIpcWindow(kMsgConnected, std::string(reinterpret_cast<const char*>(connected.Data()),
                                                       connected.Size())),
            0);
  EXPECT_NE(desktop_.WaitForNew(before), 0u) << GuiLog();
  EXPECT_NE(plat::WaitForSingleObject(gui, 0), plat::WAIT_OBJECT_0);
  EXPECT_TRUE(FrameControl(L"ctr_mainfrm").found);
}

TEST_F(DesktopEndToEnd, TheHistoryPromptClosedByTheDesktopOrEscapeDeclines) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  // A phone is there, as the services program tells the GUI.
  ASSERT_NE(SendToIpcWindow(kMsgDevicePresent, ""), 0);
  for (int round = 0; round < 2; ++round) {
    // The phone connects with unfinished tasks: the prompt asks about them.
    const auto before = desktop_.Clients();
    CTaggedMsgBuilder connected;
    connected.Begin(302);
    connected.AddField(kTagUnfinishedTasks, 1, "1");
    ASSERT_NE(SendToIpcWindow(kMsgConnected,
                              std::string(reinterpret_cast<const char*>(connected.Data()), connected.Size())),
              0);
    const XWindow prompt = desktop_.WaitForNew(before);
    ASSERT_NE(prompt, 0u) << "round " << round << "\n" << GuiLog();
    if (round == 0) {
      desktop_.Close(prompt);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return desktop_.IsActive(prompt); }));
      desktop_.Key("Escape");
    }
    ASSERT_TRUE(WaitUntil([&] { return !desktop_.IsManaged(prompt) || !desktop_.IsShown(prompt); }));
    // The decline goes through the IPC window to the download-task window, which clears its
    // list and tells the services program to drop the unfinished tasks.
    EXPECT_TRUE(worker_->WaitFor(kMsgTaskReset, nullptr, kWaitMs, static_cast<size_t>(round + 1))) << GuiLog();
  }
  EXPECT_FALSE(worker_->WaitFor(kMsgTaskResumeHistory, nullptr, 0));
}

TEST_F(DesktopEndToEnd, TheKeyboardAloneReachesTheTaskButtonAndPressesIt) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  ASSERT_TRUE(WaitUntil([&] { return FrameControl(L"btn_apptasknum").visible; }));
  // A key pressed before the window manager gives the frame the keyboard goes elsewhere.
  ASSERT_TRUE(WaitUntil([&] { return desktop_.IsActive(frame); }));
  // Each Tab moves the focus on; the button is among the stops.
  std::wstring focus = FrameControl(L"btn_apptasknum").window_focus;
  std::string path;
  for (int presses = 0; presses < 40 && focus != L"btn_apptasknum"; ++presses) {
    const std::wstring before = focus;
    desktop_.Key("Tab");
    ASSERT_TRUE(WaitUntil([&] { return (focus = FrameControl(L"btn_apptasknum").window_focus) != before; }))
        << "the focus stayed on " << plat::WideToUtf8(before) << " after" << path;
    path += " " + plat::WideToUtf8(focus);
  }
  ASSERT_EQ(focus, L"btn_apptasknum");
  desktop_.Key("space");
  EXPECT_NE(desktop_.WaitForTitle("下载任务"), 0u) << GuiLog();
}

TEST_F(DesktopEndToEnd, TheDownloadTaskWindowIsAWindowOfItsOwnThatSurvivesBeingClosed) {
  const XWindow frame = StartShownFrame();
  ASSERT_NE(frame, 0u) << GuiLog();
  // The window is made hidden with the pages; the button shows it from then on.
  ASSERT_TRUE(WaitUntil([&] { return TasksControl(L"btn_close").found; }));
  for (int round = 0; round < 2; ++round) {
    ui::testing::ControlState button;
    ASSERT_TRUE(WaitUntil([&] { return (button = FrameControl(L"btn_apptasknum")).visible; }));
    const plat::RECT at = desktop_.Geometry(frame);
    desktop_.Click(at.left + (button.left + button.right) / 2, at.top + (button.top + button.bottom) / 2);
    const XWindow tasks = desktop_.WaitForTitle("下载任务");
    ASSERT_NE(tasks, 0u) << "round " << round << "\n" << GuiLog();
    // Its own drawn caption and close button; the first round closes it as the desktop does,
    // the second by that button, once the window drew it (as a person sees it).
    ui::testing::ControlState close;
    ASSERT_TRUE(WaitUntil([&] { return (close = TasksControl(L"btn_close")).visible; })) << "round " << round;
    ASSERT_TRUE(WaitUntil([&] { return TasksDrawn(); })) << "round " << round;
    if (round == 0) {
      desktop_.Close(tasks);
    } else {
      const plat::RECT place = desktop_.Geometry(tasks);
      desktop_.Click(place.left + (close.left + close.right) / 2, place.top + (close.top + close.bottom) / 2);
    }
    ASSERT_TRUE(WaitUntil([&] { return !desktop_.IsShown(tasks); })) << "round " << round << "\n" << GuiLog();
  }
  EXPECT_TRUE(TasksControl(L"btn_close").found);
}

}  // namespace
