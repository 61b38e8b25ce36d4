// Tests of the crash handler starting the task helper with the crash record.
#include "foundation/crash/crash_handler.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/support/temp_folder.h"

extern char** environ;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs program with mode and the stand-in's log in its environment; returns its wait status,
// or -1 when it did not end within a minute (it is then killed).
int RunCrashingProgram(const std::string& program, const std::string& mode, const std::string& log,
                       pid_t* pid) {
  // Under AddressSanitizer a double free is reported and then aborts, as glibc's check does.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env_text = {
      "QUIL_STAND_IN_LOG=" + log,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":abort_on_error=1"};
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  }
  for (auto& text : env_text) env.push_back(text.data());
  env.push_back(nullptr);
  std::string arg0 = program;
  std::string arg1 = mode;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  if (posix_spawn(pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 20) {
    int status = 0;
    if (waitpid(*pid, &status, WNOHANG) == *pid) return status;
    usleep(20000);
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  return -1;
}

class CrashHandler : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy_file(QUIL_TEST_BIN_DIR "/crash_probe", folder_ / "QuilmServices");
  }
  void InstallTaskStandIn() {
    std::filesystem::copy_file(QUIL_TEST_BIN_DIR "/task_stand_in", folder_ / "QuilmTask");
  }
  TempFolder folder_;
};

// Each crash starts the task program with the report line, waits for it, then the process
// dies of its signal. A crash inside malloc and a crash while fork's handlers would block
// must not hang; a stack overflow on a second thread still reaches the handler.
TEST_F(CrashHandler, CrashStartsTaskWithReportLineAndWaitsForIt) {
  struct Case {
    const char* mode;
    int signal;
    bool main_thread;
  };
  const Case cases[] = {{"segv", SIGSEGV, true},
                        {"double-free", SIGABRT, true},
                        {"overflow", SIGSEGV, false},
                        {"fork-locked", SIGSEGV, true}};
  InstallTaskStandIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string log = folder_ / (std::string(c.mode) + ".log");
    pid_t pid = 0;
    const int status = RunCrashingProgram(folder_ / "QuilmServices", c.mode, log, &pid);
    ASSERT_NE(status, -1) << "the crashed program did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const auto lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], folder_ / "QuilmTask");
    EXPECT_EQ(lines[1], "QuilmServices");
    EXPECT_EQ(lines[2], std::to_string(pid));
    EXPECT_EQ(lines[3] == std::to_string(pid), c.main_thread) << lines[3];
    EXPECT_NE(std::stoll(lines[4]), 0);
    EXPECT_EQ(lines[5], "done");  // written after the crashed program would have gone on
  }
}

TEST_F(CrashHandler, MissingTaskProgramStillEndsTheProcess) {
  pid_t pid = 0;
  const int status = RunCrashingProgram(folder_ / "QuilmServices", "segv", folder_ / "log", &pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "log"));
}

}  // namespace
