// The small tables of the setup: desktop quoting, missing libraries by package. The install
// dialog's own tests run on an X display (tests/drawn).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "installer/loader/setup_loader.h"
#include "foundation/utility/utility_funcs.h"
#include "installer/package/desktop_entries.h"
#include "installer/package/install_mark.h"
#include "installer/package/package_contract.h"
#include "platform/system/dynamic_library.h"
#include "platform/tests/support/scoped_user_folders.h"

namespace {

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
  for (const auto& row : missing) {
    EXPECT_EQ(PackageOfLibrary(plat::MissingLibraryName(row.error)), row.package) << row.error;
  }
}

// The build places the default endpoints.ini beside the programs at every configure; a
// person's edit of it (the run script tells them to edit it when a port is taken) stays.
TEST(SetupTables, TheBuildKeepsAPersonsEndpointsEdit) {
  ScopedUserFolders env;
  const std::string source = env / "default.ini";
  const std::string placed = env / "bin/endpoints.ini";
  const auto configure = [&] {
    return RunShell("cmake -DSOURCE='" + source + "' -DDEST='" + placed + "' -DRECORD='" + (env / "record") +
                    "' -P '" + QUIL_SOURCE_DIR + "/data/place_endpoints.cmake' >/dev/null 2>&1");
  };
  WriteFileText(source, "[Endpoints]\nStoreWeb=http://127.0.0.1:1\n");
  ASSERT_TRUE(configure());
  EXPECT_EQ(ReadFileText(placed), ReadFileText(source));  // missing: the default
  WriteFileText(source, "[Endpoints]\nStoreWeb=http://127.0.0.1:2\n");
  ASSERT_TRUE(configure());
  EXPECT_EQ(ReadFileText(placed), ReadFileText(source));  // unedited: the new default
  WriteFileText(placed, "[Endpoints]\nStoreWeb=http://127.0.0.1:8080\n");
  ASSERT_TRUE(configure());
  WriteFileText(source, "[Endpoints]\nStoreWeb=http://127.0.0.1:3\n");
  ASSERT_TRUE(configure());
  EXPECT_EQ(ReadFileText(placed), "[Endpoints]\nStoreWeb=http://127.0.0.1:8080\n");  // edited: kept
}

// The dialog's check of the install folder makes nothing (the package makes what is missing,
// judges what it made and records it), and refuses what the package refuses.
TEST(SetupTables, TheDialogsFolderCheckMakesNothing) {
  ScopedUserFolders env;
  EXPECT_EQ(CheckInstallFolder(env.wide("new/deeper")), L"");
  EXPECT_FALSE(std::filesystem::exists(env / "new"));
  std::filesystem::create_directories(env / "open");
  chmod((env / "open").c_str(), 0777);
  EXPECT_EQ(CheckInstallFolder(env.wide("open/new")), L"其他用户可以写入" + env.wide("open") + L"，不能安装到这里");
  EXPECT_FALSE(std::filesystem::exists(env / "open/new"));
  EXPECT_EQ(CheckInstallFolder(L"/usr"), L"不能安装到系统目录");
}

// A folder of the program folder's name in the chosen folder is installed into only when it is
// this system's install: the recorded one (by its name with links resolved, as the package
// records it) or one that carries the mark. Anything else is refused and left as it was.
TEST(SetupTables, TheDialogRefusesAProgramFolderThatIsNotAnInstall) {
  ScopedUserFolders env;
  namespace fs = std::filesystem;
  const auto refusal = [&](const std::string& folder) {
    return env.wide(folder + "/Dunmerra") + L"已存在，但不是Dunmerra的安装，为保护其中的文件不能安装到这里";
  };
  fs::create_directories(env / "pictures/Dunmerra");
  WriteFileText(env / "pictures/Dunmerra/holiday.png", "a picture");
  fs::create_directories(env / "file");
  WriteFileText(env / "file/Dunmerra", "a file");
  fs::create_directories(env / "marked/Dunmerra");
  ASSERT_TRUE(WriteInstallMark(env.wide("marked/Dunmerra"), {}));
  fs::create_directories(env / "linked");
  fs::create_directory_symlink(env / "marked/Dunmerra", env / "linked/Dunmerra");
  // The recorded install, unmarked (installed before installs were marked), chosen through a link.
  fs::create_directories(env / "recorded/Dunmerra");
  fs::create_directory_symlink(env / "recorded", env / "shortcut");
  ASSERT_TRUE(CUtilityFuncs::WriteProductRegString(L"InstallPath", env.wide("recorded/Dunmerra")));
  fs::create_directories(env / "unrecorded/Dunmerra");

  const struct {
    const char* folder;
    bool refused;
  } cases[] = {
      {"pictures", true}, {"file", true},      {"linked", true},     {"unrecorded", true},
      {"marked", false},  {"recorded", false}, {"shortcut", false}, {"empty", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(CheckInstallFolder(env.wide(row.folder)), row.refused ? refusal(row.folder) : L"") << row.folder;
    EXPECT_EQ(CheckInstallFolder(env.wide(row.folder) + L"/"), row.refused ? refusal(row.folder) : L"") << row.folder;
  }
  EXPECT_EQ(ReadFileText(env / "pictures/Dunmerra/holiday.png"), "a picture");
  EXPECT_EQ(ReadFileText(env / "file/Dunmerra"), "a file");
  EXPECT_FALSE(fs::exists(env / "empty"));
}

}  // namespace
