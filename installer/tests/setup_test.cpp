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
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/base/task_words.h"
#include "foundation/utility/utility_funcs.h"
#include "installer/package/desktop_entries.h"
#include "installer/tests/support/person_account.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/system/shell_notify.h"
#include "platform/thread/thread.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "tools/storesim/store_sim_process.h"

namespace {

namespace fs = std::filesystem;

const std::string kStagedSetup = std::string(QUIL_TEST_BIN_DIR) + "/../setup";

// The exit code of a command line run through bash (a pipeline fails when any part fails;
// the whole of it is ended after a bound), or -1.
int RunCommand(const std::string& command) {
  const int status = std::system(("timeout -s KILL 240 bash -o pipefail -c " + Quote(command)).c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Link(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to);
}

// The files and folders below root (relative, folders with a trailing '/'), with each file's
// size: what a person would see of their home.
std::set<std::string> Snapshot(const fs::path& root) {
  std::set<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).string();
    found.insert(it->is_directory() ? relative + "/" : relative + " " + std::to_string(it->file_size(error)));
  }
  return found;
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
    // Root acts for a person only where a test names one.
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) env_.Set(name, std::nullopt);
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

  // The setup folder copied where the person can run it.
  std::string SetupCopyFor(const PersonAccount& person) const {
    const std::string copy = person.folder() + "/setup/";
    fs::create_directories(copy);
    for (const char* name : {"QuilmSetupEXE", "libQuilmSetupDLL.so", "Dunmerra", "endpoints.ini"}) {
      fs::copy_file(setup() + name, copy + name);
    }
    fs::copy(setup() + "setupres", copy + "setupres");
    person.Own(copy);
    return copy;
  }

  // Runs the install package for folder ("/D=<folder>"); its exit code, and what it said.
  int RunPackage(const std::string& folder, std::string* said = nullptr) const {
    const std::string output =
        ShellOutput(Quote(setup() + "Dunmerra") + " " + Quote("/D=" + folder) + " 2>&1; echo exit=$?");
    if (said) *said = output;
    const size_t at = output.rfind("exit=");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 5);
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

std::string MadeFolderValue() {
  std::wstring value;
  CUtilityFuncs::ReadProductRegValue(L"MadeFolder", &value);
  return plat::WideToUtf8(value);
}

TEST_F(SetupTest, SilentInstallThenUninstallLeavesOnlyTheUsersData) {
  // The services the setup starts run on without its output: a reader of it sees its end.
  ASSERT_EQ(RunCommand(Quote(setup() + "QuilmSetupEXE") + " /S 2>&1 | cat"), 0);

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

  // APK files open with the installed program (a root install ties them for every account).
  const std::string system_data = plat::WideToUtf8(plat::XdgSystemDataFolder());
  std::string tie = ShellOutput("XDG_DATA_DIRS=" + Quote(system_data) +
                                " xdg-mime query default application/vnd.android.package-archive");
  while (!tie.empty() && tie.back() == '\n') tie.pop_back();
  ASSERT_FALSE(tie.empty());
  const std::string entries = launcher.substr(0, launcher.rfind('/') + 1);
  EXPECT_NE(ReadFileText(entries + tie).find(programs() + "Quillmate"), std::string::npos);
  if (geteuid() == 0) {
    EXPECT_EQ(launcher, system_data + "/applications/dunmerra.desktop");
    EXPECT_EQ(plat::WideToUtf8(AutostartEntryPath()), env_.system_root() + "/etc/xdg/autostart/dunmerra-services.desktop");
    EXPECT_FALSE(fs::exists(env_ / "xdg-data/applications")) << "nothing for root's own account";
  }

  // The services run from the installed folder (a root install for nobody named starts none,
  // see below), and the install was counted.
  if (geteuid() != 0) {
    EXPECT_TRUE(WaitUntil([&] { return !ProcessesOf(programs() + "QuilmServices").empty(); }));
  }
  EXPECT_TRUE(WaitUntil([&] { return StatisticsSent(); }));

  // The uninstaller takes everything back but the user's data.
  fs::create_directories(env_.appdata());
  std::ofstream(env_.appdata() + "keep.txt") << "mine";
  const std::vector<pid_t> services = ProcessesOf(programs() + "QuilmServices");
  ASSERT_EQ(RunCommand(Quote(programs() + "DunmerraUninstall")), 0);
  for (const pid_t pid : services) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/exe")) << pid;
  EXPECT_FALSE(fs::exists(programs()));
  EXPECT_FALSE(fs::exists(launcher));
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(AutostartEntryPath())));
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(IconPath())));
  EXPECT_EQ(InstalledPathValue(), "");
  EXPECT_TRUE(ProcessesOf(programs() + "QuilmServices").empty());
  EXPECT_TRUE(fs::exists(env_.appdata() + "keep.txt"));
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(SystemMimeDefaultsPath())));
}

// The silent install fails, and says why, when the services do not come up (as root, the
// services of the person it acts for).
TEST_F(SetupTest, ASilentInstallWhoseServicesDoNotComeUpFailsAndSaysWhy) {
  UseStandInPackage("broken-services");
  const PersonAccount person;
  ASSERT_TRUE(person.Ready());
  // Installed where the person can reach the services.
  setenv("QUIL_PROGRAM_FILES", (person.folder() + "/opt").c_str(), 1);
  std::string acting_for;
  if (geteuid() == 0) acting_for = "SUDO_UID=" + std::to_string(person.uid()) + " ";
  const std::string said = ShellOutput(acting_for + Quote(setup() + "QuilmSetupEXE") + " /S 2>&1; echo exit=$?");
  EXPECT_NE(said.find("ended (exit code 3) before it came up"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
}

// A root install that names no person (neither sudo nor pkexec, or one that names no user of
// the machine) starts no services, as they would run as root: the install succeeds and says
// why the services start at the next login.
TEST_F(SetupTest, ARootInstallForNobodyNamedStartsNoServicesAndSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "a root install needs root";
  std::string said = ShellOutput(Quote(setup() + "QuilmSetupEXE") + " /S 2>&1; echo exit=$?");
  EXPECT_NE(said.find("the services were not started"), std::string::npos) << said;
  EXPECT_NE(said.find("neither SUDO_UID nor PKEXEC_UID is set"), std::string::npos) << said;
  EXPECT_NE(said.find("next login"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(programs() + "QuilmServices"));
  // The setup waits for services it starts: none run once it has ended.
  EXPECT_TRUE(ProcessesOf(programs() + "QuilmServices").empty());
  EXPECT_TRUE(WaitUntil([&] { return StatisticsSent(); }));

  said = ShellOutput("SUDO_UID=3999999 " + Quote(setup() + "QuilmSetupEXE") + " /S 2>&1; echo exit=$?");
  EXPECT_NE(said.find("no user could be found for SUDO_UID=3999999"), std::string::npos) << said;
  EXPECT_EQ(said.find("neither"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
}

// A root install for the person who asked for it (sudo): the entries go where every account
// sees them, and the services run as that person, not as root.
TEST_F(SetupTest, ARootInstallServesEveryAccountAndStartsTheServicesForThePerson) {
  if (geteuid() != 0) GTEST_SKIP() << "a root install needs root";
  const PersonAccount person;
  ASSERT_TRUE(person.Ready());
  // Program files of root's that the person can read, as /opt is.
  const std::string opt = person.folder() + "/opt";
  fs::create_directories(opt);
  const std::string root_home = env_ / "root-home";
  fs::create_directories(root_home);
  const std::string as_root = "env -i HOME=" + Quote(root_home) + " PATH=/usr/bin:/bin QUIL_PROGRAM_FILES=" +
                              Quote(opt) + " QUIL_SYSTEM_ROOT=" + Quote(env_.system_root()) +
                              " QUIL_RUNTIME_DIR=" + Quote(env_.runtime()) + " SUDO_UID=" + std::to_string(person.uid()) + " ";
  const std::string programs_there = opt + "/Dunmerra/";
  ASSERT_EQ(RunCommand(as_root + Quote(setup() + "QuilmSetupEXE") + " /S"), 0);
  std::vector<pid_t> services;
  ASSERT_TRUE(WaitUntil([&] { return !(services = ProcessesOf(programs_there + "QuilmServices")).empty(); }));
  struct stat info {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(services.front())).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, person.uid());

  const std::string system_data = env_.system_root() + "/usr/local/share";
  EXPECT_NE(ReadFileText(system_data + "/applications/dunmerra.desktop").find(programs_there + "Quillmate"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(env_.system_root() + "/etc/xdg/autostart/dunmerra-services.desktop"));
  EXPECT_EQ(ShellOutput("env -i HOME=" + Quote(root_home) + " PATH=/usr/bin:/bin XDG_DATA_DIRS=" + Quote(system_data) +
                        " xdg-mime query default application/vnd.android.package-archive"),
            "dunmerra.desktop\n");
  EXPECT_FALSE(fs::exists(root_home + "/.local/share/applications"));

  ASSERT_EQ(RunCommand(as_root + Quote(programs_there + "DunmerraUninstall")), 0);
  EXPECT_FALSE(fs::exists(programs_there));
  EXPECT_FALSE(fs::exists(system_data + "/applications"));
  EXPECT_FALSE(fs::exists(env_.system_root() + "/etc/xdg/autostart"));
}

TEST_F(SetupTest, ThePackageTakesItsFolderAsOneArgumentAndLeavesNoWorkFolder) {
  const std::string folder = env_ / "my programs";
  ASSERT_EQ(RunPackage(folder), 0);
  EXPECT_TRUE(fs::exists(folder + "/Dunmerra/Quillmate"));
  EXPECT_TRUE(fs::exists(folder + "/Dunmerra/skin"));
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename(), "Dunmerra") << "no work folder is left behind";
  }
  EXPECT_EQ(RunCommand(Quote(setup() + "Dunmerra") + " /unknown"), 1);
}

// Where the package puts its programs: only where no other account can write, in place of
// nothing or of its own earlier install (the recorded one, or one it marked). A folder it
// refuses is left exactly as it was. (A folder swapped in while the package makes its way there
// is judged as what it is: platform's FolderTree tests.)
TEST_F(SetupTest, ThePackageInstallsOnlyWhereNoOtherAccountCanWriteAndReplacesOnlyItsOwnInstall) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    std::function<std::string(const std::string& place)> prepare;  // the install folder
    int exit_code;
    const char* said;
    bool needs_root;
  };
  const auto shared = [](mode_t mode, gid_t group) {
    return [mode, group](const std::string& place) {
      chown(place.c_str(), static_cast<uid_t>(-1), group);
      chmod(place.c_str(), mode);
      return place;
    };
  };
  const gid_t same_group = static_cast<gid_t>(-1);
  const Case cases[] = {
      {"a person's folder of the same name",
       [](const std::string& place) {
         fs::create_directories(place + "/Dunmerra");
         std::ofstream(place + "/Dunmerra/photo.jpg") << "mine";
         return place;
       },
       2, "is not an install", false},
      {"a link of the same name to a person's folder",
       [](const std::string& place) {
         fs::create_directories(place + "/pictures");
         std::ofstream(place + "/pictures/photo.jpg") << "mine";
         fs::create_directory_symlink(place + "/pictures", place + "/Dunmerra");
         return place;
       },
       2, "is not an install", false},
      {"the recorded install",
       [&](const std::string& place) {
         EXPECT_EQ(RunPackage(place), 0);
         fs::remove(place + "/Dunmerra/.dunmerra-install");
         std::ofstream(place + "/Dunmerra/left.txt") << "old";
         return place;
       },
       0, "", false},
      {"a folder the package marked",
       [&](const std::string& place) {
         EXPECT_EQ(RunPackage(place), 0);
         CUtilityFuncs::WriteProductRegString(L"InstallPath", L"/elsewhere/Dunmerra");
         // A program of the earlier install that the new one does not ship.
         std::ofstream(place + "/Dunmerra/left.txt") << "old";
         std::ofstream(place + "/Dunmerra/.dunmerra-install", std::ios::app) << "left.txt\n";
         return place;
       },
       0, "", false},
      {"a folder everyone may write", shared(0777, same_group), 2, "cannot be used", false},
      {"below a folder everyone may write",
       [&](const std::string& place) { return shared(0777, same_group)(place) + "/below"; }, 2, "cannot be used",
       false},
      {"below a sticky folder everyone may write",
       [&](const std::string& place) { return shared(01777, same_group)(place) + "/mine"; }, 2, "cannot be used",
       false},
      {"a folder a shared group may write", shared(0775, 1), 2, "cannot be used", true},
      {"a folder of the person's private group", shared(0775, 0), 0, "", true},
      {"another account's folder",
       [](const std::string& place) {
         chown(place.c_str(), 65534, 65534);
         return place;
       },
       2, "cannot be used", true},
  };
  int index = 0;
  for (const Case& row : cases) {
    if (row.needs_root && !root) continue;
    const std::string place = env_ / ("case-" + std::to_string(++index));
    fs::create_directories(place);
    const std::string folder = row.prepare(place);
    const std::set<std::string> before = Snapshot(place);
    std::string said;
    EXPECT_EQ(RunPackage(folder, &said), row.exit_code) << row.name << ": " << said;
    EXPECT_NE(said.find(row.said), std::string::npos) << row.name << ": " << said;
    if (row.exit_code != 0) {
      EXPECT_EQ(Snapshot(place), before) << row.name << ": a refused folder is left as it was";
    } else {
      EXPECT_TRUE(fs::exists(folder + "/Dunmerra/Quillmate")) << row.name;
      EXPECT_FALSE(fs::exists(folder + "/Dunmerra/left.txt")) << row.name << ": replaced";
      EXPECT_EQ(InstalledPathValue(), folder + "/Dunmerra") << row.name;
    }
  }
  if (!root) std::cout << "the group and owner cases need root\n";
  // Folders of the system and names that are not plain full paths.
  for (const std::string& refused : {std::string("/"), std::string("/usr"), std::string("/etc/"),
                                     std::string("relative/folder"), std::string("/tmp/../etc")}) {
    std::string said;
    EXPECT_EQ(RunPackage(refused, &said), 2) << refused << ": " << said;
    EXPECT_NE(said.find("cannot be used"), std::string::npos) << refused << ": " << said;
  }
}

// An uninstaller that is not the install's (a copy in a person's build folder, beside programs
// named like the install's) removes nothing and says so. One of a folder the package marked but
// the record no longer names removes that folder and only the desktop entries that lead into it.
TEST_F(SetupTest, AnUninstallerRemovesOnlyAnInstallAndOnlyTheEntriesThatLeadIntoIt) {
  const std::string first = env_ / "first";
  ASSERT_EQ(RunPackage(first), 0);
  ASSERT_EQ(RunCommand(Quote(setup() + "QuilmSetupEXE") + " /S"), 0);
  const std::string entries[] = {plat::WideToUtf8(LauncherEntryPath()), plat::WideToUtf8(AutostartEntryPath()),
                                 plat::WideToUtf8(IconPath())};
  const auto entries_lead_to_the_install = [&] {
    return ReadFileText(entries[0]).find(programs() + "Quillmate") != std::string::npos &&
           ReadFileText(entries[1]).find(programs() + "QuilmServices") != std::string::npos && fs::exists(entries[2]);
  };
  ASSERT_TRUE(entries_lead_to_the_install());

  const std::string build = env_ / "build";
  fs::create_directories(build);
  for (const char* program : {"DunmerraUninstall", "Quillmate", "QuilmServices"}) {
    fs::copy_file(programs() + program, build + "/" + program);
  }
  std::ofstream(build + "/notes.txt") << "mine";
  const std::set<std::string> before = Snapshot(build);
  const std::string said = ShellOutput(Quote(build + "/DunmerraUninstall") + " /S 2>&1; echo exit=$?");
  EXPECT_NE(said.find("is not an install of Dunmerra"), std::string::npos) << said;
  EXPECT_NE(said.find("nothing was removed"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=2"), std::string::npos) << said;
  EXPECT_EQ(Snapshot(build), before);
  EXPECT_TRUE(entries_lead_to_the_install());
  EXPECT_EQ(InstalledPathValue() + "/", programs());

  ASSERT_EQ(RunCommand(Quote(first + "/Dunmerra/DunmerraUninstall") + " /S"), 0);
  EXPECT_FALSE(fs::exists(first + "/Dunmerra"));
  EXPECT_TRUE(entries_lead_to_the_install());
  EXPECT_EQ(InstalledPathValue() + "/", programs());
  EXPECT_TRUE(fs::exists(programs() + "Quillmate"));
}

// An uninstall without --purge removes what the install put into its folder; what the person
// put there stays (an upgrade keeps it too), and the uninstaller says so.
TEST_F(SetupTest, AnUninstallLeavesWhatThePersonPutIntoTheProgramFolder) {
  const std::string folder = env_ / "programs";
  ASSERT_EQ(RunPackage(folder), 0);
  std::ofstream(folder + "/Dunmerra/screen 1.png") << "a picture";
  std::ofstream(folder + "/Dunmerra/skin/mine.txt") << "a note";
  // An upgrade carries them over (the snapshot below shows no earlier folder left either).
  ASSERT_EQ(RunPackage(folder), 0);
  EXPECT_EQ(ReadFileText(folder + "/Dunmerra/skin/mine.txt"), "a note");
  EXPECT_EQ(ReadFileText(folder + "/Dunmerra/screen 1.png"), "a picture");
  const std::string said = ShellOutput(Quote(folder + "/Dunmerra/DunmerraUninstall") + " 2>&1; echo exit=$?");
  EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
  EXPECT_NE(said.find("kept " + folder + "/Dunmerra"), std::string::npos) << said;
  EXPECT_EQ(Snapshot(folder), (std::set<std::string>{"Dunmerra/", "Dunmerra/screen 1.png 9", "Dunmerra/skin/",
                                                     "Dunmerra/skin/mine.txt 6"}));
  EXPECT_EQ(InstalledPathValue(), "");
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(LauncherEntryPath())));
}

// A file of the person's that the upgrade cannot take over (the new install ships one of that
// name) stays in the earlier folder, which is kept and named.
TEST_F(SetupTest, AnUpgradeKeepsTheEarlierFolderWhenAPersonsFileCannotComeOver) {
  const std::string folder = env_ / "programs";
  ASSERT_EQ(RunPackage(folder), 0);
  // An earlier install that did not ship the uninstaller, whose folder holds the person's file of that name.
  const std::string mark = folder + "/Dunmerra/.dunmerra-install";
  std::string listed = ReadFileText(mark);
  const size_t line = listed.find("\nDunmerraUninstall\n");
  ASSERT_NE(line, std::string::npos) << listed;
  listed.erase(line, std::string("\nDunmerraUninstall").size());
  WriteFileText(mark, listed);
  fs::remove(folder + "/Dunmerra/DunmerraUninstall");
  WriteFileText(folder + "/Dunmerra/DunmerraUninstall", "mine");
  std::string said;
  ASSERT_EQ(RunPackage(folder, &said), 0) << said;
  const size_t kept = said.find("kept " + folder + "/Dunmerra.old-");
  ASSERT_NE(kept, std::string::npos) << said;
  const std::string old = said.substr(kept + 5, said.find(':', kept) - kept - 5);
  EXPECT_EQ(ReadFileText(old + "/DunmerraUninstall"), "mine");
  EXPECT_NE(ReadFileText(folder + "/Dunmerra/DunmerraUninstall"), "mine");
}

// A reinstall or an upgrade keeps the person's edit of the installed endpoints file (the README
// says to edit it there); an unedited one is the one the package ships.
TEST_F(SetupTest, AReinstallKeepsAnEditedEndpointsFile) {
  const std::string folder = env_ / "programs";
  ASSERT_EQ(RunPackage(folder), 0);
  const std::string ini = folder + "/Dunmerra/endpoints.ini";
  const std::string shipped = ReadFileText(ini);
  ASSERT_NE(shipped.find("[Endpoints]"), std::string::npos);
  ASSERT_EQ(RunPackage(folder), 0);
  EXPECT_EQ(ReadFileText(ini), shipped);
  const std::string edited = "[Endpoints]\nStoreWeb=http://127.0.0.1:8080\n";
  WriteFileText(ini, edited);
  for (int reinstall = 0; reinstall < 2; ++reinstall) {
    ASSERT_EQ(RunPackage(folder), 0);
    EXPECT_EQ(ReadFileText(ini), edited) << reinstall;
  }
}

// The folders an install made are the ones its uninstall removes, for a reinstall in place
// too; an install elsewhere that made none keeps no record of an earlier one's.
TEST_F(SetupTest, TheFoldersAnInstallMadeAreTheOnesItsUninstallRemoves) {
  const std::string made = env_ / "new";
  const std::string folder = made + "/custom";
  ASSERT_EQ(RunPackage(folder), 0);
  ASSERT_EQ(RunPackage(folder), 0);
  EXPECT_EQ(MadeFolderValue(), made);
  ASSERT_EQ(RunCommand(Quote(folder + "/Dunmerra/DunmerraUninstall") + " /S"), 0);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(env_.path()));

  ASSERT_EQ(RunPackage(folder), 0);
  fs::create_directories(env_ / "existing");
  ASSERT_EQ(RunPackage(env_ / "existing"), 0);
  EXPECT_EQ(MadeFolderValue(), "");
}

// An upgrade while the programs run ends them before it swaps the folder and starts the new
// services; the uninstaller ends programs of its folder even from a renamed, deleted copy. A
// person's own install (as root the test runs as an account of its own: root's services never
// run).
TEST_F(SetupTest, AnUpgradeWhileTheProgramsRunReplacesThemAndTheUninstallerEndsEveryCopy) {
  const PersonAccount person;
  ASSERT_TRUE(person.Ready());
  const std::string setup_copy = SetupCopyFor(person);
  const std::string programs_root = person.home() + "/.local/opt";
  const std::string programs = programs_root + "/Dunmerra/";
  ASSERT_EQ(RunCommand(person.As(Quote(setup_copy + "QuilmSetupEXE") + " /S")), 0);
  std::vector<pid_t> before;
  ASSERT_TRUE(WaitUntil([&] { return !(before = ProcessesOf(programs + "QuilmServices")).empty(); }));

  ASSERT_EQ(RunCommand(person.As(Quote(setup_copy + "QuilmSetupEXE") + " /S")), 0);
  for (const pid_t pid : before) {
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); })) << pid;
  }
  // The services that run now run from the new files (a second start of them ends at once: a
  // process may go between its listing and its reading).
  std::string images;
  EXPECT_TRUE(WaitUntil([&] {
    images.clear();
    bool new_files = false;
    for (const pid_t pid : ProcessesOf(programs + "QuilmServices")) {
      std::error_code error;
      const std::string image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
      if (error) continue;
      images += image + "\n";
      if (image != programs + "QuilmServices") return false;
      new_files = true;
    }
    return new_files;
  })) << images;

  // A program left running from a copy an earlier update renamed and removed, and one from a
  // folder of the person's that only starts with the same name.
  const auto start_from = [&](const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", folder + "/QuilmTask");
    person.Own(folder);
    EXPECT_EQ(RunCommand(person.As(Quote(folder + "/QuilmTask") + " 600 >/dev/null 2>&1 &")), 0);
    std::vector<pid_t> started;
    EXPECT_TRUE(WaitUntil([&] { return !(started = ProcessesOf(folder + "/QuilmTask")).empty(); }));
    return started.empty() ? pid_t{0} : started.front();
  };
  const auto running = [](pid_t pid) { return pid > 0 && fs::exists("/proc/" + std::to_string(pid) + "/exe"); };
  const pid_t lingering = start_from(programs_root + "/Dunmerra.old-77");
  const pid_t persons = start_from(programs_root + "/Dunmerra-mine");
  fs::remove_all(programs_root + "/Dunmerra.old-77");

  ASSERT_EQ(RunCommand(person.As(Quote(programs + "DunmerraUninstall") + " /S")), 0);
  EXPECT_FALSE(fs::exists(programs));
  EXPECT_TRUE(WaitUntil([&] { return !running(lingering); }));
  EXPECT_TRUE(ProcessesOf(programs + "QuilmServices").empty());
  EXPECT_TRUE(running(persons));
  if (persons > 0) kill(persons, SIGKILL);
}

// The lines of a text file.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileText(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An upgrade asks the running GUI and services to end by their own road (the frame's close, the
// worker window's close: the services tear themselves down) and waits, then starts both again
// from the new files; a GUI that does not end is ended after the wait (here by the uninstaller,
// which asks the same way). A person's own install, with the GUI's stand-in in the package.
TEST_F(SetupTest, AnUpgradeAsksTheProgramsToEndByTheirOwnRoadAndStartsTheGuiAgain) {
  const PersonAccount person;
  ASSERT_TRUE(person.Ready());
  const std::string setup_copy = SetupCopyFor(person);
  const std::string payload = env_ / "payload";
  RunCommand("unzip -qo " + Quote(kStagedSetup + "/Dunmerra") + " -d " + Quote(payload) + " 2>/dev/null; true");
  ASSERT_TRUE(fs::exists(payload + "/QuilmServices"));
  fs::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/gui_stand_in", payload + "/Quillmate",
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(RunCommand("cd " + Quote(payload) + " && zip -qr ../payload.zip . && cat " +
                       Quote(std::string(QUIL_TEST_BIN_DIR) + "/DunmerraPackage") + " ../payload.zip > " +
                       Quote(setup_copy + "Dunmerra")),
            0);
  person.Own(setup_copy);
  // The programs' logs, in the person's registry: the services' teardown is written there.
  const std::string registry = person.home() + "/.config/Dunmerra/registry";
  env_.Set("QUIL_REGISTRY", registry);
  ASSERT_TRUE(CUtilityFuncs::WriteProductRegString(L"LogOutKey", L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}"));
  env_.Set("QUIL_REGISTRY", env_.registry());
  person.Own(person.home() + "/.config");

  const std::string programs = person.home() + "/.local/opt/Dunmerra/";
  const std::string marker = person.home() + "/gui.txt";
  const std::string noted = "QUIL_TEST_MARKER=" + Quote(marker) + " ";
  const std::string setup_run = person.As(noted + Quote(setup_copy + "QuilmSetupEXE") + " /S");
  ASSERT_EQ(RunCommand(setup_run), 0);
  std::vector<pid_t> services;
  ASSERT_TRUE(WaitUntil([&] { return !(services = ProcessesOf(programs + "QuilmServices")).empty(); }));
  ASSERT_EQ(RunCommand(person.As(noted + Quote(programs + "Quillmate") + " >/dev/null 2>&1 &")), 0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(marker).size() == 1; }));
  const std::string gui = Lines(marker)[0].substr(std::string("started ").size());

  ASSERT_EQ(RunCommand(setup_run), 0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(marker).size() >= 3; })) << ReadFileText(marker);
  std::vector<std::string> lines = Lines(marker);
  EXPECT_EQ(lines[1], "closed " + gui);
  ASSERT_EQ(lines[2].rfind("started ", 0), 0u) << lines[2];
  const std::string again = lines[2].substr(std::string("started ").size());
  EXPECT_NE(again, gui);
  EXPECT_EQ(ProcessesOf(programs + "Quillmate"), std::vector<pid_t>{std::stoi(again)});
  // The services ended by their own teardown, and run again from the new files.
  const std::string log = person.home() + "/.local/share/Dunmerra/temp/samples.log";
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& line : Lines(log)) {
      if (line.find("[" + std::to_string(services.front()) + "]") != std::string::npos &&
          line.find("CAdbManager StopAllThread end") != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << ReadFileText(log);
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<pid_t> now = ProcessesOf(programs + "QuilmServices");
    return !now.empty() && now.front() != services.front();
  }));

  // A GUI that stays after its close is ended once the wait is over.
  kill(std::stoi(again), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return ProcessesOf(programs + "Quillmate").empty(); }));
  ASSERT_EQ(RunCommand(person.As(noted + "QUIL_TEST_GUI_MODE=stubborn " + Quote(programs + "Quillmate") +
                                 " >/dev/null 2>&1 &")),
            0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(marker).size() == 4; }));
  const std::string stubborn = Lines(marker)[3].substr(std::string("started ").size());
  ASSERT_EQ(RunCommand(person.As("QUIL_END_PROGRAMS_WAIT_MS=1000 " + Quote(programs + "DunmerraUninstall") + " /S")), 0);
  EXPECT_EQ(Lines(marker).back(), "closed " + stubborn);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + stubborn + "/exe"); }));
  EXPECT_FALSE(fs::exists(programs));
}

// A person with an account of their own installs, uninstalls and installs again, then purges:
// a plain uninstall leaves only their data and settings (no entry, tie or registry record of
// the install); after the purge their home is as it was before the first install.
TEST_F(SetupTest, APersonsUninstallLeavesTheirDataAndThePurgeLeavesTheirHomeAsItWas) {
  const PersonAccount person;
  ASSERT_TRUE(person.Ready());
  const std::string home = person.home();
  const std::string setup_copy = SetupCopyFor(person);
  // What the person had: a file tie of their own and a document.
  std::ofstream(home + "/.config/mimeapps.list") << "[Default Applications]\ntext/plain=editor.desktop;\n";
  fs::create_directories(home + "/Documents");
  std::ofstream(home + "/Documents/note.txt") << "mine";
  person.Own(home);
  const std::set<std::string> before = Snapshot(home);
  const std::string programs = home + "/.local/opt/Dunmerra/";

  const auto install = [&] {
    ASSERT_EQ(RunCommand(person.As(Quote(setup_copy + "QuilmSetupEXE") + " /S")), 0);
    std::vector<pid_t> services;
    ASSERT_TRUE(WaitUntil([&] { return !(services = ProcessesOf(programs + "QuilmServices")).empty(); }));
    struct stat info {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(services.front())).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, person.uid());
    // What the GUI adds when it runs: the link protocol's tie and the web view's storage.
    ASSERT_EQ(RunCommand(person.As(Quote(programs + "QuilmTask") + " " +
                                   Quote(plat::WideToUtf8(kWordRelatedUrlProtocol)))), 0);
    EXPECT_NE(ReadFileText(home + "/.config/mimeapps.list").find("x-scheme-handler/daskappsetup="), std::string::npos);
    for (const std::string storage : {"/.local/share/Quillmate", "/.cache/Quillmate"}) {
      fs::create_directories(home + storage + "/data");
      person.Own(home + storage);
    }
  };
  install();
  std::ofstream(home + "/.local/share/Dunmerra/keep.txt") << "my data";
  person.Own(home + "/.local/share/Dunmerra/keep.txt");

  ASSERT_EQ(RunCommand(person.As(Quote(programs + "DunmerraUninstall"))), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(programs + "QuilmServices").empty(); }));
  EXPECT_FALSE(fs::exists(home + "/.local/opt")) << "the folder the install made";
  EXPECT_EQ(ReadFileText(home + "/.config/mimeapps.list"), "[Default Applications]\ntext/plain=editor.desktop;\n");
  for (const char* gone : {"/.local/share/applications", "/.config/autostart", "/.local/share/icons"}) {
    EXPECT_FALSE(fs::exists(home + gone)) << gone;
  }
  const std::string registry = ReadFileText(home + "/.config/Dunmerra/registry/HKLM.txt") +
                               ReadFileText(home + "/.config/Dunmerra/registry/HKCU.txt");
  for (const char* record : {"DaskAppSetup", "QuilApk", ".apk", "InstallPath", home.c_str()}) {
    EXPECT_EQ(registry.find(record), std::string::npos) << record << "\n" << registry;
  }
  EXPECT_EQ(ReadFileText(home + "/.local/share/Dunmerra/keep.txt"), "my data");

  install();
  ASSERT_EQ(RunCommand(person.As(Quote(programs + "DunmerraUninstall") + " --purge")), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(programs + "QuilmServices").empty(); }));
  const std::set<std::string> after = Snapshot(home);
  std::string left;
  for (const std::string& path : after) {
    if (!before.count(path)) left += "  left: " + path + "\n";
  }
  for (const std::string& path : before) {
    if (!after.count(path)) left += "  changed or gone: " + path + "\n";
  }
  EXPECT_TRUE(left.empty()) << left;
}

// What each program needs or accepts, said when it is missing or wrong.
TEST_F(SetupTest, ProgramsSayWhatTheyNeedOrAccept) {
  const std::string folder = env_ / "programs";
  ASSERT_EQ(RunCommand(Quote(setup() + "Dunmerra") + " " + Quote("/D=" + folder)), 0);
  const std::string uninstaller = folder + "/Dunmerra/DunmerraUninstall";
  std::string said = ShellOutput(Quote(uninstaller) + " --help 2>&1; echo exit=$?");
  EXPECT_NE(said.find("usage:"), std::string::npos) << said;
  EXPECT_NE(said.find("--purge"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(folder + "/Dunmerra/Quillmate"));
  // "/S", as the setup takes it, is accepted.
  EXPECT_EQ(RunCommand(Quote(uninstaller) + " /S"), 0);
  EXPECT_FALSE(fs::exists(folder + "/Dunmerra"));

  // The dialog without a desktop, and the setup program without its package beside it.
  said = ShellOutput("DISPLAY= WAYLAND_DISPLAY= timeout -s KILL 120 " + Quote(setup() + "QuilmSetupEXE") + " 2>&1; echo exit=$?");
  EXPECT_NE(said.find("/S"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
  fs::remove(setup() + "Dunmerra");
  for (const char* mode : {" /S", ""}) {
    said = ShellOutput("DISPLAY= WAYLAND_DISPLAY= timeout -s KILL 120 " + Quote(setup() + "QuilmSetupEXE") + mode + " 2>&1; echo exit=$?");
    EXPECT_NE(said.find("install package"), std::string::npos) << said;
    EXPECT_NE(said.find("setup_stage"), std::string::npos) << said;
    EXPECT_EQ(said.find("exit=0"), std::string::npos) << said;
  }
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
  const std::string said = ShellOutput(Quote(setup() + "QuilmSetupEXE") + " /S 2>&1; echo exit=$?");
  EXPECT_NE(said.find("libQuilmSetupDLL.so cannot be loaded"), std::string::npos) << said;
  EXPECT_EQ(said.find("exit=0"), std::string::npos) << said;
}

}  // namespace
