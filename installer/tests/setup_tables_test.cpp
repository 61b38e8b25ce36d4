// The small tables of the setup: desktop quoting, missing libraries by package. The install
// dialog's own tests run on an X display (tests/drawn).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "installer/loader/setup_loader.h"
#include "installer/package/desktop_entries.h"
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

}  // namespace
