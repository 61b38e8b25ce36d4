// Tests of starting programs and the task helper.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "foundation/base/task_words.h"
#include "foundation/utility/run_task_word.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"

namespace fs = std::filesystem;

namespace {

// Starts a copy of sleep under the given program name; the caller ends it.
plat::PROCESS_INFORMATION StartNamedSleeper(const ScopedUserFolders& folders, const std::string& name) {
  const std::string program = folders / name;
  fs::copy_file("/bin/sleep", program);
  plat::PROCESS_INFORMATION info;
  const std::wstring command = plat::Utf8ToWide("\"" + program + "\" 30");
  EXPECT_TRUE(plat::CreateProcess(nullptr, command.c_str(), plat::FALSE, 0, nullptr, &info));
  return info;
}

void Stop(plat::PROCESS_INFORMATION& info) {
  plat::TerminateProcess(info.hProcess, 1);
  plat::WaitForSingleObject(info.hProcess, 5000);
  plat::CloseHandle(info.hProcess);
  plat::CloseHandle(info.hThread);
}

}  // namespace

TEST(UtilityProcesses, CountsGuiProcessesAndFindsAdb) {
  ScopedUserFolders folders;
  // Other tests may run these programs at the same time: only lower bounds hold.
  plat::PROCESS_INFORMATION gui = StartNamedSleeper(folders, "Quillmate");
  plat::PROCESS_INFORMATION adb = StartNamedSleeper(folders, "kvadb");
  int count = -1;
  EXPECT_TRUE(CUtilityFuncs::CountGuiProcesses(&count));
  EXPECT_GE(count, 1);
  const plat::DWORD adb_id = CUtilityFuncs::FindAdbProcessId();
  EXPECT_NE(adb_id, 0u);
  EXPECT_NE(adb_id, plat::GetCurrentProcessId());
  Stop(gui);
  Stop(adb);
}

// Only this user's GUI programs count: another account's, though of the same name, does not. The
// count runs in a process namespace of its own, so the GUIs of tests running meanwhile are not in
// it.
TEST(UtilityProcesses, TheGuiOfAnotherAccountIsNotCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  // A folder the other account may enter, holding sleep under the GUI's name.
  char folder[] = "/tmp/quil-gui-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string program = std::string(folder) + "/Quillmate";
  fs::copy_file("/bin/sleep", program);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const std::string command = "unshare --pid --fork --mount-proc sh -c '\"$1\" 60 & setpriv --reuid=65534 "
                              "--regid=65534 --clear-groups \"$1\" 60 & exec \"$2\" 2' sh '" +
                              program + "' '" QUIL_TEST_BIN_DIR "/gui_count' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  fs::remove_all(folder);
  if (output.rfind("unshare:", 0) == 0) GTEST_SKIP() << output;
  // Both programs run; the one of this user counts.
  EXPECT_EQ(output, "2 1\n");
}

TEST(UtilityProcesses, RunUpdateStartsTheProgramWithItsParameters) {
  ScopedUserFolders folders;
  const std::string script = folders / "updater";
  const std::string out = folders / "ran.txt";
  WriteFileText(script, "#!/bin/sh\necho \"$1|$2\" > '" + out + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  CUtilityFuncs::RunUpdate(plat::Utf8ToWide(script), L"/S \"two words\"");
  EXPECT_TRUE(WaitUntil([&] { return !ReadFileText(out).empty(); }));
  EXPECT_EQ(ReadFileText(out), "/S|two words\n");
  // A missing program is only logged.
  CUtilityFuncs::RunUpdate(folders.wide("missing"));
}

// The stand-in logs its path and word, then "done" after a pause.
TEST(UtilityProcesses, TaskWordRunsTheHelperOfTheFolderWaitedForOrNot) {
  ScopedUserFolders folders;
  const std::string program = folders / "pro gram";
  fs::create_directories(program);
  fs::copy_file(QUIL_TEST_BIN_DIR "/task_stand_in", program + "/QuilmTask");
  const std::string log = folders / "stand_in.log";
  folders.Set("QUIL_STAND_IN_LOG", log);
  const std::string started = program + "/QuilmTask\n" + plat::WideToUtf8(kWordRelatedApk) + "\n";

  // Waited for: done when it returns.
  EXPECT_TRUE(RunTaskWord(kWordRelatedApk, kTaskWordWaitMs, plat::Utf8ToWide(program)));
  EXPECT_EQ(ReadFileText(log), started + "done\n");

  // Not waited for (a GUI thread): it returns at once and the helper still runs to its end.
  fs::remove(log);
  EXPECT_TRUE(RunTaskWord(kWordRelatedApk, 0, plat::Utf8ToWide(program)));
  EXPECT_TRUE(WaitUntil([&] { return ReadFileText(log) == started + "done\n"; })) << ReadFileText(log);

  // Past its wait: ended, never done.
  fs::remove(log);
  EXPECT_FALSE(RunTaskWord(kWordRelatedApk, 1, plat::Utf8ToWide(program)));
  EXPECT_EQ(ReadFileText(log).find("done"), std::string::npos);

  EXPECT_FALSE(RunTaskWord(kWordRelatedApk, kTaskWordWaitMs, folders.wide("missing")));
}
