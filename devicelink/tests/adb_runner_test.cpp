// Tests of the adb runner against Debian's adb and the simulated phone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "platform/base/code_page.h"
#include "platform/net/socket.h"
#include "platform/tests/support/peer_process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/thread/thread.h"

namespace {

class AdbRunnerTest : public testing::Test {
 protected:
  void TearDown() override { SetAdbDevicePresenceProbe(nullptr); }

  static AdbExecutorOptions StandIn() {
    AdbExecutorOptions options;
    options.program = plat::Utf8ToWide(QUIL_TEST_BIN_DIR "/adb_stand_in");
    options.idle_limit_ms = 300;
    return options;
  }

  ScopedUserFolders folder_;
};

int NoDevice() { return 0; }

TEST_F(AdbRunnerTest, RunsStandInsAsTheRunnerPromises) {
  // Whether a command ends inside the first wait is decided by the wait, never by the machine's
  // speed: a quick command gets a first wait a loaded machine cannot outlast, a slow one a
  // first wait far shorter than its run. The time bounds only show what did not happen (a
  // whole first wait, a minute-long hang, a grandchild's 30 s).
  const struct {
    const wchar_t* command;
    plat::DWORD first_wait_ms;
    plat::DWORD timeout_ms;
    bool result;
    const wchar_t* contains;
    const wchar_t* absent;
    plat::DWORD at_most_ms;
  } cases[] = {
      // Ends inside the first wait: its text, no exit-code text, without sitting the wait out.
      {L" fast", 60000, 60000, true, L"quick output\n", L"dwExitcode", 30000},
      // Ends later: everything it printed, then its exit code.
      {L" slow 1800 3", 300, 60000, true, L"slow start\nslow end\n {dwExitcode: 3}", nullptr, 60000},
      // Past its limit: ended, with the time-out text after what it printed.
      {L" hang", 300, 8000, false, L"hanging\nAdb process timeout:{ hang}", L"dwExitcode", 40000},
      // A grandchild holding the pipe does not keep the run waiting past the idle limit.
      {L" grandchild", 300, 60000, true, L"parent done\n", L"timeout", 25000},
      {L" text all fine but permission denied here", 60000, 60000, false, L"permission denied", nullptr, 60000},
      {L" text error: device 'X1' not found", 60000, 60000, false, L"not found", nullptr, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.command));
    AdbExecutorOptions options = StandIn();
    options.first_wait_ms = c.first_wait_ms;
    CAdbExecutor executor(L"", options);
    std::wstring output;
    const plat::UINT64 start = plat::GetTickCount64();
    EXPECT_EQ(executor.RunAdbCommand(c.command, c.timeout_ms, output), c.result);
    EXPECT_LT(plat::GetTickCount64() - start, c.at_most_ms);
    EXPECT_NE(output.find(c.contains), std::wstring::npos) << plat::WideToUtf8(output);
    if (c.absent) {
      EXPECT_EQ(output.find(c.absent), std::wstring::npos) << plat::WideToUtf8(output);
    }
  }
}

TEST_F(AdbRunnerTest, KeepsEveryBurstWithTheDeviceFlagClear) {
  SetAdbDevicePresenceProbe(&NoDevice);
  CAdbExecutor executor(L"", StandIn());
  std::wstring output;
  EXPECT_TRUE(executor.RunAdbCommand(L" bursts", 5000, output));
  EXPECT_EQ(output, L"first\nsecond\n {dwExitcode: 0}");
}

TEST_F(AdbRunnerTest, KeepsTheHeadOfLargeOutputAndSaysWhatItDropped) {
  const struct {
    size_t printed;
    const wchar_t* after_head;
  } cases[] = {
      {kAdbOutputKeptMax, L""},
      {kAdbOutputKeptMax + 1, L"\n[adb output cut: 1 bytes dropped]"},
      {kAdbOutputKeptMax * 3, L"\n[adb output cut: 2097152 bytes dropped]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    CAdbExecutor executor(L"", StandIn());
    std::wstring output;
    EXPECT_TRUE(executor.RunAdbCommand(L" big " + std::to_wstring(c.printed), 20000, output));
    // The head whole, the note of what was dropped, then the exit code's note when the program
    // ran past the first wait (whether it did depends on the machine's load).
    ASSERT_GE(output.size(), kAdbOutputKeptMax);
    EXPECT_EQ(output.find_first_not_of(L'x'),
              output.size() > kAdbOutputKeptMax ? kAdbOutputKeptMax : std::wstring::npos);
    const std::wstring rest = output.substr(kAdbOutputKeptMax);
    EXPECT_TRUE(rest == c.after_head || rest == c.after_head + std::wstring(L" {dwExitcode: 0}"))
        << plat::WideToUtf8(rest);
  }
}

TEST_F(AdbRunnerTest, AProgramThatNeverStopsPrintingIsEndedAtItsLimitWithABoundedHead) {
  // A phone flooding its answer, as adb itself (yes prints its arguments without end), and a
  // child that floods on after adb ended, holding the pipe. Either way the run keeps a bounded
  // head, drains the rest and returns at its limit (the bound only shows it did not run on).
  constexpr plat::DWORD kLimitMs = 2000;
  const struct {
    const wchar_t* program;
    const wchar_t* command;
    const wchar_t* head;
    bool ended_at_limit;  // adb itself was ended: the run failed with the time-out text
  } cases[] = {
      {L"/usr/bin/yes", L" shell getprop ro.product.model", L"shell getprop ro.product.model\n", true},
      {nullptr, L" flood-after-exit", L"flooding\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.command));
    AdbExecutorOptions options = StandIn();
    options.idle_limit_ms = 60000;
    if (c.program) options.program = c.program;
    CAdbExecutor executor(L"", options);
    std::wstring output;
    const plat::UINT64 start = plat::GetTickCount64();
    EXPECT_EQ(executor.RunAdbCommand(c.command, kLimitMs, output), !c.ended_at_limit);
    const plat::UINT64 took = plat::GetTickCount64() - start;
    EXPECT_GE(took, kLimitMs);
    EXPECT_LT(took, kLimitMs + 30000);
    EXPECT_LE(output.size(), kAdbOutputKeptMax + 200);
    EXPECT_EQ(output.rfind(c.head, 0), 0u) << plat::WideToUtf8(output.substr(0, 80));
    const size_t cut = output.find(L"\n[adb output cut: ");
    ASSERT_NE(cut, std::wstring::npos);
    EXPECT_LE(cut, kAdbOutputKeptMax);
    EXPECT_EQ(output.find(L"Adb process timeout") != std::wstring::npos, c.ended_at_limit)
        << plat::WideToUtf8(output.substr(cut));
  }
}

TEST_F(AdbRunnerTest, MissingProgramRunsNothing) {
  AdbExecutorOptions options = StandIn();
  options.program = folder_.wide("adb/kvadb");
  CAdbExecutor executor(L"", options);
  std::wstring output = L"old";
  EXPECT_FALSE(executor.RunAdbCommand(L" fast", 5000, output));
  EXPECT_EQ(output, kAdbTextProgramMissing);
  EXPECT_EQ(output.size(), 40u);
  EXPECT_EQ(executor.StartProxy(), kAdbAgentStartError);
}

TEST_F(AdbRunnerTest, StopEventSetByAnotherProcessEndsTheRun) {
  PeerProcess setter(std::wstring(L"named_object_peer event-set ") + kStopAdbEventName);
  ASSERT_NE(setter.ReadLine(), "<timeout>");
  ASSERT_EQ(setter.ReadLine(), "set");
  CAdbExecutor executor(L"", StandIn());
  std::wstring output;
  const plat::UINT64 start = plat::GetTickCount64();
  EXPECT_FALSE(executor.RunAdbCommand(L" hang", 60000, output));
  // Ended by the event, well before its own time limit (generous for a loaded machine).
  EXPECT_LT(plat::GetTickCount64() - start, 30000u);
  EXPECT_NE(output.find(L"Adb process timeout:{ hang}"), std::wstring::npos);
  // A command that ends by itself inside the first wait is not stopped; the wait is long
  // enough here for a loaded machine to start and end it.
  AdbExecutorOptions patient = StandIn();
  patient.first_wait_ms = 60000;
  CAdbExecutor fast(L"", patient);
  EXPECT_TRUE(fast.RunAdbCommand(L" fast", 60000, output)) << plat::WideToUtf8(output);
}

TEST_F(AdbRunnerTest, InstallWaitingForTheServerEndsThePortOwnerAndTriesAgain) {
  plat::WORD port = 0;
  plat::closesocket(plat::ListenTcp(0, &port));
  setenv("ADB_SERVER_SOCKET", ("tcp:localhost:" + std::to_string(port)).c_str(), 1);
  PeerProcess owner(L"adb_stand_in listen " + std::to_wstring(port));
  ASSERT_EQ(owner.ReadLine(), "listening");
  const std::string apk = folder_ / "app.apk";
  std::ofstream(apk) << "apk";
  CAdbExecutor::SetBootCompletedValue(1);
  CAdbExecutor executor(L"", StandIn());
  std::wstring reason;
  EXPECT_TRUE(executor.InstallApp(plat::Utf8ToWide(apk), reason, L"", 0, L"", 5000));
  EXPECT_NE(owner.Wait(5000), plat::STILL_ACTIVE);  // ended by KillPortOwner
  EXPECT_EQ(CAdbExecutor::FindAdbPortOwnerPid(), 0u);
  unsetenv("ADB_SERVER_SOCKET");
}

TEST_F(AdbRunnerTest, RefusedSerialRunsNothing) {
  for (const wchar_t* serial : {L"A B", L"A\"B", L"A;rm -rf x", L"$(reboot)", L"A\nB", L"A'B", L"`id`"}) {
    CAdbExecutor executor(serial, StandIn());
    std::wstring reason;
    EXPECT_FALSE(executor.SetInstallLocation(1));
    EXPECT_FALSE(executor.UninstallApp(L"com.a.b", reason));
    EXPECT_NE(reason.find(L"refused device serial"), std::wstring::npos);
  }
}

}  // namespace
