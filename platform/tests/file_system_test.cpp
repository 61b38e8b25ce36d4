// Tests of files and folders by path.
#include "platform/file/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_util.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"

namespace {

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next step looks at it. What the file held before is replaced.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A name from outside may name a file in a folder only when it cannot leave the folder.
TEST(FileUtil, APlainFileNameCannotLeaveItsFolder) {
  // Only the exact names "." and ".." are refused for their dots, so "..a" passes. A backslash
  // counts as a separator like the slash. The name with a NUL is built with its length, 3, since
  // the literal alone would stop after "a".
  const struct {
    std::wstring name;
    bool plain;
  } cases[] = {
      {L"照片.jpg", true}, {L"..a", true}, {L"a b", true},
      {L"", false}, {L".", false}, {L"..", false}, {L"a/b", false}, {L"..\\x", false},
      {L"a\nb", false}, {std::wstring(L"a\0b", 3), false}, {L"a\x7F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::IsPlainFileName(c.name), c.plain) << plat::WideToUtf8(c.name);
}

// The listing: matches of the pattern in byte order, folders marked, no hidden entries, and a
// name that is not UTF-8 listed rather than thrown on.
TEST(FileSystem, FindFilesListsMatchesInOrder) {
  TempFolder folder;
  // Created out of order, so the sorted result below cannot come from the order of creation.
  for (const char* name : {"b.rules", "a.rules", ".hidden.rules", "c.txt", "\xff\xfe.rules"}) {
    Write(folder / name, "x");
  }
  std::filesystem::create_directory(folder / "d.rules");
  std::vector<std::wstring> names;
  std::vector<bool> folders;
  plat::WIN32_FIND_DATA data;
  const plat::HFIND find = plat::FindFirstFile(folder.wide("*.rules"), &data);
  ASSERT_NE(find, plat::INVALID_FIND_HANDLE);
  // FindFirstFile has already filled data with the first match, so the body runs before the first
  // FindNextFile.
  do {
    names.push_back(data.cFileName);
    folders.push_back((data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (plat::FindNextFile(find, &data));
  // FindNextFile returns false for the end of the list as well as for a failure; only the last
  // error tells them apart. It is read before FindClose, which might change it.
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_NO_MORE_FILES));
  EXPECT_TRUE(plat::FindClose(find));
  // The name of bytes FF FE sorts last because the order is that of the bytes on disk. Each of its
  // two bad bytes becomes one U+FFFD.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.rules", L"b.rules", L"d.rules",
                                              L"\uFFFD\uFFFD.rules"}));
  EXPECT_EQ(folders, (std::vector<bool>{false, false, true, false}));

  // A folder without a match and a folder that is missing give different errors.
  EXPECT_EQ(plat::FindFirstFile(folder.wide("*.inf"), &data), plat::INVALID_FIND_HANDLE);
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(plat::FindFirstFile(folder.wide("missing/*.rules"), &data), plat::INVALID_FIND_HANDLE);
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_PATH_NOT_FOUND));
}

TEST(FileSystem, AttributesCopyMoveAndDelete) {
  TempFolder folder;
  Write(folder / "a", "12345");
  plat::WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(plat::GetFileAttributesEx(folder.wide("a"), &data));
  EXPECT_EQ(data.dwFileAttributes, plat::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  // The empty name stands for the temporary folder itself.
  EXPECT_EQ(plat::GetFileAttributes(folder.wide("")), plat::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(plat::GetFileAttributes(folder.wide("none")), plat::INVALID_FILE_ATTRIBUTES);

  // TRUE asks the copy to fail when the target exists: the first call creates b, the second finds
  // it and leaves it alone.
  EXPECT_TRUE(plat::CopyFile(folder.wide("a"), folder.wide("b"), plat::TRUE));
  EXPECT_FALSE(plat::CopyFile(folder.wide("a"), folder.wide("b"), plat::TRUE));
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_FILE_EXISTS));
  Write(folder / "c", "other");
  // Without the replace flag the move is refused and c stays where it was, which the next move
  // depends on.
  EXPECT_FALSE(plat::MoveFileEx(folder.wide("c"), folder.wide("b"), 0));
  EXPECT_TRUE(plat::MoveFileEx(folder.wide("c"), folder.wide("b"), plat::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(folder / "b"), "other");
  EXPECT_TRUE(plat::DeleteFile(folder.wide("b")));
  EXPECT_FALSE(plat::DeleteFile(folder.wide("b")));
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_FILE_NOT_FOUND));
  // The path is joined to the current folder by its text; x/y need not exist.
  EXPECT_EQ(plat::GetFullPathName(L"x/y"), plat::Utf8ToWide(std::filesystem::current_path().string()) + L"/x/y");
}

TEST(FileHandle, AppendTimesAndLocks) {
  TempFolder folder;
  Write(folder / "log", "one");
  plat::HANDLE file =
      plat::CreateFile(folder.wide("log"), plat::GENERIC_WRITE, plat::FILE_SHARE_READ, plat::OPEN_ALWAYS);
  ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS keeps the three bytes already there, and moving to the end returns the new
  // position, 3. The write then adds to "one" instead of overwriting it.
  EXPECT_EQ(plat::SetFilePointer(file, 0, nullptr, plat::FILE_END), 3u);
  plat::DWORD written = 0;
  EXPECT_TRUE(plat::WriteFile(file, "two", 3, &written));
  EXPECT_EQ(written, 3u);
  const plat::FILETIME when = plat::TimeToFileTime(1000000000);
  // Set after the write, because writing would move the modification time to now. The two null
  // arguments leave the other times out.
  EXPECT_TRUE(plat::SetFileTime(file, nullptr, nullptr, &when));
  plat::CloseHandle(file);
  EXPECT_EQ(Read(folder / "log"), "onetwo");
  struct stat info {};
  ASSERT_EQ(stat((folder / "log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);

  // Shared holds coexist; an exclusive one waits for none of them.
  const plat::HANDLE first = plat::CreateFile(folder.wide("lock"), plat::GENERIC_READ, 0, plat::OPEN_ALWAYS);
  // The file is opened a second time because a lock belongs to the open handle: the two can
  // conflict although one process holds both.
  const plat::HANDLE second = plat::CreateFile(folder.wide("lock"), plat::GENERIC_READ, 0, plat::OPEN_ALWAYS);
  EXPECT_TRUE(plat::LockFileEx(first, 0));
  EXPECT_TRUE(plat::LockFileEx(second, plat::LOCKFILE_FAIL_IMMEDIATELY));
  // Refused because first still holds its share. Failing immediately matters here: a waiting call
  // would hang, as the same thread has yet to close first.
  EXPECT_FALSE(plat::LockFileEx(second, plat::LOCKFILE_EXCLUSIVE_LOCK | plat::LOCKFILE_FAIL_IMMEDIATELY));
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_LOCK_VIOLATION));
  plat::CloseHandle(first);
  // Closing first released its hold, so second can turn its own shared lock into an exclusive one.
  EXPECT_TRUE(plat::LockFileEx(second, plat::LOCKFILE_EXCLUSIVE_LOCK | plat::LOCKFILE_FAIL_IMMEDIATELY));
  plat::CloseHandle(second);
  EXPECT_EQ(plat::CreateFile(folder.wide("none/x"), plat::GENERIC_READ, 0, plat::OPEN_EXISTING),
            plat::INVALID_HANDLE_VALUE);
}

// Reading a file handle: pieces at the file position, the end as success with nothing read
// (unlike a pipe's end), and the size; a handle opened only for writing cannot be read.
TEST(FileHandle, ReadsToTheEndAndTellsTheSize) {
  TempFolder folder;
  Write(folder / "data", "abcdefg");
  const plat::HANDLE file = plat::CreateFile(folder.wide("data"), plat::GENERIC_READ, 0, plat::OPEN_EXISTING);
  ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
  // Starts at a value no file has, so the 7 below must come from the call.
  plat::INT64 size = -1;
  EXPECT_TRUE(plat::GetFileSizeEx(file, &size));
  EXPECT_EQ(size, 7);
  std::string text;
  char piece[3];
  plat::DWORD read = 99;
  while (plat::ReadFile(file, piece, sizeof piece, &read) && read > 0) text.append(piece, read);
  // With a piece of 3 bytes the loop reads "abc", "def" and "g", then ends on a successful read of
  // 0 bytes.
  EXPECT_EQ(text, "abcdefg");
  EXPECT_TRUE(plat::ReadFile(file, piece, sizeof piece, &read));
  EXPECT_EQ(read, 0u);
  plat::CloseHandle(file);

  const plat::HANDLE writer = plat::CreateFile(folder.wide("data"), plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
  // The handle is valid but lacks read access, so the read fails, unlike the end of the file,
  // which succeeds with 0 bytes.
  EXPECT_FALSE(plat::ReadFile(writer, piece, sizeof piece, &read));
  EXPECT_NE(plat::GetLastError(), 0u);
  plat::CloseHandle(writer);
  EXPECT_FALSE(plat::ReadFile(nullptr, piece, sizeof piece, &read));
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_INVALID_HANDLE));
  EXPECT_FALSE(plat::GetFileSizeEx(nullptr, &size));
}


// A handle that must not reach another file: links are refused, the handle tells whether its
// name still names it, and it cuts its own file.
TEST(FileHandle, LinksAreRefusedAndTheHandleKnowsWhetherItsNameIsStillItsFile) {
  TempFolder folder;
  Write(folder / "theirs", "their text");
  ASSERT_EQ(symlink((folder / "theirs").c_str(), (folder / "link").c_str()), 0);
  // Every way of opening must refuse the link, including those that would create or empty a file
  // through it.
  for (const plat::DWORD disposition : {plat::CREATE_NEW, plat::CREATE_ALWAYS, plat::OPEN_EXISTING, plat::OPEN_ALWAYS}) {
    EXPECT_EQ(plat::CreateFile(folder.wide("link"), plat::GENERIC_WRITE, 0, disposition,
                               plat::FILE_FLAG_OPEN_REPARSE_POINT),
              plat::INVALID_HANDLE_VALUE)
        << disposition;
  }
  // CREATE_NEW needs no flag for this: the link itself already takes the name.
  EXPECT_EQ(plat::CreateFile(folder.wide("link"), plat::GENERIC_WRITE, 0, plat::CREATE_NEW), plat::INVALID_HANDLE_VALUE);
  EXPECT_EQ(Read(folder / "theirs"), "their text");

  const plat::HANDLE file = plat::CreateFile(folder.wide("mine"), plat::GENERIC_WRITE, 0, plat::CREATE_NEW,
                                             plat::FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
  plat::DWORD written = 0;
  ASSERT_TRUE(plat::WriteFile(file, "abcdef", 6, &written));
  EXPECT_TRUE(plat::IsFileAtPath(file, folder.wide("mine")));
  EXPECT_FALSE(plat::IsFileAtPath(file, folder.wide("theirs")));
  // Cut at the position: what lies after it goes.
  EXPECT_EQ(plat::SetFilePointer(file, 2, nullptr, plat::FILE_BEGIN), 2u);
  EXPECT_TRUE(plat::SetEndOfFile(file));
  EXPECT_EQ(Read(folder / "mine"), "ab");

  // Another file put in its place, or a link to it, is not its file.
  ASSERT_EQ(rename((folder / "mine").c_str(), (folder / "moved").c_str()), 0);
  ASSERT_EQ(symlink((folder / "moved").c_str(), (folder / "mine").c_str()), 0);
  // The link leads to the very file the handle has open, yet the answer is no: the name is now a
  // link, and it is not followed.
  EXPECT_FALSE(plat::IsFileAtPath(file, folder.wide("mine")));
  ASSERT_EQ(unlink((folder / "mine").c_str()), 0);
  EXPECT_FALSE(plat::IsFileAtPath(file, folder.wide("mine")));
  Write(folder / "mine", "new");
  EXPECT_FALSE(plat::IsFileAtPath(file, folder.wide("mine")));
  // The handle stays with its file through the rename. As that file still exists under "moved",
  // the new "mine" cannot be taken for it.
  EXPECT_TRUE(plat::IsFileAtPath(file, folder.wide("moved")));
  plat::CloseHandle(file);
}
TEST(Environment, VariablesAndComputerName) {
  setenv("QUIL_TEST_VALUE", "手机", 1);
  std::wstring value;
  // The result counts wide characters, so these two give 2 although they take six bytes in UTF-8.
  EXPECT_EQ(plat::GetEnvironmentVariable(L"QUIL_TEST_VALUE", &value), 2u);
  EXPECT_EQ(value, L"手机");
  unsetenv("QUIL_TEST_VALUE");
  // An unset variable gives 0 and sets the last error.
  EXPECT_EQ(plat::GetEnvironmentVariable(L"QUIL_TEST_VALUE", &value), 0u);
  EXPECT_EQ(plat::GetLastError(), static_cast<plat::DWORD>(plat::ERROR_ENVVAR_NOT_FOUND));
  char host[256] = {};
  // One byte is held back so that the zeroed buffer keeps its terminator even if the host name
  // fills it.
  gethostname(host, sizeof host - 1);
  std::wstring name;
  ASSERT_TRUE(plat::GetComputerName(&name));
  EXPECT_EQ(plat::WideToUtf8(name), host);
}

TEST(Environment, MillisecondsComeFromAVariableOnlyWhenItHoldsAPositiveNumber) {
  // The whole value must be digits: a leading space, a sign or a unit gives the default, 77. The
  // largest value taken is 2147483647; one more falls back to the default instead of being cut to
  // fit.
  const struct {
    const char* value;  // null: unset
    plat::DWORD milliseconds;
  } cases[] = {
      {"250", 250},          {"2147483647", 2147483647}, {nullptr, 77}, {"", 77},
      {"0", 77},             {"-5", 77},                 {"50ms", 77},  {" 50", 77},
      {"2147483648", 77},    {"99999999999999999999", 77}, {"x", 77},
  };
  for (const auto& c : cases) {
    if (c.value) {
      setenv("QUIL_TEST_WAIT_MS", c.value, 1);
    } else {
      unsetenv("QUIL_TEST_WAIT_MS");
    }
    EXPECT_EQ(plat::MillisecondsFromEnvironment(L"QUIL_TEST_WAIT_MS", 77), c.milliseconds)
        << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the last value is removed before other tests
  // run.
  unsetenv("QUIL_TEST_WAIT_MS");
}
