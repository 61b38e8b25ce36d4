// Tests of the settings kept in the program and data folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tests/support/scoped_user_folders.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace fs = std::filesystem;

// Runs CUtilityFuncs' folder, configuration, USB vendor and URL helpers against a
// ScopedUserFolders, then compares the returned texts with the files and folders that appear below
// it. Each test builds its folders first, because the helpers' results are expected to lie inside
// them. Settings are checked both through the reader and as raw file content.
TEST(UtilitySettings, DataFolderAndSubFoldersAreCreated) {
  ScopedUserFolders folders;
  EXPECT_EQ(CUtilityFuncs::GetAppDataPath(), plat::Utf8ToWide(folders.appdata()));
  // The sub folder is appended as written: "pic/" keeps its separator and "temp" gains none.
  EXPECT_EQ(CUtilityFuncs::GetAppDataPath(L"pic/"), plat::Utf8ToWide(folders.appdata() + "pic/"));
  EXPECT_EQ(CUtilityFuncs::GetAppDataPath(L"temp"), plat::Utf8ToWide(folders.appdata() + "temp"));
  for (const char* sub : {"pic", "temp"}) EXPECT_TRUE(fs::is_directory(folders.appdata() + sub)) << sub;
}

TEST(UtilitySettings, ConfigurationRoundTripsChineseText) {
  ScopedUserFolders folders;
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"CloseToTray"), L"");
  ASSERT_TRUE(CUtilityFuncs::WriteConfigString(L"CloseToTray", L"1"));
  ASSERT_TRUE(CUtilityFuncs::WriteConfigString(L"DownloadFolder", L"/home/用户/下载"));
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"CloseToTray"), L"1");
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), L"/home/用户/下载");
  const std::string content = ReadFileText(folders.appdata() + "configuration.ini");
  EXPECT_NE(content.find("[Configuration]"), std::string::npos);
  // The escaped bytes are the UTF-8 form of 用户, so this pins the encoding of the file itself,
  // which a round trip through the reader could not show.
  EXPECT_NE(content.find("DownloadFolder=/home/\xE7\x94\xA8\xE6\x88\xB7/"), std::string::npos);
  // A stored folder comes back with one trailing separator.
  EXPECT_EQ(CUtilityFuncs::GetDownloadFolder(), L"/home/用户/下载/");
}

TEST(UtilitySettings, DownloadFolderDefaultsToTheDataFolder) {
  ScopedUserFolders folders;
  const std::wstring download = plat::Utf8ToWide(folders.appdata() + "download");
  // The default is returned with a trailing separator but stored without one, and asking for it
  // also creates the folder.
  EXPECT_EQ(CUtilityFuncs::GetDownloadFolder(), download + L"/");
  EXPECT_TRUE(fs::is_directory(folders.appdata() + "download"));
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), download);
}

TEST(UtilitySettings, AdbUsbIniAppendsVendorIds) {
  ScopedUserFolders folders;
  const std::string ini = folders.home() + "/.android/adb_usb.ini";
  // The folder must exist; nothing is created without it.
  EXPECT_FALSE(CUtilityFuncs::WriteAdbUSBIniFile(0x19D2));
  fs::create_directories(folders.home() + "/.android");
  EXPECT_TRUE(CUtilityFuncs::WriteAdbUSBIniFile(0x19D2));
  EXPECT_EQ(ReadFileText(ini), "\r\n0x19D2\r\n");
  EXPECT_TRUE(CUtilityFuncs::WriteAdbUSBIniFile(0xb));
  // Each call appends a CR LF, the id and another CR LF, so two calls leave a blank line between
  // the ids. Ids are padded to four upper-case hex digits: 0xb becomes 0x000B.
  EXPECT_EQ(ReadFileText(ini), "\r\n0x19D2\r\n\r\n0x000B\r\n");
}

TEST(UtilitySettings, LocalPathFromUrl) {
  ScopedUserFolders folders;
  folders.Set("TMPDIR", folders / "tmp");
  // The query is cut before the last separator is sought, so "/2" in "?x=1&y=/2" does not become
  // the name. A backslash separates too, an empty folder means the temporary one, and a missing
  // separator, an empty name or ".." gives an empty path.
  const struct {
    const wchar_t* url;
    const wchar_t* folder;
    std::wstring path;
  } cases[] = {
      {L"http://host/dir/app.apk?x=1&y=/2", L"/dl/", L"/dl/app.apk"},
      {L"http://host/dir\\name.zip", L"/dl/", L"/dl/name.zip"},
      {L"http://host/dir/a.apk", L"", folders.wide("tmp/a.apk")},
      {L"no-separator", L"/dl/", L""},
      {L"http://host/dir/", L"/dl/", L""},
      {L"http://host/dir/..?q", L"/dl/", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CUtilityFuncs::GetLocalPathFromUrl(c.url, c.folder), c.path) << c.url;
}

TEST(UtilitySettings, ModulePathIsTheProgramFolder) {
  ScopedUserFolders folders;
  folders.Set("QUIL_PROGRAM_DIR", folders.path());
  std::wstring path;
  EXPECT_EQ(CUtilityFuncs::GetModulePath(&path, L"kvadb"), plat::S_OK);
  EXPECT_EQ(path, folders.wide("kvadb"));
}
