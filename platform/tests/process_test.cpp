// Tests of starting, waiting for and ending processes.
#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/command_line.h"
#include "platform/process/pipe.h"
#include "platform/process/shell_execute.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"

using namespace plat;

namespace {

// Holds no quotes, so it can be passed as a program name as it is; the command lines given to
// RunCaptured put quotes around it.
const std::wstring kPeer = Utf8ToWide(std::string(QUIL_TEST_BIN_DIR) + "/process_peer");

// The defaults describe a program that never ran. An exit_code of 0 is then no sign of success, so
// started or the output has to be checked as well.
struct Captured {
  BOOL started = FALSE;
  std::string output;
  DWORD wait = WAIT_FAILED;
  DWORD exit_code = 0;
};

// Starts a command line with stdout and stderr on one pipe, reads it to its end the way the
// adb runner does (peek, read, until the pipe breaks), then waits up to wait_ms.
Captured RunCaptured(const std::wstring& command_line, DWORD wait_ms = 10000) {
  Captured run;
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end));
  STARTUPINFO startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION info;
  run.started = CreateProcess(nullptr, command_line.c_str(), TRUE, 0, &startup, &info);
  // Has to happen before the reading starts: while this process keeps its own write end open, the
  // pipe never breaks and the loop below never ends.
  CloseHandle(write_end);
  if (run.started) {
    for (;;) {
      DWORD available = 0;
      // Fails once all write ends are closed and the pipe is empty, which is the normal way out of
      // the loop.
      if (!PeekNamedPipe(read_end, &available)) break;
      if (available == 0) {
        // An empty pipe whose writer is still alive is not the end, so look again after a short
        // pause.
        Sleep(5);
        continue;
      }
      char buffer[4096];
      DWORD read = 0;
      if (!ReadFile(read_end, buffer, sizeof buffer, &read)) break;
      run.output.append(buffer, read);
    }
    // Comes after the reading because a program with more output than the pipe holds blocks until
    // somebody reads. wait_ms limits this wait only, not the time spent in the loop.
    run.wait = WaitForSingleObject(info.hProcess, wait_ms);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &run.exit_code));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  CloseHandle(read_end);
  return run;
}

}  // namespace

// The program name and the arguments follow different rules: a backslash before a quote is plain
// text in the name but can escape the quote in an argument. Two backslashes and a quote give one
// backslash and open a quoted part, so the blank before c is kept; three give one backslash and a
// literal quote.
TEST(CommandLine, SplitsByTheWindowsRules) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> argv;
  } cases[] = {
      {L"", {}},
      {L"   ", {}},
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"  prog \t a  ", {L"prog", L"a"}},
      {L"\"C:\\Program Files\\x.exe\" -s ABC", {L"C:\\Program Files\\x.exe", L"-s", L"ABC"}},
      {L"\"C:\\dir\\\" next", {L"C:\\dir\\", L"next"}},  // backslashes in the program are literal
      {L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {L"p a\\\\b", {L"p", L"a\\\\b"}},                    // backslashes without a quote
      {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},              // 2n backslashes + quote
      {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},                // 2n+1 backslashes + quote
      {L"p \"\"", {L"p", L""}},
      {L"p \"a\"\"b\"", {L"p", L"a\"b"}},                  // "" inside quotes
      {L"p a\"b c\"d e", {L"p", L"ab cd", L"e"}},
      {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineToArgv(c.line), c.argv) << WideToUtf8(c.line);
}

TEST(Process, QuotedArgumentsOutputAndExitCode) {
  // The peer takes its words as commands. After args 4 the next four words are only printed, so
  // the first exit is data and the second one ends the peer with 7.
  const Captured run = RunCaptured(L"\"" + kPeer + L"\" print out err 错误 args 4 \"two words\" a\\\"q \"\" exit exit 7");
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.wait, WAIT_OBJECT_0);
  EXPECT_EQ(run.exit_code, 7u);
  EXPECT_NE(run.output.find("out\n"), std::string::npos);
  // The wide argument arrives in the peer as UTF-8.
  EXPECT_NE(run.output.find("\xE9\x94\x99\xE8\xAF\xAF\n"), std::string::npos);
  // The brackets make the empty argument visible and show that the quoted blank did not split a
  // word.
  EXPECT_NE(run.output.find("[two words]\n[a\"q]\n[]\n[exit]\n"), std::string::npos) << run.output;
}

TEST(Process, OutputLargerThanThePipeIsReadToItsEnd) {
  const Captured run = RunCaptured(L"\"" + kPeer + L"\" flood 300000 print end");
  EXPECT_EQ(run.exit_code, 0u);
  // 300000 bytes of the flood and the four of "end" with its line end. This is far more than a
  // Linux pipe holds by default, so the peer can finish only because the output is read while it
  // runs.
  EXPECT_EQ(run.output.size(), 300004u);
  EXPECT_EQ(run.output.substr(run.output.size() - 4), "end\n");
}

TEST(Process, ProgramNamesMapAndAreFoundInTheProgramFolder) {
  ScopedUserFolders folder;
  // The copy has no .exe ending, while the command line below asks for kvadb.exe.
  std::filesystem::copy_file(WideToUtf8(kPeer), folder / "kvadb");
  folder.Set("QUIL_PROGRAM_DIR", folder.path());
  const Captured run = RunCaptured(L"kvadb.exe args 1 devices");
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.output, "[devices]\n");

  const Captured missing = RunCaptured(L"no-such-program.exe devices");
  EXPECT_FALSE(missing.started);
  // RunCaptured closes both pipe ends after the failed start, so the error is still readable only
  // if closing a handle leaves it alone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Process, ARunawayProgramIsStoppedAtItsTimeOut) {
  PROCESS_INFORMATION info;
  // The program comes from the first argument, so the word peer in the command line only fills the
  // place of the program name.
  ASSERT_TRUE(CreateProcess(kPeer.c_str(), (L"peer sleep 60000"), FALSE, CREATE_NO_WINDOW, nullptr, &info));
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 300), WAIT_TIMEOUT);
  // A wait must not give up early either.
  EXPECT_GE(GetTickCount() - start, 300u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(info.hProcess, 0));
  // The thread handle is signalled by the end of the process as well, so a caller may wait on
  // either.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // The handle from the start reports the code passed to TerminateProcess, here 0, and not the
  // signal that ended the program.
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1));  // already ended
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST(Process, RefusesToTerminateItselfOrNothing) {
  EXPECT_FALSE(TerminateProcess(GetCurrentProcess(), 1));
  // A real handle to this process, got by its id, shows that the refusal does not depend on the
  // special value GetCurrentProcess returns.
  HANDLE self = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_FALSE(TerminateProcess(self, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(self);
  // Id 0 names no single process: on Linux a signal sent to 0 goes to the caller's whole process
  // group.
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
  EXPECT_FALSE(TerminateProcess(nullptr, 1));
}

// A process of another user is refused, though it exists (and root could signal it).
TEST(Process, OpensOnlyProcessesOfThisUser) {
  if (geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  PROCESS_INFORMATION info;
  // setpriv changes the user and then becomes sleep within the same process, so dwProcessId stays
  // right throughout.
  ASSERT_TRUE(CreateProcess(nullptr, L"setpriv --reuid=65534 --regid=65534 --clear-groups sleep 60", FALSE,
                            0, nullptr, &info));
  const std::string status = "/proc/" + std::to_string(info.dwProcessId) + "/status";
  std::string uid_line;
  // The child begins as root, so the test has to wait until the change of user shows: up to 1000
  // looks, 10 ms apart, about ten seconds. The file is opened anew each time to get the current
  // state.
  for (int i = 0; i < 1000 && uid_line.find("65534") == std::string::npos; ++i) {
    if (i > 0) Sleep(10);
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Uid:", 0) == 0) uid_line = line;
    }
  }
  ASSERT_NE(uid_line.find("65534"), std::string::npos) << uid_line;
  SetLastError(0);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, info.dwProcessId), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The handle from the start still works after the change of user; only opening the process by
  // its id is refused.
  EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST(Process, ListsByNameAndEndsAProcessItDidNotStart) {
  TempFolder folder;
  const std::string name = "Peer" + std::to_string(GetCurrentProcessId());  // unique among parallel tests
  std::filesystem::copy_file(WideToUtf8(kPeer), folder / name);
  PROCESS_INFORMATION info;
  ASSERT_TRUE(CreateProcess(nullptr, Utf8ToWide(folder / name + ".exe sleep 60000").c_str(), FALSE, 0,
                            nullptr, &info));
  // The running file has no .exe ending, yet the name with it is found.
  const auto found = FindProcessesByName(Utf8ToWide(name + ".exe"), false);
  EXPECT_EQ(found, std::vector<DWORD>{info.dwProcessId});
  std::wstring lower = Utf8ToWide(name);
  // Only the case of the first letter differs now, so the process is found when case is ignored
  // and missed when it is not.
  lower[0] = L'p';
  EXPECT_EQ(FindProcessesByName(lower, true), found);
  EXPECT_TRUE(FindProcessesByName(lower, false).empty());

  // at() throws on an empty list, which fails the test instead of reading past its end.
  HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, found.at(0));
  std::wstring base_name;
  EXPECT_TRUE(GetModuleBaseName(opened, &base_name));
  EXPECT_EQ(base_name, Utf8ToWide(name));
  EXPECT_TRUE(TerminateProcess(opened, 9));
  EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);  // seen ended while still a zombie
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  // 137 in all. The code is derived from the signal here, unlike a TerminateProcess through the
  // handle of the start, which keeps the code it was given.
  EXPECT_EQ(code, 128u + 9u);  // SIGKILL from a handle it did not start with
  for (HANDLE h : {opened, info.hProcess, info.hThread}) CloseHandle(h);
}

TEST(ShellExecute, RunsProgramsAndHandsEverythingElseToTheDesktop) {
  TempFolder folder;
  // Under this name, in a folder put at the front of PATH, the peer is started in place of the
  // desktop's opener and writes what it was given to the record file.
  std::filesystem::copy_file(WideToUtf8(kPeer), folder / "xdg-open");
  setenv("PATH", (folder.path() + ":" + std::getenv("PATH")).c_str(), 1);
  setenv("QUIL_TEST_RECORD", (folder / "record").c_str(), 1);
  std::ofstream(folder / "报告.txt") << "x";

  SHELLEXECUTEINFO info;
  // Asks for the process handle, which the caller then has to close.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = kPeer.c_str();
  info.lpParameters = L"exit 3";
  ASSERT_TRUE(ShellExecuteEx(&info));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 3u);
  CloseHandle(info.hProcess);

  for (const std::wstring& target : {folder.wide("报告.txt"), Utf8ToWide(folder.path() + "/"),
                                     std::wstring(L"http://127.0.0.1/a b")}) {
    // Clears the parameters and the closed handle of the previous start, so "exit 3" is not passed
    // on with the target.
    info = {};
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"explore";
    info.lpFile = target.c_str();
    ASSERT_TRUE(ShellExecuteEx(&info)) << WideToUtf8(target);
    // Waiting for each opener keeps the lines of the record in the order of the targets.
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
  }
  std::ifstream record(folder / "record");
  std::stringstream lines;
  lines << record.rdbuf();
  // Each target arrives as one argument, with the blank in the address and the slash after the
  // folder unchanged.
  EXPECT_EQ(lines.str(), folder / "报告.txt\n" + folder.path() + "/\nhttp://127.0.0.1/a b\n");

  // ShellExecute reports success with a value above 32, so anything up to 32 means the missing
  // file was not opened.
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(
                ShellExecute(nullptr, L"open", folder.wide("missing.txt").c_str(), nullptr, nullptr, SW_SHOW)),
            32u);
}

TEST(Process, DesktopUserStartDropsRootForTheUserItActsFor) {
  TempFolder folder;
  // The other user must be able to enter the folder to run the copy in it.
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  std::filesystem::copy_file(WideToUtf8(kPeer), folder / "peer");
  // Leaves PKEXEC_UID as the only one of the two variables that names a user to act for.
  unsetenv("SUDO_UID");
  setenv("PKEXEC_UID", "65534", 1);
  const bool root = geteuid() == 0;
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end));
  STARTUPINFO startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  PROCESS_INFORMATION info;
  ASSERT_TRUE(CreateProcessAsDesktopUser(Utf8ToWide(folder / "peer" + " who exit 4").c_str(), &startup, &info));
  // As in RunCaptured, the reads below end only after the last write end is closed. Here they
  // simply block, with no peek first.
  CloseHandle(write_end);
  std::string output;
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &read)) output.append(buffer, read);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 4u);  // the handle follows the program through the wrappers
  // Run as root, the program must get the user and the home folder of 65534 and not those of root.
  // Without root there is nothing to drop, so both stay as they are.
  EXPECT_EQ(output, root ? std::string("65534 /nonexistent\n")
                         : std::to_string(geteuid()) + " " + std::getenv("HOME") + "\n");
  for (HANDLE h : {read_end, info.hProcess, info.hThread}) CloseHandle(h);
  // The startup and process information may both be null.
  EXPECT_FALSE(CreateProcessAsDesktopUser(Utf8ToWide(folder / "missing").c_str(), nullptr, nullptr));
}

namespace {

// Linux lists one entry per thread in this folder. Threads may end during the walk, so errors go
// into a code instead of being thrown, and the count so far is returned.
size_t ThreadCount() {
  std::error_code error;
  size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// The start time of a process (field 22 of its stat line), "" when there is no such process.
// With the pid it names one process: a busy machine may reuse the pid once it is reaped.
// Read with read(2): a process reaped while its file is read makes the read fail (ESRCH),
// which a stream would throw.
std::string StartTime(DWORD pid) {
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[1024];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
    ::close(fd);
    // A failed read may leave part of the line behind; clearing it turns the result into "no such
    // process".
    if (count < 0) text.clear();
  }
  // The program name in field 2 stands in parentheses and may itself contain blanks and
  // parentheses, so fields are counted from the last closing one.
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return "";
  // Skips the parenthesis and the blank after it, so the first word read is field 3.
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  // The body is empty because the condition does the reading: 20 words, of which the last, field
  // 22, stays in field.
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  return field;
}

// True once that process is gone, not even a zombie (60 s at most).
bool Reaped(DWORD pid, const std::string& start_time) {
  for (int waited = 0; waited < 60000; waited += 10) {
    // A zombie keeps its stat line and start time, so it still counts as present. An empty result
    // means the process is gone, and a different time means the pid now names another process.
    if (StartTime(pid) != start_time) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

TEST(Process, ChildrenWhoseHandlesCloseShareOneReaper) {
  std::vector<std::pair<DWORD, std::string>> children;
  const auto start_and_close = [&] {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(CreateProcess(nullptr, (kPeer + L" sleep 60000").c_str(), FALSE, 0, nullptr, &info));
    // The start time is taken while the child is sure to exist, before its handles are closed.
    children.emplace_back(info.dwProcessId, StartTime(info.dwProcessId));
    ASSERT_NE(children.back().second, "");
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  };
  start_and_close();  // the reaper starts with the first such child
  // Counted after the first child, so the reaper's own thread is already included.
  const size_t threads_before = ThreadCount();
  for (int i = 0; i < 12; ++i) start_and_close();
  // A thread per child would add twelve; a little slack for threads the runtime starts or
  // ends on its own under load.
  EXPECT_LE(ThreadCount(), threads_before + 2);
  // All 13 are killed before the first check, so the one reaper has to deal with many ends at
  // about the same time.
  for (const auto& [pid, start_time] : children) ::kill(static_cast<pid_t>(pid), SIGKILL);
  // The dead children stay zombies of this process until it collects them, so one the reaper
  // missed would run into the time limit of Reaped.
  for (const auto& [pid, start_time] : children) EXPECT_TRUE(Reaped(pid, start_time)) << pid;
}
