// The install dialog as a real window on an X display managed by openbox (run under
// xvfb-run), driven as a person clicks it, with a stand-in package that installs a stand-in GUI;
// and the GUI the real package installed, started from its menu entry.
#include "installer/inst_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "installer/package/desktop_entries.h"
#include "installer/tests/support/person_account.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/system/user_prompt.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/layouts/layouts.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_desktop.h"
#include "ui/tests/drawn/x_screen.h"

namespace {

namespace fs = std::filesystem;

// Whether the window manager shows a window of that title.
bool IsShown(XDesktop& desktop, const std::string& title) {
  for (const XWindow window : desktop.Clients()) {
    if (desktop.Title(window) == title && desktop.IsShown(window)) return true;
  }
  return false;
}

// The program and arguments of a desktop entry's Exec line as the desktop runs it with no
// file (string escapes undone, quoted arguments joined, field codes dropped).
std::vector<std::string> ExecArguments(const std::string& entry) {
  const size_t at = entry.find("\nExec=");
  const std::string line = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
  std::string value;
  for (size_t i = 0; i < line.size(); ++i) value += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\' && i + 1 < value.size()) {
      arg += value[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any && !(arg.size() == 2 && arg[0] == '%')) args.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
      any = true;
    }
  }
  if (any && !(arg.size() == 2 && arg[0] == '%')) args.push_back(arg);
  return args;
}

// How many pixels of the control's rectangle in the window are drawn in the colour.
int PixelsOfColour(XDesktop& desktop, XWindow window, const ui::RECT& control, plat::Rgba colour) {
  plat::Image screen;
  if (!CaptureScreen(&screen)) return -1;
  const plat::RECT client = desktop.Geometry(window);
  int count = 0;
  for (int y = client.top + control.top; y < client.top + control.bottom; ++y) {
    for (int x = client.left + control.left; x < client.left + control.right; ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(screen.GetWidth()) || y >= static_cast<int>(screen.GetHeight())) continue;
      const plat::Rgba pixel = screen.GetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y));
      if (std::abs(pixel.r - colour.r) < 40 && std::abs(pixel.g - colour.g) < 40 && std::abs(pixel.b - colour.b) < 40) ++count;
    }
  }
  return count;
}

// The name of the control that has the keyboard focus.
std::wstring FocusedName(ui::CPaintManagerUI& manager) {
  ui::CControlUI* focus = manager.GetFocus();
  return focus ? focus->GetName() : std::wstring();
}

// One desktop for the tests of this process: a dialog made after a second openbox took over
// from the first was never mapped. Each test has its own folders and variables, restored when
// it ends however it ends.
class InstDialog : public testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = new XDesktop; }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(desktop_->Running()) << desktop_->Why(); }

  static XDesktop* desktop_;
  ScopedUserFolders env;
};

XDesktop* InstDialog::desktop_ = nullptr;

TEST_F(InstDialog, QuickInstallReachesTheFinishedPageAndRunsTheInstalledProgram) {
  XDesktop& desktop = *desktop_;
  storesim::StoreSimProcess store;
  ASSERT_TRUE(store.Running());
  const std::string program = env.UseProgramFolder();
  fs::copy(std::string(QUIL_TEST_BIN_DIR) + "/../setup/setupres", program + "/setupres");
  fs::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/package_stand_in", program + "/Dunmerra");
  std::ofstream(program + "/endpoints.ini") << "[Endpoints]\nStatisticsConfig=" << store.HttpBase()
                                            << "\nStatistics=" << store.HttpBase() << "/tally/\n";
  std::ofstream(env / "route") << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                               << "eth0\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\n";
  env.Set("QUIL_NET_ROUTE", env / "route");
  env.Set("QUIL_PROGRAM_FILES", env / "programs");
  env.Set("QUIL_TEST_PACKAGE_MODE", "install");
  env.Set("QUIL_TEST_MARKER", env / "started");

  auto* dialog = new CInstDlg;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra安装程序", 0, 0, 552, 402, true);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return IsShown(desktop, "Dunmerra安装程序"); }));
  const XWindow window = desktop.WaitForTitle("Dunmerra安装程序");
  ui::CPaintManagerUI& manager = dialog->PaintManager();
  auto* pages = static_cast<ui::CTabLayoutUI*>(manager.FindControl(L"tab_content"));
  ASSERT_NE(pages, nullptr);
  // The folder shown is the one the programs go to.
  EXPECT_EQ(manager.FindControl(L"edt_instfolder")->GetText(), env.wide("programs/Dunmerra"));

  // Tab starts at the page, not at the caption's buttons, and reaches them last.
  ASSERT_TRUE(desktop.WaitForFocus(window));
  desktop.Key("Tab");
  EXPECT_TRUE(PumpUntil([&] { return FocusedName(manager) == L"quickinst"; })) << plat::WideToUtf8(FocusedName(manager));
  for (const wchar_t* next : {L"readme_checkbox", L"readme_btn", L"custom_btn", L"btn_min", L"btn_close"}) {
    desktop.Key("Tab");
    EXPECT_TRUE(PumpUntil([&] { return FocusedName(manager) == next; })) << plat::WideToUtf8(next);
  }

  // The licence box gates both install buttons, and its tick is drawn only while it is ticked.
  ui::CControlUI* licence = manager.FindControl(L"readme_checkbox");
  const plat::Rgba tick{0x2D, 0x8C, 0xF0, 0xFF};
  EXPECT_TRUE(PumpUntil([&] { return PixelsOfColour(desktop, window, licence->GetPos(), tick) > 0; }));
  ASSERT_TRUE(ui::testing::Click(manager, L"readme_checkbox"));
  ui::testing::PumpMessages();
  EXPECT_FALSE(manager.FindControl(L"quickinst")->IsEnabled());
  EXPECT_FALSE(manager.FindControl(L"custominst")->IsEnabled());
  EXPECT_TRUE(PumpUntil([&] { return PixelsOfColour(desktop, window, licence->GetPos(), tick) == 0; }));
  // No tick is there to be found either (a white one on white would be a text no one can see).
  for (const ui::DrawnText& drawn : ui::testing::DrawnTexts(&manager, ui::SIZE{552, 402})) {
    EXPECT_NE(drawn.text, L"✓");
  }
  EXPECT_EQ(ui::testing::LayoutFaults(&manager, ui::SIZE{552, 402}), std::vector<std::string>{});
  ASSERT_TRUE(ui::testing::Click(manager, L"readme_checkbox"));
  ui::testing::PumpMessages();
  EXPECT_TRUE(manager.FindControl(L"quickinst")->IsEnabled());
  EXPECT_TRUE(PumpUntil([&] { return PixelsOfColour(desktop, window, licence->GetPos(), tick) > 0; }));

  ASSERT_TRUE(ui::testing::Click(manager, L"quickinst"));
  EXPECT_TRUE(PumpUntil([&] { return pages->GetCurSel() >= 3; }));
  EXPECT_EQ(pages->GetCurSel(), 3);
  // Closing while the package runs is refused.
  plat::SendMessage(hwnd, plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(plat::IsWindow(hwnd));

  ASSERT_TRUE(PumpUntil([&] { return pages->GetCurSel() == 4; }));
  EXPECT_TRUE(manager.FindControl(L"btn_close")->IsEnabled());
  EXPECT_NE(store.ReadRecord("statistics.log").find("wendalapp.108.7"), std::string::npos);

  ASSERT_TRUE(ui::testing::Click(manager, L"btn_run"));
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(env / "started"); }));
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd); }));
}

// Records the message boxes instead of showing them; restores the headless prompt at its end.
class RecordingPrompt : public plat::UserPrompt {
 public:
  RecordingPrompt() { plat::SetUserPrompt(this); }
  ~RecordingPrompt() override { plat::SetUserPrompt(nullptr); }
  int MessageBox(plat::HWND, const std::wstring& text, const std::wstring&, plat::UINT) override {
    texts.push_back(text);
    return plat::IDOK;
  }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest&) override { return {}; }
  std::wstring GetSaveFileName(const plat::FileDialogRequest&) override { return {}; }
  std::wstring BrowseForFolder(const plat::FolderDialogRequest&) override { return {}; }
  std::vector<std::wstring> texts;
};

// A system folder, and a folder whose program folder is not an install (a person's own folder
// of that name), are refused with a message before the package runs; nothing changes.
TEST_F(InstDialog, AFolderThatCannotBeUsedIsRefusedBeforeAnythingRuns) {
  XDesktop& desktop = *desktop_;
  RecordingPrompt prompt;
  const std::string program = env.UseProgramFolder();
  fs::copy(std::string(QUIL_TEST_BIN_DIR) + "/../setup/setupres", program + "/setupres");
  fs::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/package_stand_in", program + "/Dunmerra");
  env.Set("QUIL_TEST_PACKAGE_MODE", "install");
  env.Set("QUIL_PROGRAM_FILES", "/");
  fs::create_directories(env / "pictures/Dunmerra");
  WriteFileText(env / "pictures/Dunmerra/holiday.png", "a picture");
  auto* dialog = new CInstDlg;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra安装程序", 0, 0, 552, 402, true);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return IsShown(desktop, "Dunmerra安装程序"); }));
  ui::CPaintManagerUI& manager = dialog->PaintManager();
  auto* pages = static_cast<ui::CTabLayoutUI*>(manager.FindControl(L"tab_content"));
  ASSERT_TRUE(ui::testing::Click(manager, L"quickinst"));
  ui::testing::PumpMessages();
  EXPECT_EQ(pages->GetCurSel(), 0);
  ASSERT_TRUE(ui::testing::Click(manager, L"custom_btn"));
  // Tab starts at the custom page's folder, not at what the click left behind.
  const XWindow window = desktop.WaitForTitle("Dunmerra安装程序");
  ASSERT_TRUE(desktop.WaitForFocus(window));
  desktop.Key("Tab");
  EXPECT_TRUE(PumpUntil([&] { return FocusedName(manager) == L"edt_instfolder"; }))
      << plat::WideToUtf8(FocusedName(manager));
  manager.FindControl(L"edt_instfolder")->SetText(env.wide("pictures"));
  ASSERT_TRUE(ui::testing::Click(manager, L"custominst"));
  ui::testing::PumpMessages();
  EXPECT_EQ(pages->GetCurSel(), 1);
  EXPECT_EQ(prompt.texts, (std::vector<std::wstring>{
                              L"不能安装到系统目录",
                              env.wide("pictures/Dunmerra") + L"已存在，但不是Dunmerra的安装，为保护其中的文件不能安装到这里"}));
  // The package would have put its programs there.
  EXPECT_FALSE(fs::exists(env / "pictures/Dunmerra/Quillmate"));
  EXPECT_EQ(ReadFileText(env / "pictures/Dunmerra/holiday.png"), "a picture");
  // The close button makes sure the services run, off the dialog's thread, then closes it
  // (no services program here: the dialog closes at once).
  ASSERT_TRUE(ui::testing::Click(dialog->PaintManager(), L"btn_close"));
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd); }));
  EXPECT_TRUE(PumpUntil([&] { return !IsShown(desktop, "Dunmerra安装程序"); }));
}

// The real package from the dialog into a custom folder that does not exist yet: the folder
// shown is the one the programs go to, the services run once the install is complete (however
// the dialog is left: here 完成), and the uninstall removes the folder the install made. Run as
// root, the setup acts for a person (sudo), whose services then run with the person's folders.
TEST_F(InstDialog, TheServicesRunAfterACompletedInstallAndTheCustomFolderGoesWithTheUninstall) {
  XDesktop& desktop = *desktop_;
  const PersonAccount person;
  ASSERT_TRUE(person.Ready());
  const std::string program = env.UseProgramFolder();
  const std::string staged = std::string(QUIL_TEST_BIN_DIR) + "/../setup";
  fs::copy(staged + "/setupres", program + "/setupres");
  fs::copy_file(staged + "/Dunmerra", program + "/Dunmerra");
  fs::permissions(program + "/Dunmerra", fs::perms::owner_all);
  std::ofstream(program + "/endpoints.ini") << "[Endpoints]\nStatistics=http://127.0.0.1:1/\n";
  if (geteuid() == 0) {
    env.Set("SUDO_UID", std::to_string(person.uid()));
    for (const char* folder : {"QUIL_APPDATA", "QUIL_REGISTRY"}) env.Set(folder, std::nullopt);
  }

  auto* dialog = new CInstDlg;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra安装程序", 0, 0, 552, 402, true);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return IsShown(desktop, "Dunmerra安装程序"); }));
  ui::CPaintManagerUI& manager = dialog->PaintManager();
  auto* pages = static_cast<ui::CTabLayoutUI*>(manager.FindControl(L"tab_content"));
  ASSERT_TRUE(ui::testing::Click(manager, L"custom_btn"));
  // A folder typed without the program folder's name: the programs go below it, and it shows.
  const std::string made = person.folder() + "/new";
  manager.FindControl(L"edt_instfolder")->SetText(plat::Utf8ToWide(made + "/custom"));
  ASSERT_TRUE(ui::testing::Click(manager, L"custominst"));
  EXPECT_EQ(manager.FindControl(L"edt_instfolder")->GetText(), plat::Utf8ToWide(made + "/custom/Dunmerra"));
  ASSERT_TRUE(PumpUntil([&] { return pages->GetCurSel() == 4; }));
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_leave"));
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd); }));

  const std::string programs = made + "/custom/Dunmerra";
  EXPECT_TRUE(PumpUntil([&] { return !ProcessesOf(programs + "/QuilmServices").empty(); }));
  std::wstring recorded;
  EXPECT_TRUE(CUtilityFuncs::ReadProductRegValue(L"MadeFolder", &recorded));
  EXPECT_EQ(recorded, plat::Utf8ToWide(made));
  for (const pid_t pid : ProcessesOf(programs + "/QuilmServices")) kill(pid, SIGKILL);
  EXPECT_TRUE(RunShell("env -u QUIL_PROGRAM_DIR '" + programs + "/DunmerraUninstall' /S >/dev/null 2>&1"));
  EXPECT_FALSE(fs::exists(made));
}

// The GUI the real package installed, started from its menu entry with no services running:
// it starts the installed services and shows its frame, with no notice.
TEST_F(InstDialog, TheInstalledGuiStartedFromItsMenuEntryStartsItsServices) {
  XDesktop& desktop = *desktop_;
  const std::string folder = env / "programs";
  const std::string package = std::string(QUIL_TEST_BIN_DIR) + "/../setup/Dunmerra";
  ASSERT_TRUE(RunShell("'" + package + "' '/D=" + folder + "' >/dev/null 2>&1"));
  const std::string prompts = env / "prompts";
  fs::create_directories(prompts);
  env.Set("QUIL_PROMPT_SCRIPT", prompts);

  const std::vector<std::string> exec = ExecArguments(ReadFileText(plat::WideToUtf8(LauncherEntryPath())));
  ASSERT_EQ(exec.size(), 1u);
  EXPECT_EQ(exec[0], folder + "/Dunmerra/Quillmate");
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION gui;
  ASSERT_TRUE(plat::CreateProcess(nullptr, plat::Utf8ToWide("\"" + exec[0] + "\"").c_str(), plat::FALSE, 0, &startup, &gui));
  plat::CloseHandle(gui.hThread);

  EXPECT_NE(desktop.WaitForTitle("Dunmerra"), 0u);
  plat::HWND worker = nullptr;
  EXPECT_TRUE(PumpUntil([&] { return (worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle)) != nullptr; }));
  EXPECT_TRUE(fs::is_empty(prompts)) << "a notice was shown: " << ReadFileText(prompts + "/q-1/ask.txt");

  if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
    plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
  }
  EXPECT_EQ(plat::WaitForSingleObject(gui.hProcess, 60000), plat::WAIT_OBJECT_0);
  plat::CloseHandle(gui.hProcess);
  if (worker) plat::PostMessage(worker, plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return plat::FindWindow(kWorkerWndClass, kWorkerWndTitle) == nullptr; }));
}

}  // namespace
