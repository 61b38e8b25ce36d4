// Tests of extracting zip archives.
#include "foundation/utility/unzipper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/tests/support/scoped_user_folders.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace fs = std::filesystem;

namespace {

// Archive entries carry local DOS times; a zone away from UTC shows a missed conversion.
class UnzipTest : public ::testing::Test {
 protected:
  // In POSIX notation the sign is reversed: "CST-8" is eight hours ahead of UTC. The C library
  // takes up the new value at tzset.
  void SetUp() override {
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  // The zone belongs to the whole process, so it is removed again before other tests run.
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }

  // file_clock may count from another epoch than the system clock, so the time is converted first;
  // the result is in Unix seconds.
  std::time_t ModifiedTime(const std::string& path) {
    const auto time = fs::last_write_time(path);
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(time));
  }

  // Builds an archive with python3's zipfile; entries is a python list body of (name, text).
  bool MakeArchiveWithPython(const std::string& archive, const std::string& entries) {
    // `entries` is pasted into the script as Python source, so backslashes in names must be
    // escaped for Python too. The paths stand between single quotes in the script and in the shell
    // command and must not contain one. An empty `entries` gives an archive without entries.
    const std::string script = folders_ / "make_zip.py";
    WriteFileText(script, "import zipfile\nwith zipfile.ZipFile('" + archive +
                              "', 'w') as z:\n  for n, t in [" + entries + "]: z.writestr(n, t)\n");
    return RunShell("python3 '" + script + "'");
  }

  // gtest builds a new fixture for each test, so archives and targets of one test do not meet
  // those of another.
  ScopedUserFolders folders_;
};

}  // namespace

TEST_F(UnzipTest, NestedFoldersAndModificationTimes) {
  const std::string source = folders_ / "source";
  fs::create_directories(source + "/sub/deeper");
  WriteFileText(source + "/a.txt", "first file");
  // The name is not ASCII, to check that entry names survive the conversion to wide text and back
  // to a path.
  WriteFileText(source + "/sub/deeper/驱动.inf", std::string(5000, 'x') + "end");
  // 2021-03-04 05:06:08 in UTC+8.
  ASSERT_TRUE(RunShell("cd '" + source + "' && touch -d '2021-03-04 05:06:08' a.txt sub/deeper/*.inf"
                       " && zip -qr ../nested.zip ."));

  const std::string target = folders_ / "out/driver";
  int count = -1;
  // Neither "out" nor "driver" has been made at this point; extraction must create both levels.
  ASSERT_TRUE(CUtilityFuncs::UnzipFile(folders_.wide("nested.zip"), plat::Utf8ToWide(target), &count));
  EXPECT_EQ(count, 4);  // a.txt, sub/, sub/deeper/, sub/deeper/驱动.inf
  EXPECT_EQ(ReadFileText(target + "/a.txt"), "first file");
  EXPECT_EQ(ReadFileText(target + "/sub/deeper/驱动.inf"), std::string(5000, 'x') + "end");
  // 1614805568 is 21:06:08 UTC on 3 March, the local time less eight hours. Taking the stored
  // local time for UTC would give 28800 more. The seconds are even because DOS times count in
  // steps of two.
  EXPECT_EQ(ModifiedTime(target + "/a.txt"), 1614805568);
  EXPECT_EQ(ModifiedTime(target + "/sub/deeper/驱动.inf"), 1614805568);
}

TEST_F(UnzipTest, FileWithoutFolderEntryAndBackslashNames) {
  const std::string source = folders_ / "source";
  fs::create_directories(source + "/x/y");
  WriteFileText(source + "/x/y/only.exe", "program");
  // -D leaves out folder entries. The archive holds one entry, and x/y has to be created from the
  // file's own name.
  ASSERT_TRUE(RunShell("cd '" + source + "' && zip -qrD ../nodirs.zip x"));
  int count = 0;
  ASSERT_TRUE(CUtilityFuncs::UnzipFile(folders_.wide("nodirs.zip"), folders_.wide("out"), &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ReadFileText(folders_ / "out/x/y/only.exe"), "program");

  // The raw string keeps both backslashes of each pair and Python reduces them to one, so the
  // stored name is win\sub\c.txt.
  ASSERT_TRUE(MakeArchiveWithPython(folders_ / "win.zip", R"(('win\\sub\\c.txt', 'c'))"));
  CUnzipper unzipper;
  // Order matters: Open, then GotoFirstEntry to select an entry, then the calls that read or
  // extract the current one.
  ASSERT_TRUE(unzipper.Open(folders_.wide("win.zip")));
  ASSERT_TRUE(unzipper.GotoFirstEntry());
  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.GetCurrentEntryInfo(&info));
  EXPECT_EQ(info.name, L"win/sub/c.txt");
  EXPECT_FALSE(info.folder);
  EXPECT_EQ(info.uncompressed_size, 1u);
  // Without a folder the entry goes to the archive's path without its extension.
  EXPECT_EQ(unzipper.default_folder(), folders_.wide("win"));
  ASSERT_TRUE(unzipper.ExtractCurrent());
  // The first "win" is the default folder taken from win.zip, the second is part of the entry's
  // name.
  EXPECT_EQ(ReadFileText(folders_ / "win/win/sub/c.txt"), "c");
}

TEST_F(UnzipTest, EmptyMissingAndCorruptArchivesFail) {
  ASSERT_TRUE(MakeArchiveWithPython(folders_ / "empty.zip", ""));
  WriteFileText(folders_ / "text.zip", "this is not an archive");
  // A value no extraction would give: it must still be there after each failure, as the count is
  // written on success only.
  int count = -7;
  for (const char* name : {"empty.zip", "text.zip", "missing.zip"}) {
    EXPECT_FALSE(CUtilityFuncs::UnzipFile(folders_.wide(name), folders_.wide("out"), &count)) << name;
  }
  EXPECT_EQ(count, -7);

  // A stored entry whose bytes were changed fails its CRC check and leaves no file behind.
  WriteFileText(folders_ / "payload.bin", "0123456789ABCDEFGHIJ");
  // -0 stores the payload uncompressed, so its text can be found in the archive and one byte
  // changed ('3' to 'X') with the structure intact. Only the checksum can then notice.
  ASSERT_TRUE(RunShell("cd '" + folders_.path() + "' && zip -q0 stored.zip payload.bin"));
  std::string bytes = ReadFileText(folders_ / "stored.zip");
  const size_t at = bytes.find("0123456789");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = 'X';
  WriteFileText(folders_ / "stored.zip", bytes);
  EXPECT_FALSE(CUtilityFuncs::UnzipFile(folders_.wide("stored.zip"), folders_.wide("bad"), &count));
  EXPECT_FALSE(fs::exists(folders_ / "bad/payload.bin"));
  EXPECT_EQ(count, -7);

  // After a failed Open the other calls must report nothing or failure.
  CUnzipper unzipper;
  EXPECT_FALSE(unzipper.Open(L""));
  EXPECT_EQ(unzipper.GetEntryCount(), 0);
  EXPECT_FALSE(unzipper.GotoFirstEntry());
  EXPECT_FALSE(unzipper.UnzipTo(folders_.wide("out").c_str()));
}

TEST_F(UnzipTest, EntriesLeavingTheTargetFolderAreRefused) {
  const std::string outside = folders_ / "outside.txt";
  // Four names lead out of the target: a parent step, an absolute path, a parent step behind a
  // folder (sub/../../evil2.txt ends up beside the target) and one with a backslash. An acceptable
  // entry stands before and after them.
  ASSERT_TRUE(MakeArchiveWithPython(folders_ / "evil.zip",
                                    "('good.txt', 'ok'), ('../evil.txt', 'x'), ('" + outside +
                                        "', 'x'), ('sub/../../evil2.txt', 'x'),"
                                        R"( ('..\\evil3.txt', 'x'), ('sub/after.txt', 'ok'))"));
  const std::string target = folders_ / "target";
  int count = -7;
  EXPECT_FALSE(CUtilityFuncs::UnzipFile(folders_.wide("evil.zip"), plat::Utf8ToWide(target), &count));
  // Two files were extracted, yet one refused entry makes the whole call fail and leaves the count
  // alone.
  EXPECT_EQ(count, -7);
  // The walk goes on past refused entries; nothing lands outside the target.
  EXPECT_EQ(ReadFileText(target + "/good.txt"), "ok");
  EXPECT_EQ(ReadFileText(target + "/sub/after.txt"), "ok");
  // evil3 is looked for under two names, since a backslash may be taken as a separator or as a
  // plain character of the file name.
  for (const char* name : {"evil.txt", "evil2.txt", "evil3.txt", "outside.txt", "..\\evil3.txt"}) {
    EXPECT_FALSE(fs::exists(folders_ / name)) << name;
  }
  EXPECT_FALSE(fs::exists(target + "/..\\evil3.txt"));
}

TEST_F(UnzipTest, UnpackedBytesAreCappedPerEntryAndInTotal) {
  ASSERT_TRUE(MakeArchiveWithPython(
      folders_ / "caps.zip",
      "('a.txt', 'a' * 500), ('big.txt', 'b' * 2000), ('c.txt', 'c' * 900), ('d.txt', 'd' * 900),"
      " ('e.txt', 'e' * 900), ('f.txt', 'f')"));
  CUnzipper unzipper;
  // a, c and d add up to 500 + 900 + 900 = 2300. e would bring 3200, over the total, and ends the
  // walk, so f is not reached although its one byte would fit. big.txt must not use up the total:
  // even 1000 bytes counted for it would push d to 3300.
  unzipper.SetLimits({.max_entry_bytes = 1000, .max_total_bytes = 3000});
  ASSERT_TRUE(unzipper.Open(folders_.wide("caps.zip")));
  const std::string target = folders_ / "caps";
  EXPECT_FALSE(unzipper.UnzipTo(plat::Utf8ToWide(target).c_str()));
  // The entry past its cap is refused and the walk goes on; past the total it ends.
  for (const char* name : {"a.txt", "c.txt", "d.txt"}) EXPECT_TRUE(fs::exists(target + "/" + name)) << name;
  for (const char* name : {"big.txt", "e.txt", "f.txt"}) EXPECT_FALSE(fs::exists(target + "/" + name)) << name;

  // With the default caps: an entry of 65 MiB from an archive of some 65 KiB.
  ASSERT_TRUE(RunShell("cd '" + folders_.path() +
                       "' && head -c 68157440 /dev/zero > zero.bin && zip -q9 bomb.zip zero.bin && rm zero.bin"));
  // Confirms the premise: the archive itself is small, so the refusal must come from the unpacked
  // size.
  EXPECT_LT(fs::file_size(folders_ / "bomb.zip"), 200000u);
  EXPECT_FALSE(CUtilityFuncs::UnzipFile(folders_.wide("bomb.zip"), folders_.wide("bomb")));
  EXPECT_FALSE(fs::exists(folders_ / "bomb/zero.bin"));
}

TEST(CreateFolderTree, CreatesMissingLevelsAndRejectsFiles) {
  ScopedUserFolders folders;
  EXPECT_FALSE(CreateFolderTree(L""));
  // Three missing levels and a trailing separator in one call.
  EXPECT_TRUE(CreateFolderTree(folders.wide("a/b/c/")));
  EXPECT_TRUE(fs::is_directory(folders / "a/b/c"));
  EXPECT_TRUE(CreateFolderTree(folders.wide("a/b")));
  WriteFileText(folders / "a/file", "");
  // A file in the way fails both as the last level and in the middle of the path.
  EXPECT_FALSE(CreateFolderTree(folders.wide("a/file")));
  EXPECT_FALSE(CreateFolderTree(folders.wide("a/file/below")));
  EXPECT_EQ(CUtilityFuncs::EnsureFolder(folders.wide("a/file")), 0);
  EXPECT_EQ(CUtilityFuncs::EnsureFolder(folders.wide("a/new")), 1);
}

// A name without a separator is no folder path: true, and nothing is made in the current folder.
TEST(CreateFolderTree, BareNameCreatesNothing) {
  ScopedUserFolders folders;
  const fs::path before = fs::current_path();
  // The current folder is shared by the whole process. It is moved into the private folder so that
  // anything made by mistake lands there, and moved back before that folder's object is destroyed.
  fs::current_path(folders.path());
  EXPECT_EQ(CUtilityFuncs::EnsureFolder(L"bare"), 1);
  EXPECT_TRUE(CreateFolderTree(L"tree"));
  EXPECT_TRUE(CUtilityFuncs::CreateDirectories(L"levels"));
  const bool made = fs::exists(folders / "bare") || fs::exists(folders / "tree") ||
                    fs::exists(folders / "levels");
  fs::current_path(before);
  EXPECT_FALSE(made);
}
