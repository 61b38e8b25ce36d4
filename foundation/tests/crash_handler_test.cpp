#include "foundation/crash/crash_handler.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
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

// Runs program with "segv" and the stand-in's log in its environment; returns its wait status.
int RunCrashingProgram(const std::string& program, const std::string& log, pid_t* pid) {
  std::vector<std::string> env_text = {"QUIL_STAND_IN_LOG=" + log};
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (auto& text : env_text) env.push_back(text.data());
  env.push_back(nullptr);
  std::string arg0 = program;
  std::string arg1 = "segv";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  if (posix_spawn(pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  waitpid(*pid, &status, 0);
  return status;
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

TEST_F(CrashHandler, CrashStartsTaskWithReportLineAndWaitsForIt) {
  InstallTaskStandIn();
  pid_t pid = 0;
  const int status = RunCrashingProgram(folder_ / "QuilmServices", folder_ / "log", &pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const auto lines = ReadLines(folder_ / "log");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], folder_ / "QuilmTask");
  EXPECT_EQ(lines[1], "QuilmServices");
  EXPECT_EQ(lines[2], std::to_string(pid));
  EXPECT_EQ(lines[3], std::to_string(pid));  // the main thread crashed
  EXPECT_NE(std::stoll(lines[4]), 0);
  EXPECT_EQ(lines[5], "done");  // written after the crashed program would have gone on
}

TEST_F(CrashHandler, MissingTaskProgramStillEndsTheProcess) {
  pid_t pid = 0;
  const int status = RunCrashingProgram(folder_ / "QuilmServices", folder_ / "log", &pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "log"));
}

}  // namespace
