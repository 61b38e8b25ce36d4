// The setup program, its library and the install package, run as a person runs them: in a
// private home with private XDG and registry folders, against storesim for the statistics.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/utility/utility_funcs.h"
#include "installer/package/desktop_entries.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "tools/storesim/store_sim_process.h"

namespace {

namespace fs = std::filesystem;

const std::string kStagedSetup = std::string(QUIL_TEST_BIN_DIR) + "/../setup";

// The exit code of a command run through the shell (ended after a bound), or -1.
int RunCommand(const std::string& command) {
  const int status = std::system(("timeout -s KILL 240 " + command).c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Processes whose program is path.
std::vector<pid_t> ProcessesOf(const std::string& path) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == path) found.push_back(std::stoi(name));
  }
  return found;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

void Link(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to);
}

class SetupTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kStagedSetup + "/Dunmerra")) << "the setup folder is staged by the build";
    ASSERT_TRUE(store_.Running());
    fs::create_directories(setup());
    for (const char* name : {"QuilmSetupEXE", "libQuilmSetupDLL.so", "Dunmerra"}) {
      Link(kStagedSetup + "/" + name, setup() + name);
    }
    fs::copy(kStagedSetup + "/setupres", setup() + "setupres");
    std::ofstream(setup() + "endpoints.ini") << "[Endpoints]\nStatisticsConfig=" << store_.HttpBase()
                                             << "\nStatistics=" << store_.HttpBase() << "/tally/\n";
    std::ofstream(env_ / "route") << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                  << "eth0\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\n";
    setenv("QUIL_NET_ROUTE", (env_ / "route").c_str(), 1);
    setenv("QUIL_PROGRAM_FILES", programs_root().c_str(), 1);
    setenv("XDG_DATA_HOME", (env_ / "xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (env_ / "xdg-config").c_str(), 1);
  }

  void TearDown() override {
    for (const char* name : {"QuilmServices", "Quillmate", "QuilmTask"}) {
      for (const pid_t pid : ProcessesOf(programs() + name)) kill(pid, SIGKILL);
    }
    for (const char* name : {"QUIL_NET_ROUTE", "QUIL_PROGRAM_FILES", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "QUIL_TEST_PACKAGE_MODE", "QUIL_TEST_MARKER", "QUIL_INSTALL_TIMEOUT_MS"}) {
      unsetenv(name);
    }
  }

  // Puts the stand-in package in place of the real one.
  void UseStandInPackage(const char* mode) {
    fs::remove(setup() + "Dunmerra");
    fs::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/package_stand_in", setup() + "Dunmerra");
    setenv("QUIL_TEST_PACKAGE_MODE", mode, 1);
  }

  bool StatisticsSent() const { return store_.ReadRecord("statistics.log").find("wendalapp.108.7") != std::string::npos; }

  std::string setup() const { return env_ / "setup/"; }
  std::string programs_root() const { return env_ / "program files"; }
  std::string programs() const { return programs_root() + "/Dunmerra/"; }

  ScopedUserFolders env_;
  storesim::StoreSimProcess store_;
};

std::string InstalledPathValue() {
  std::wstring value;
  CUtilityFuncs::ReadProductRegValue(L"InstallPath", &value);
  return plat::WideToUtf8(value);
}

TEST_F(SetupTest, SilentInstallThenUninstallLeavesOnlyTheUsersData) {
  ASSERT_EQ(RunCommand(Quote(setup() + "QuilmSetupEXE") + " /S"), 0);

  // The programs, runnable, in a folder whose name holds a blank, and the install recorded.
  struct stat info {};
  ASSERT_EQ(stat((programs() + "Quillmate").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_TRUE(fs::is_symlink(programs() + "adb/kvadb") || !fs::exists("/usr/bin/adb"));
  EXPECT_EQ(InstalledPathValue() + "/", programs());

  // The launcher passes the validator and starts the installed GUI; the services start at login.
  const std::string launcher = plat::WideToUtf8(LauncherEntryPath());
  EXPECT_EQ(RunCommand("desktop-file-validate " + Quote(launcher)), 0);
  const std::string entry = ReadFileText(launcher);
  EXPECT_NE(entry.find("Exec=\"" + programs() + "Quillmate\""), std::string::npos) << entry;
  EXPECT_NE(ReadFileText(plat::WideToUtf8(AutostartEntryPath())).find(programs() + "QuilmServices"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(plat::WideToUtf8(IconPath())));

  // APK files open with the installed program.
  std::string tie = Capture("xdg-mime query default application/vnd.android.package-archive");
  while (!tie.empty() && tie.back() == '\n') tie.pop_back();
  ASSERT_FALSE(tie.empty());
  EXPECT_NE(ReadFileText(env_ / ("xdg-data/applications/" + tie)).find(programs() + "Quillmate"), std::string::npos);

  // The services run from the installed folder, and the install was counted.
  EXPECT_TRUE(WaitFor([&] { return !ProcessesOf(programs() + "QuilmServices").empty(); }));
  EXPECT_TRUE(WaitFor([&] { return StatisticsSent(); }));

  // The uninstaller takes everything back but the user's data.
  fs::create_directories(env_.appdata());
  std::ofstream(env_.appdata() + "keep.txt") << "mine";
  ASSERT_EQ(RunCommand(Quote(programs() + "DunmerraUninstall")), 0);
  EXPECT_FALSE(fs::exists(programs()));
  EXPECT_FALSE(fs::exists(launcher));
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(AutostartEntryPath())));
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(IconPath())));
  EXPECT_EQ(InstalledPathValue(), "");
  EXPECT_TRUE(ProcessesOf(programs() + "QuilmServices").empty());
  EXPECT_TRUE(fs::exists(env_.appdata() + "keep.txt"));
}

TEST_F(SetupTest, ThePackageTakesItsFolderAsOneArgumentAndRefusesSystemFolders) {
  const std::string folder = env_ / "my programs";
  ASSERT_EQ(RunCommand(Quote(setup() + "Dunmerra") + " " + Quote("/D=" + folder)), 0);
  EXPECT_TRUE(fs::exists(folder + "/Dunmerra/Quillmate"));
  EXPECT_TRUE(fs::exists(folder + "/Dunmerra/skin"));
  EXPECT_TRUE(fs::is_empty(folder) == false);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename(), "Dunmerra") << "no work folder is left behind";
  }
  for (const std::string refused : {"/", "/usr", "/etc/", "relative/folder", "/tmp/../etc"}) {
    EXPECT_EQ(RunCommand(Quote(setup() + "Dunmerra") + " " + Quote("/D=" + refused)), 2) << refused;
  }
  EXPECT_EQ(RunCommand(Quote(setup() + "Dunmerra") + " /unknown"), 1);
}

TEST_F(SetupTest, AFailingPackageFailsTheSilentInstallWithoutStatistics) {
  UseStandInPackage("fail");
  EXPECT_NE(RunCommand(Quote(setup() + "QuilmSetupEXE") + " /S"), 0);
  EXPECT_FALSE(fs::exists(programs()));
  EXPECT_FALSE(StatisticsSent());
}

TEST_F(SetupTest, APackageThatNeverEndsIsEndedAndItsWorkFolderRemoved) {
  UseStandInPackage("hang");
  setenv("QUIL_INSTALL_TIMEOUT_MS", "2000", 1);
  fs::create_directories(programs_root());
  EXPECT_NE(RunCommand(Quote(setup() + "QuilmSetupEXE") + " /S"), 0);
  EXPECT_TRUE(fs::is_empty(programs_root()));
  EXPECT_TRUE(ProcessesOf(setup() + "Dunmerra").empty());
  EXPECT_FALSE(StatisticsSent());
}

TEST_F(SetupTest, AMissingLibraryIsExplainedAndNothingRuns) {
  fs::remove(setup() + "libQuilmSetupDLL.so");
  const std::string said = Capture(Quote(setup() + "QuilmSetupEXE") + " /S 2>&1; echo exit=$?");
  EXPECT_NE(said.find("libQuilmSetupDLL.so cannot be loaded"), std::string::npos) << said;
  EXPECT_EQ(said.find("exit=0"), std::string::npos) << said;
}

}  // namespace
