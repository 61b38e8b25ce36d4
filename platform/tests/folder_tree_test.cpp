// Tests of folders judged through descriptors: which folders another account could write, and
// that the folder a walk hands out is the one it judged.
#include "platform/file/folder_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/base/code_page.h"
#include "platform/tests/support/temp_folder.h"

using namespace plat;

namespace {

namespace fs = std::filesystem;

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// Every test's temporary folders are private: were they not, every install or download into
// one would be refused.
TEST(FolderTree, TheTestTemporaryFolderIsOpenToNoOtherAccount) {
  TempFolder folder;
  EXPECT_EQ(FolderOpenToOtherAccounts(Utf8ToWide(folder.path())), L"")
      << folder.path() << ": run the tests through ctest, which gives them a private TMPDIR";
}

TEST(FolderTree, FoldersOtherAccountsCouldWriteAreNamed) {
  TempFolder folder;
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;            // (gid_t)-1: unchanged
    uid_t owner;            // (uid_t)-1: unchanged
    bool open;
    bool needs_root;
  };
  const gid_t unchanged_group = static_cast<gid_t>(-1);
  const uid_t unchanged_owner = static_cast<uid_t>(-1);
  const Case cases[] = {
      {"own", 0755, unchanged_group, unchanged_owner, false, false},
      {"group-private", 0775, 0, unchanged_owner, false, true},      // root's own group
      {"group-shared", 0775, 1, unchanged_owner, true, true},        // daemon's group
      {"group-shared-setgid", 02775, 1, unchanged_owner, true, true},
      {"everyone", 0777, unchanged_group, unchanged_owner, true, false},
      {"sticky", 01777, unchanged_group, unchanged_owner, true, false},
      {"others", 0755, unchanged_group, 65534, true, true},
  };
  for (const Case& row : cases) {
    if (row.needs_root && !root) continue;
    const std::string shared = folder / row.name;
    ASSERT_TRUE(fs::create_directory(shared));
    ASSERT_EQ(chown(shared.c_str(), row.owner, row.group), 0) << row.name;
    ASSERT_EQ(chmod(shared.c_str(), row.mode), 0) << row.name;
    const std::wstring expected = row.open ? Utf8ToWide(shared) : L"";
    // The folder itself, one below it that exists and one still to be made.
    fs::create_directories(shared + "/below");
    for (const std::string& path : {shared, shared + "/below", shared + "/below/missing/deeper"}) {
      EXPECT_EQ(FolderOpenToOtherAccounts(Utf8ToWide(path)), expected) << path;
      const FolderWalk walk = WalkToFolder(Utf8ToWide(path + "/made"), true);
      EXPECT_EQ(walk.open_to_others, expected) << path;
      EXPECT_EQ(walk.folder.IsOpen(), !row.open) << path;
      EXPECT_EQ(fs::exists(path + "/made"), !row.open) << path << ": nothing is made in an open folder";
    }
  }
  if (!root) std::cout << "the group and owner rows need root\n";
}

// A walk makes what is missing, names the topmost folder it made, resolves links (judging the
// folders they lead to) and hands out the folder it judged.
TEST(FolderTree, AWalkMakesJudgesAndHoldsTheFolder) {
  TempFolder folder;
  FolderWalk walk = WalkToFolder(Utf8ToWide(folder / "a/b/c"), true);
  ASSERT_TRUE(walk.folder.IsOpen());
  EXPECT_EQ(walk.made, Utf8ToWide(folder / "a"));
  EXPECT_EQ(walk.folder.Name(), Utf8ToWide(folder / "a/b/c"));
  EXPECT_EQ(WalkToFolder(Utf8ToWide(folder / "a/b/c"), true).made, L"");
  EXPECT_FALSE(WalkToFolder(Utf8ToWide(folder / "a/x"), false).folder.IsOpen()) << "missing, not made";
  EXPECT_FALSE(fs::exists(folder / "a/x"));

  // Links are followed by reading them: to a folder of one's own is fine, to an open one is not.
  fs::create_directory_symlink(folder / "a/b", folder / "link");
  fs::create_directories(folder / "open");
  chmod((folder / "open").c_str(), 0777);
  fs::create_directory_symlink("../open", folder / "a/relative");
  EXPECT_EQ(WalkToFolder(Utf8ToWide(folder / "link/c"), false).folder.Name(), Utf8ToWide(folder / "a/b/c"));
  EXPECT_EQ(FolderOpenToOtherAccounts(Utf8ToWide(folder / "a/relative/x")), Utf8ToWide(folder / "open"));
  std::ofstream(folder / "file") << "x";
  EXPECT_FALSE(WalkToFolder(Utf8ToWide(folder / "file"), true).folder.IsOpen());
  EXPECT_EQ(FolderOpenToOtherAccounts(L"relative/path"), L"relative/path");

  // What goes through the held folder lands in the folder that was judged, even once its name
  // leads somewhere else.
  fs::rename(folder / "a/b/c", folder / "a/b/moved");
  fs::create_directory(folder / "decoy");
  fs::create_directory_symlink(folder / "decoy", folder / "a/b/c");
  std::ofstream(WideToUtf8(walk.folder.Path()) + "/written") << "x";
  EXPECT_TRUE(fs::exists(folder / "a/b/moved/written"));
  EXPECT_TRUE(fs::is_empty(folder / "decoy"));
}

// A folder put where the walk makes one, between its making and its use, is judged as what it
// is: a link to a folder everyone may write is never handed out.
TEST(FolderTree, AFolderSwappedInDuringTheWalkIsJudgedAsWhatItIs) {
  TempFolder folder;
  const std::string decoy = folder / "decoy";
  fs::create_directory(decoy);
  chmod(decoy.c_str(), 0777);
  const std::string target = folder / "new";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (int round = 0; !done; ++round) {
      std::error_code error;
      fs::rename(target, folder / ("moved-" + std::to_string(round)), error);
      fs::create_directory_symlink(decoy, target, error);
    }
  });
  int handed_out = 0;
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    const FolderWalk walk = WalkToFolder(Utf8ToWide(target), true);
    if (walk.folder.IsOpen()) {
      ++handed_out;
      EXPECT_NE(InodeOf(WideToUtf8(walk.folder.Path())), InodeOf(decoy));
    } else if (!walk.open_to_others.empty()) {
      ++refused;
      EXPECT_EQ(walk.open_to_others, Utf8ToWide(decoy));
    }
  }
  done = true;
  swapper.join();
  std::cout << handed_out << " walks got their own folder, " << refused << " met the decoy\n";
}
