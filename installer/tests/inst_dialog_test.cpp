// The install dialog driven as a person clicks it (headless), with a stand-in package that
// installs a stand-in GUI; and the small tables of the setup: desktop quoting, missing
// libraries by package.
#include "installer/inst_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "installer/loader/setup_loader.h"
#include "installer/package/desktop_entries.h"
#include "platform/system/dynamic_library.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/window/window.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/container.h"
#include "ui/testing/test_driver.h"

namespace {

namespace fs = std::filesystem;

// A namespace-scope initialiser runs before main, so the variable is already in the environment
// when the first test creates its dialog.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// Pumps this thread's messages until condition holds (bounded).
template <typename Condition>
bool PumpUntil(Condition condition) {
  // The steady clock keeps the 60-second limit independent of changes to the system time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    // Messages are handled before the condition is tested, because the dialog changes page on this
    // thread and would stand still if the loop only slept.
    ui::testing::PumpMessages();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition that came true during the final sleep.
  return condition();
}

// Runs the whole path through real processes: the dialog starts the package copied beside it, the
// package writes a program, and that program leaves a marker file. The variables must be set
// before the click on quickinst, since the child processes inherit them.
TEST(InstDialog, QuickInstallReachesTheFinishedPageAndRunsTheInstalledProgram) {
  ScopedUserFolders env;
  storesim::StoreSimProcess store;
  ASSERT_TRUE(store.Running());
  const std::string program = env.UseProgramFolder();
  fs::copy(std::string(QUIL_TEST_BIN_DIR) + "/../setup/setupres", program + "/setupres");
  fs::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/package_stand_in", program + "/Dunmerra");
  // Both addresses lead to the simulated store, whose log is read further down. The temporary
  // stream closes at the end of the statement, so the file is complete before the dialog exists.
  std::ofstream(program + "/endpoints.ini") << "[Endpoints]\nStatisticsConfig=" << store.HttpBase()
                                            << "\nStatistics=" << store.HttpBase() << "/tally/\n";
  // A routing table in the layout of /proc/net/route with one default route. The gateway is hex
  // with its bytes reversed: 0100007F reads as 127.0.0.1.
  std::ofstream(env / "route") << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                               << "eth0\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\n";
  setenv("QUIL_NET_ROUTE", (env / "route").c_str(), 1);
  setenv("QUIL_PROGRAM_FILES", (env / "programs").c_str(), 1);
  setenv("QUIL_TEST_PACKAGE_MODE", "install", 1);
  setenv("QUIL_TEST_MARKER", (env / "started").c_str(), 1);

  auto* dialog = new CInstDlg;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra安装程序", 0, 0, 552, 402, true);
  ASSERT_NE(hwnd, nullptr);
  ui::CPaintManagerUI& manager = dialog->PaintManager();
  auto* pages = static_cast<ui::CTabLayoutUI*>(manager.FindControl(L"tab_content"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(manager.FindControl(L"edt_instfolder")->GetText(), env.wide("programs"));

  // The licence box gates both install buttons.
  ASSERT_TRUE(ui::testing::Click(manager, L"readme_checkbox"));
  // Lets whatever the click queued take effect before the buttons are read.
  ui::testing::PumpMessages();
  EXPECT_FALSE(manager.FindControl(L"quickinst")->IsEnabled());
  EXPECT_FALSE(manager.FindControl(L"custominst")->IsEnabled());
  ASSERT_TRUE(ui::testing::Click(manager, L"readme_checkbox"));
  ui::testing::PumpMessages();
  EXPECT_TRUE(manager.FindControl(L"quickinst")->IsEnabled());

  ASSERT_TRUE(ui::testing::Click(manager, L"quickinst"));
  // Waiting for 3 or more ends the wait even if page 3 was passed unseen; the exact check below
  // then fails at once instead of after a minute.
  EXPECT_TRUE(PumpUntil([&] { return pages->GetCurSel() >= 3; }));
  EXPECT_EQ(pages->GetCurSel(), 3);
  // Closing while the package runs is refused.
  plat::SendMessage(hwnd, plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(plat::IsWindow(hwnd));

  ASSERT_TRUE(PumpUntil([&] { return pages->GetCurSel() == 4; }));
  EXPECT_TRUE(manager.FindControl(L"btn_close")->IsEnabled());
  EXPECT_NE(store.ReadRecord("statistics.log").find("wendalapp.108.7"), std::string::npos);

  ASSERT_TRUE(ui::testing::Click(manager, L"btn_run"));
  // Only the installed script creates this file, so its presence proves that btn_run started the
  // program.
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(env / "started"); }));
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd); }));
  for (const char* name : {"QUIL_NET_ROUTE", "QUIL_PROGRAM_FILES", "QUIL_TEST_PACKAGE_MODE", "QUIL_TEST_MARKER"}) {
    unsetenv(name);
  }
}

TEST(InstDialog, AFolderThatCannotBeUsedIsRefusedBeforeAnythingRuns) {
  ScopedUserFolders env;
  const std::string program = env.UseProgramFolder();
  fs::copy(std::string(QUIL_TEST_BIN_DIR) + "/../setup/setupres", program + "/setupres");
  // Makes the file system root the folder offered for programs, which the quick install must
  // refuse.
  setenv("QUIL_PROGRAM_FILES", "/", 1);
  auto* dialog = new CInstDlg;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra安装程序", 0, 0, 552, 402, true);
  ASSERT_NE(hwnd, nullptr);
  auto* pages = static_cast<ui::CTabLayoutUI*>(dialog->PaintManager().FindControl(L"tab_content"));
  ASSERT_TRUE(ui::testing::Click(dialog->PaintManager(), L"quickinst"));
  ui::testing::PumpMessages();
  // Still on the first page: an accepted click would have moved on to page 3, as in the test
  // above.
  EXPECT_EQ(pages->GetCurSel(), 0);
  // The same message that is refused while a package runs closes the window here, because none was
  // started.
  plat::SendMessage(hwnd, plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd); }));
  unsetenv("QUIL_PROGRAM_FILES");
}

TEST(SetupTables, DesktopExecQuotingAndMissingLibraries) {
  const struct {
    const wchar_t* program;
    const wchar_t* exec;
  } quoting[] = {
      {L"/opt/Dunmerra/Quillmate", L"\"/opt/Dunmerra/Quillmate\""},
      {L"/home/a b/Dunmerra/Quillmate", L"\"/home/a b/Dunmerra/Quillmate\""},
      {L"/x/$HOME`id`/100%/q\"uote", L"\"/x/\\\\$HOME\\\\`id\\\\`/100%%/q\\\\\"uote\""},
      {L"/x/back\\slash", L"\"/x/back\\\\\\\\slash\""},
  };
  // Two layers of escaping add up: quoting turns $ into \$, and the entry's string rule doubles
  // that backslash, giving \\$. One backslash therefore becomes four, while % becomes %% so that
  // it is not read as a field code.
  for (const auto& row : quoting) EXPECT_EQ(DesktopExecQuote(row.program), row.exec) << row.program;

  const struct {
    const char* error;
    const char* package;
  } missing[] = {
      {"/s/libQuilmSetupDLL.so: libwebkit2gtk-4.1.so.0: cannot open shared object file: No such file or directory",
       "libwebkit2gtk-4.1-0"},
      {"/s/libQuilmSetupDLL.so: libgtk-3.so.0: cannot open shared object file: No such file", "libgtk-3-0"},
      {"/s/libQuilmSetupDLL.so: cannot open shared object file: No such file or directory", ""},
      {"/s/libQuilmSetupDLL.so: undefined symbol: foo", ""},
  };
  // The first function picks the library out of the loader's message and the second names its
  // package, so libgtk-3.so.0 gives libgtk-3-0. When the message names only the loaded file
  // itself, or reports an undefined symbol, the result is empty.
  for (const auto& row : missing) {
    EXPECT_EQ(PackageOfLibrary(plat::MissingLibraryName(row.error)), row.package) << row.error;
  }
}

}  // namespace
