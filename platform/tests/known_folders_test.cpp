// Tests of the known folders and their variables.
#include "platform/file/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/code_page.h"
#include "platform/file/file_util.h"
#include "platform/tests/support/temp_folder.h"

using namespace plat;

// Checks how standard folders, and text with variables in it, are resolved from the environment,
// then the basic file queries. The tests steer the results with setenv and unsetenv, which act on
// the whole process and last beyond the test. A test must therefore set or clear what it depends
// on before the first call. Where folders really have to exist or be created, they lie in a
// temporary folder.
TEST(KnownFolders, AppDataFolderFollowsTheEnvironmentInOrder) {
  setenv("HOME", "/home/tester", 1);
  unsetenv("QUIL_APPDATA");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(GetAppDataFolder(), L"/home/tester/.local/share/Dunmerra/");
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(GetAppDataFolder(), L"/xdg/data/Dunmerra/");
  std::wstring folder;
  ASSERT_EQ(SHGetFolderPath(CSIDL_APPDATA, &folder), S_OK);
  EXPECT_EQ(folder, L"/xdg/data");
  setenv("QUIL_APPDATA", "/run/test/appdata", 1);
  EXPECT_EQ(GetAppDataFolder(), L"/run/test/appdata/");
}

// The first half compares with the real location, including the build folder compiled in as
// QUIL_TEST_BIN_DIR. The override then moves the reported folder, while the executable keeps its
// own file name.
TEST(KnownFolders, ProgramFolderIsTheExecutablesFolderUnlessOverridden) {
  unsetenv("QUIL_PROGRAM_DIR");
  const std::wstring exe = GetModuleFileName();
  EXPECT_EQ(std::filesystem::path(exe).filename(), "platform_tests");
  EXPECT_EQ(GetProgramFolder(), Utf8ToWide(std::filesystem::path(exe).parent_path().string() + "/"));
  EXPECT_EQ(GetProgramFolder(), Utf8ToWide(std::string(QUIL_TEST_BIN_DIR) + "/"));

  setenv("QUIL_PROGRAM_DIR", "/opt/quil", 1);
  EXPECT_EQ(GetProgramFolder(), L"/opt/quil/");
  EXPECT_EQ(GetModuleFileName(), L"/opt/quil/platform_tests");
}

TEST(KnownFolders, SpecialFolders) {
  // The trailing slash is deliberate input: the folders returned below must come without it.
  setenv("HOME", "/home/tester/", 1);
  std::wstring folder;
  EXPECT_TRUE(SHGetSpecialFolderPath(&folder, CSIDL_PROGRAM_FILES, FALSE));
  // The expected folder depends on the account: root gets the system-wide one, others get one
  // under their home.
  EXPECT_EQ(folder, ::geteuid() == 0 ? L"/opt" : L"/home/tester/.local/opt");
  setenv("QUIL_PROGRAM_FILES", "/srv/programs/", 1);
  EXPECT_TRUE(SHGetSpecialFolderPath(&folder, CSIDL_PROGRAM_FILES, FALSE));
  EXPECT_EQ(folder, L"/srv/programs");
  unsetenv("QUIL_PROGRAM_FILES");
  EXPECT_TRUE(SHGetSpecialFolderPath(&folder, CSIDL_PROFILE, FALSE));
  EXPECT_EQ(folder, L"/home/tester");
  // An unknown folder number is reported as a failure.
  EXPECT_FALSE(SHGetSpecialFolderPath(&folder, 0x7777, FALSE));

  TempFolder temp;
  setenv("XDG_DATA_HOME", (temp / "a/b").c_str(), 1);
  unsetenv("QUIL_APPDATA");
  // The create flag is combined with the folder number in one argument. Neither a nor a/b exists
  // yet, so both levels have to be made.
  EXPECT_EQ(SHGetFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE, &folder), S_OK);
  EXPECT_TRUE(PathIsDirectory(temp.wide("a/b")));
}

// The pictures folder as the desktop names it; without a name, ~/Pictures when it is there,
// else the home folder.
TEST(KnownFolders, PicturesFolderIsTheDesktopsOne) {
  TempFolder temp;
  setenv("HOME", temp.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
  std::filesystem::create_directories(temp / "config");
  // The rows cover $HOME, a trailing slash that is dropped, escaped quotes, and a relative path,
  // which is ignored. Pictures does not exist yet, so the last two rows end at the home folder.
  const struct {
    const char* line;
    std::string folder;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"", temp / "Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/photos/\"", "/srv/photos"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"", temp / "My \"Pics\""},
      {"XDG_PICTURES_DIR=\"relative\"", temp.path()},
      {"# no entry", temp.path()},
  };
  std::wstring folder;
  for (const auto& row : cases) {
    // Each round replaces the file, and the temporary stream closes it before the lookup. The
    // desktop entry in front makes sure that other keys are skipped.
    std::ofstream(temp / "config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << row.line << "\n";
    EXPECT_EQ(SHGetFolderPath(CSIDL_MYPICTURES, &folder), S_OK);
    EXPECT_EQ(folder, Utf8ToWide(row.folder)) << row.line;
  }
  // The configuration still holds the row without an entry, so creating the folder is all that
  // changes the answer.
  std::filesystem::create_directories(temp / "Pictures");
  EXPECT_EQ(SHGetFolderPath(CSIDL_MYPICTURES, &folder), S_OK);
  EXPECT_EQ(folder, temp.wide("Pictures"));
  // The variable would otherwise keep pointing into the temporary folder after its removal.
  unsetenv("XDG_CONFIG_HOME");
}

TEST(KnownFolders, ExpandEnvironmentStrings) {
  setenv("HOME", "/home/tester", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  setenv("QUIL_APPDATA", "/run/appdata", 1);
  setenv("QUIL_SAMPLE", "v", 1);
  unsetenv("QUIL_UNSET_SAMPLE");
  // With QUIL_APPDATA at /run/appdata, %APPDATA% followed by Dunmerra in either case becomes that
  // whole folder, while followed by another name it becomes its parent, /run. Backslashes stay as
  // written. Unset names and unpaired percent signs are copied unchanged.
  const struct {
    const wchar_t* text;
    const wchar_t* expanded;
  } cases[] = {
      {L"%APPDATA%\\Dunmerra\\", L"/run/appdata\\"},
      {L"%appdata%/dunmerra/temp", L"/run/appdata/temp"},
      {L"%APPDATA%\\Other", L"/run\\Other"},
      {L"%temp%\\", L"/var/tmp\\"},
      {L"%USERPROFILE%\\.android\\adb_usb.ini", L"/home/tester\\.android\\adb_usb.ini"},
      {L"%QUIL_SAMPLE%-%QUIL_UNSET_SAMPLE%-%", L"v-%QUIL_UNSET_SAMPLE%-%"},
      {L"100%", L"100%"},
      {L"%%", L"%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentStrings(c.text), c.expanded) << c.text;
}

TEST(FileUtil, ExistsAndCreate) {
  TempFolder temp;
  EXPECT_TRUE(PathIsDirectory(Utf8ToWide(temp.path())));
  EXPECT_FALSE(PathFileExists(temp.wide("sub")));
  EXPECT_TRUE(CreateDirectory(temp.wide("sub")));
  // Creating a folder that already exists counts as failure, and so does one whose parent is
  // missing, as only the last level is made.
  EXPECT_FALSE(CreateDirectory(temp.wide("sub")));
  EXPECT_FALSE(CreateDirectory(temp.wide("missing/sub")));
  EXPECT_TRUE(PathFileExists(temp.wide("sub")));
  EXPECT_TRUE(PathIsDirectory(temp.wide("sub")));
  EXPECT_TRUE(PathFileExists(GetModuleFileName()));
  // The running program is a file: it exists but is no folder.
  EXPECT_FALSE(PathIsDirectory(GetModuleFileName()));
  EXPECT_FALSE(PathFileExists(L""));
}
