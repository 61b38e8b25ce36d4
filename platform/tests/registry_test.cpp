// Tests of the file-backed registry.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/support/scoped_user_folders.h"

using namespace plat;

namespace {

// Drives the registry calls against storage in folders that belong to the fixture, which gtest
// builds anew for each test. The helpers carry strings in and out with sizes in bytes, terminator
// included, and hand out key handles that the test itself must close. Most checks write through
// one handle and read through another, or through another root, so they see what was stored and
// not what a handle remembers. Later cases feed in a damaged file and let two processes write at
// once.
class Registry : public testing::Test {
 protected:
  // The size counts the terminator: "default" has 7 characters and goes in as 8 * sizeof(wchar_t),
  // 32 bytes on Linux. GetString relies on that extra character.
  static LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  // A failure comes back as the error code in angle brackets, so a comparison with the expected
  // text fails and shows the code.
  static std::wstring GetString(HKEY key, const wchar_t* name, LONG* error = nullptr) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    // A start value that is not REG_SZ makes the type check below fail if the call leaves the type
    // unset.
    DWORD type = 99;
    const LONG result = RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (error) *error = result;
    if (result != ERROR_SUCCESS) return L"<" + std::to_wstring(result) + L">";
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size % sizeof(wchar_t), 0u);
    // Drops the stored terminator: 32 bytes are 8 characters, less one gives 7. The data must
    // therefore hold at least the terminator.
    return std::wstring(buffer, size / sizeof(wchar_t) - 1);
  }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
  // after a failure the test goes on with whatever handle it got.
  static HKEY Create(HKEY root, const wchar_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, KEY_ALL_ACCESS, &key, disposition), ERROR_SUCCESS);
    return key;
  }

  ScopedUserFolders folders_;
};

}  // namespace

TEST_F(Registry, NamesIgnoreCaseAndValuesComeBackExactly) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // Line breaks, quotes, backslashes and a piece that looks like a key line of the registry file
  // must all survive storage, as must characters outside ASCII.
  const std::wstring tricky = L"line1\nline2\r\t\"quoted\" back\\slash key \"x\" 使用Dunmerra安装 \U0001F600";
  ASSERT_EQ(SetString(key, L"LogOutKey", tricky), ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueEx(key, L"Count", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  // A value without data still exists; below it is told from a missing one by ERROR_SUCCESS with
  // size 0.
  ASSERT_EQ(RegSetValueEx(key, L"QuilAPK", REG_NONE, nullptr, 0), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, nullptr, L"default"), ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY again = nullptr;
  // Opened in another case and for reading only, which the refused write further down depends on.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\dunmerra", 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_EQ(GetString(again, L"logoutkey"), tricky);
  EXPECT_EQ(GetString(again, L""), L"default");
  DWORD number = 0, size = sizeof number, type = 0;
  EXPECT_EQ(RegQueryValueEx(again, L"COUNT", &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 1u);
  // Starts at 77 so that the 0 expected below can only have been written by the call.
  size = 77;
  EXPECT_EQ(RegQueryValueEx(again, L"quilapk", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_NONE);
  EXPECT_EQ(size, 0u);

  // Size queries, short buffers, missing things, rights.
  size = 0;
  // With no data buffer the call just reports the bytes needed: "default" plus its terminator, 8
  // characters.
  EXPECT_EQ(RegQueryValueEx(again, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8 * sizeof(wchar_t));
  wchar_t small[3];
  size = sizeof small;
  // Three characters cannot hold eight, so the call fails but still reports the full size to retry
  // with.
  EXPECT_EQ(RegQueryValueEx(again, nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8 * sizeof(wchar_t));
  LONG error = 0;
  GetString(again, L"Missing", &error);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetString(again, L"x", L"y"), ERROR_ACCESS_DENIED);
  // REG_DWORD data is four bytes long, so a length of two is refused.
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, L"d", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 2),
            ERROR_INVALID_PARAMETER);
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Nothing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  // The path was made under the machine root only; the user root must not show it.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Dunmerra", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);

  // The key keeps the spelling it was made with.
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  wchar_t name[64];
  DWORD chars = 64;
  ASSERT_EQ(RegEnumKeyEx(software, 0, name, &chars), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name, chars), L"Dunmerra");
  RegCloseKey(software);
}

// Writes through one name of the classes tree and reads through the other, in both directions.
TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
  HKEY apk = Create(HKEY_CLASSES_ROOT, L".apk");
  ASSERT_EQ(SetString(apk, nullptr, L"QuilAPK"), ERROR_SUCCESS);
  RegCloseKey(apk);
  HKEY command = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\QuilApk\\Shell\\Open\\Command");
  SetString(command, nullptr, L"/opt/Dunmerra/Quillmate %1");
  RegCloseKey(command);

  HKEY seen = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"software\\classes\\.APK", 0, KEY_READ, &seen), ERROR_SUCCESS);
  EXPECT_EQ(GetString(seen, nullptr), L"QuilAPK");
  RegCloseKey(seen);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, L"QuilAPK\\shell\\open\\command", 0, KEY_READ, &seen), ERROR_SUCCESS);
  EXPECT_EQ(GetString(seen, nullptr), L"/opt/Dunmerra/Quillmate %1");
  RegCloseKey(seen);

  std::vector<std::wstring> names;
  wchar_t name[64];
  DWORD chars = 64;
  // The call replaces chars with the name's length, so the capacity is set again each round: after
  // ".apk" it would be 4, too small for "QuilApk".
  for (DWORD i = 0; RegEnumKeyEx(HKEY_CLASSES_ROOT, i, name, &chars) == ERROR_SUCCESS; ++i, chars = 64) {
    names.emplace_back(name, chars);
  }
  // The key keeps the spelling it was created with, though it was also opened as "QuilAPK".
  EXPECT_EQ(names, (std::vector<std::wstring>{L".apk", L"QuilApk"}));
}

TEST_F(Registry, DeletesValuesKeysAndTrees) {
  HKEY exts = Create(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.apk");
  HKEY list = Create(exts, L"OpenWithList");
  SetString(list, L"a", L"Quillmate.exe");
  SetString(list, L"MRUList", L"a");
  SetString(exts, L"Progid", L"QuilAPK");
  // Creates UserChoice on the way to Deep, which gives it the subkey that RegDeleteKey stumbles
  // over below.
  HKEY choice = Create(exts, L"UserChoice\\Deep");

  EXPECT_EQ(RegDeleteValue(exts, L"PROGID"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(exts, L"Progid"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHDeleteValue(exts, L"openwithlist", L"a"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(list, L"MRUList"), L"a");
  // RegDeleteKey refuses a key that has subkeys; SHDeleteKey takes the whole tree.
  EXPECT_EQ(RegDeleteKey(exts, L"UserChoice"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SHDeleteKey(exts, L"userchoice"), ERROR_SUCCESS);
  // A handle left open on a deleted key must report that, and not bring the key back by writing.
  EXPECT_EQ(SetString(choice, L"v", L"w"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteTree(exts, L"UserChoice"), ERROR_FILE_NOT_FOUND);

  // A null subkey empties the key but keeps the key itself, so exts stays usable and the path can
  // still be opened.
  EXPECT_EQ(RegDeleteTree(exts, nullptr), ERROR_SUCCESS);
  wchar_t name[64];
  DWORD chars = 64;
  EXPECT_EQ(RegEnumKeyEx(exts, 0, name, &chars), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValue(exts, 0, name, &chars, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  HKEY still = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.apk",
                         0, KEY_READ, &still), ERROR_SUCCESS);
  for (HKEY key : {exts, list, choice, still}) RegCloseKey(key);
}

TEST_F(Registry, EnumeratesValuesInOrderWithTheirData) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\E");
  SetString(key, L"b", L"2");
  SetString(key, L"a", L"1");
  SetString(key, L"B", L"3");  // replaces "b" in place, keeping its name
  wchar_t name[8];
  DWORD chars = 8;
  wchar_t data[8];
  DWORD size = sizeof data;
  DWORD type = 0;
  ASSERT_EQ(RegEnumValue(key, 0, name, &chars, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name, chars), L"b");
  EXPECT_EQ(std::wstring(data), L"3");
  chars = 1;
  // The capacity includes the terminator, so even the one-letter name "a" needs two characters.
  EXPECT_EQ(RegEnumValue(key, 1, name, &chars, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = 8;
  ASSERT_EQ(RegEnumValue(key, 1, name, &chars, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name, chars), L"a");
  chars = 8;
  // Index 2 is already past the end, which shows that "B" added no third value.
  EXPECT_EQ(RegEnumValue(key, 2, name, &chars, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(Registry, DamagedLinesAreSkipped) {
  // Written before the first registry call of this test. The key line for Good is repeated after
  // the broken one so that "d" belongs to Good and can fail only by its number, which exceeds the
  // 32-bit maximum of 4294967295.
  std::ofstream(folders_.registry() + "/HKLM.txt") << "# registry 1\nkey \"Software\\\\Good\"\nvalue \"a\" sz \"kept\"\n"
                                         "value \"b\" sz \"unterminated\ngarbage line\nkey \"broken\nvalue \"c\" sz \"lost\"\n"
                                         "key \"Software\\\\Good\"\nvalue \"d\" dword 99999999999\n";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, L"a"), L"kept");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, L"b", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(key, L"d", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A write after loading damaged lines must succeed and leave the good value in place.
  EXPECT_EQ(SetString(key, L"e", L"new"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, L"a"), L"kept");
  RegCloseKey(key);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // The children end with _exit, so they neither run the rest of the test program nor destroy
    // the fixture's folders under the parent.
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      HKEY key = nullptr;
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) _exit(1);
      for (int i = 0; i < kValues; ++i) {
        // The prefixes keep the names apart: one child writes Version0 to Version39, the other
        // PCID0 to PCID39, and all 80 must be there afterwards.
        const std::wstring name = (c ? L"PCID" : L"Version") + std::to_wstring(i);
        if (SetString(key, name.c_str(), name) != ERROR_SUCCESS) _exit(2);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have ended before the parent reads. Exit code 1 means the key could not
    // be opened, 2 that a write failed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const wchar_t* prefix : {L"Version", L"PCID"}) {
    for (int i = 0; i < kValues; ++i) {
      const std::wstring name = prefix + std::to_wstring(i);
      EXPECT_EQ(GetString(key, name.c_str()), name);
    }
  }
  RegCloseKey(key);
}
