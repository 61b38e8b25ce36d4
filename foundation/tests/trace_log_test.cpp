// Tests of the trace and its debug switch.
#include "foundation/base/trace_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <Poco/Environment.h>

#include "foundation/tests/support/test_env.h"
#include "platform/tests/support/text_pattern.h"

namespace {

constexpr wchar_t kSwitchOn[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";

}  // namespace

// Each case runs the probe program (under the given file name, so the log file is chosen by
// the program's path) in private folders, with the switch written or not.
TEST(TraceLog, SwitchAndLogFileByProgram) {
  const struct {
    const char* name;
    std::optional<std::wstring> switch_value;
    const char* program;
    const char* log_file;  // null: nothing may be written anywhere
  } cases[] = {
      {"no value", std::nullopt, "trace_probe", nullptr},
      {"empty value", L"", "trace_probe", nullptr},
      {"other text", L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D549}", "trace_probe", nullptr},
      {"lower case", L"{4d1e2f70-8a3b-4c95-b6e2-71f0c3a9d548}", "trace_probe", "sample.log"},
      {"services", kSwitchOn, "QuilmServices", "samples.log"},
      {"test program", L"{4D1E2F70-8a3b-4C95-b6e2-71F0C3A9D548}", "Test", "samplet.log"},
      // Only the program's own file name chooses: folders and longer names do not.
      {"in a folder named Test", kSwitchOn, "Test/trace_probe", "sample.log"},
      {"in a folder named QuilmServices", kSwitchOn, "QuilmServices/Test", "samplet.log"},
      {"name ending in Test", kSwitchOn, "UnitTest", "sample.log"},
  };
  const std::string argument = "100%s %d%% done";
  setenv("QUIL_DEBUG_STDERR", "1", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedUserFolders env;
    if (c.switch_value) SetLogSwitch(*c.switch_value);
    const std::string program = env.path() + "/bin/" + c.program;
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    std::filesystem::copy_file(TestProgramPath("trace_probe"), program);

    const ProgramRun run = RunProgram(program, {argument});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    const std::string temp = env.appdata() + "temp/";
    if (c.log_file == nullptr) {
      EXPECT_EQ(run.error_output, "");
      for (const char* name : {"sample.log", "samples.log", "samplet.log"}) {
        EXPECT_FALSE(FileExists(temp + name)) << name;
      }
      continue;
    }
    EXPECT_NE(run.error_output.find("probe:" + argument + ":42"), std::string::npos);
    const std::string log = ReadFileText(temp + c.log_file);
    const TextPattern line("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} " +
                           TextPattern::Escape(Poco::Environment::nodeName()) + "\\[" +
                           std::to_string(run.pid) + "\\]:FileLogger:E:" +
                           TextPattern::Escape("probe:" + argument + ":42") + "\n");
    EXPECT_TRUE(line.Match(log)) << log;
  }
}

// Threads that keep tracing while another thread ends logging (and starts it again) never
// write through a freed logger (the sanitizer would report it).
TEST(TraceLog, EndOfLoggingIsSafeForRunningThreads) {
  ScopedUserFolders env;
  SetLogSwitch(kSwitchOn);
  InitTraceLog();
  std::atomic<bool> stop{false};
  std::atomic<int> traced{0};
  std::vector<std::thread> tracers;
  for (int i = 0; i < 4; ++i) {
    tracers.emplace_back([&stop, &traced, i] {
      while (!stop.load()) {
        TraceLog("tracer %d", i);
        traced.fetch_add(1);
      }
    });
  }
  // At least one line lands while logging is surely on, however slowly the tracers start.
  while (traced.load() == 0) std::this_thread::yield();
  for (int round = 0; round < 50; ++round) {
    UninitTraceLog();
    InitTraceLog();
  }
  UninitTraceLog();
  stop.store(true);
  for (auto& tracer : tracers) tracer.join();
  EXPECT_NE(ReadFileText(env.appdata() + "temp/sample.log").find("tracer"), std::string::npos);
}
