// The adb commands through Debian's adb client and the simulated phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_install_reasons.h"
#include "devicelink/tests/support/phone_sim.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/net/socket.h"
#include "platform/thread/thread.h"

namespace {

// Runs CAdbExecutor's commands (status, install, uninstall, pull, forward) through the real adb
// client against a simulated phone. A test sets the phone's behaviour by writing files into
// PhoneSim, runs a command, and compares the result with the simulator's log and with the files on
// the phone and on the computer. The parsing of adb's install output is also tested alone, without
// a phone. The boot value is process-wide and decides whether an install first asks and waits, so
// the fixture sets it to 1 before each of its tests, and the boot tests change it themselves.
constexpr char kSerial[] = "SIM0001";

class AdbCommandsTest : public testing::Test {
 protected:
  // With the boot value at 1 an install neither asks the phone about its boot nor waits for it.
  // The ASSERT stops a test whose simulator did not start.
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    CAdbExecutor::SetBootCompletedValue(1);
  }

  // The default cap is INFINITE, which leaves a command's own time limit as it is. Tests that
  // expect a command to hang pass a small cap, so the failure comes soon.
  AdbExecutorOptions Fast(plat::DWORD timeout_cap_ms = plat::INFINITE) {
    AdbExecutorOptions options;
    options.timeout_cap_ms = timeout_cap_ms;
    options.boot_wait_ms = 0;
    return options;
  }

  PhoneSim sim_;
};

TEST_F(AdbCommandsTest, StatusFollowsThePhoneState) {
  const struct {
    const char* connection;  // nullptr: unplugged
    const wchar_t* serial;
    plat::HRESULT result;
    // Rows with three values leave this null, which means no second phone.
    const char* other = nullptr;  // another phone's connection
  } cases[] = {
      {"device", L"SIM0001", plat::S_OK},
      {"unauthorized", L"SIM0001", kAdbDeviceUnauthorized},
      {"offline", L"SIM0001", kAdbDeviceOffline},
      {nullptr, L"SIM0001", plat::E_FAIL},
      // Another phone whose serial merely contains ours is not ours.
      {"device", L"SIM000", plat::E_FAIL},
      // Only our phone's line counts.
      {"device", L"SIM0001", plat::S_OK, "offline"},
      {nullptr, L"SIM0001", plat::E_FAIL, "offline"},
      {"unauthorized", L"SIM0001", kAdbDeviceUnauthorized, "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.connection ? c.connection : "unplugged") + " beside " + (c.other ? c.other : "none"));
    // Phones stay in the simulator from one row to the next, so both are removed before the row
    // adds its own.
    sim_.RemovePhone(kSerial);
    sim_.RemovePhone("OTHER01");
    if (c.connection) sim_.AddPhone(kSerial, c.connection);
    if (c.other) sim_.AddPhone("OTHER01", c.other);
    // The phone is added as SIM0001 in every row that has one, but asked for by the row's serial.
    // That is how SIM000, a mere prefix, is tried against it.
    CAdbExecutor executor(c.serial, Fast());
    std::string raw;
    EXPECT_EQ(executor.GetADBStatus(raw, c.serial, 6000), c.result) << raw;
    // The raw output is handed back on failure too, so a caller can still see adb's list.
    EXPECT_NE(raw.find("List of devices attached"), std::string::npos);
  }
}

TEST_F(AdbCommandsTest, InstallsARealApkAndReadsItsVersion) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.quil.sample", "7", "2.5");
  ASSERT_FALSE(apk.empty());
  // Counts the APKs directly in a folder. With the error_code form a folder that does not exist
  // gives an empty walk, so the count is 0 and nothing is thrown.
  const auto apks_in = [](const std::string& folder) {
    int apks = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      apks += entry.path().extension() == ".apk";
    }
    return apks;
  };
  // While the phone installs, the copy adb sends is in the program's private temporary folder,
  // not beside the person's APK.
  sim_.WritePhoneFile(kSerial, "install_answer_hold", "");
  // InstallApp blocks this thread, so another one has to look and then let the phone answer. It
  // waits for the package to appear on the phone, at most 1200 x 50 ms = 60 s, and removes the
  // hold even if it never does, so the install can end.
  std::thread releaser([&] {
    for (int i = 0; i < 1200 && !sim_.PhoneFileExists(kSerial, "packages/com.quil.sample"); ++i) plat::Sleep(50);
    EXPECT_EQ(apks_in(sim_.folder().path()), 1);
    EXPECT_EQ(apks_in(sim_.folder() / "appdata/temp"), 1);
    std::filesystem::remove(sim_.state() + "/phones/" + kSerial + "/install_answer_hold");
  });
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  std::wstring reason;
  const bool installed =
      executor.InstallApp(plat::Utf8ToWide(apk), reason, L"com.quil.sample", 0, L"", kAdbInstallMs);
  // Joined before the ASSERT: a return with the thread still joinable would end the whole program
  // in std::thread's destructor.
  releaser.join();
  ASSERT_TRUE(installed) << plat::WideToUtf8(reason);
  EXPECT_TRUE(executor.IsPackageInstalled(L"com.quil.sample"));
  int code = 0;
  std::wstring name;
  EXPECT_EQ(executor.GetPackageVersion(L"com.quil.sample", code, name), plat::S_OK);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(name, L"2.5");
  // The copy is gone again; the original stays.
  EXPECT_EQ(apks_in(sim_.folder().path()), 1);
  EXPECT_EQ(apks_in(sim_.folder() / "appdata/temp"), 0);
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "packages/com.quil.sample"), "versionCode=7\nversionName=2.5\nlabel=Label\n");
}

// A phone still booting holds an install back for up to five boot waits: the adb stop event
// ends that wait, and nothing is installed.
TEST_F(AdbCommandsTest, StopEventEndsTheWaitForTheBoot) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.quil.sample", "7", "2.5");
  ASSERT_FALSE(apk.empty());
  sim_.WritePhoneFile(kSerial, "props", "sys.boot_completed=0\n");
  CAdbExecutor::SetBootCompletedValue(0);
  AdbExecutorOptions options = Fast();
  // One wait lasts a minute, so the check for less than 60000 ms below holds only if the event cut
  // the first wait short.
  options.boot_wait_ms = 60000;
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), options);
  // Manual reset and not yet signalled: once set, the event stays set for whoever waits on it,
  // until ResetEvent.
  const plat::HANDLE stop = plat::CreateEvent(nullptr, plat::TRUE, plat::FALSE, kStopAdbEventName);
  ASSERT_NE(stop, nullptr);
  // The delay gives the install time to reach its wait, so the event ends a wait in progress
  // instead of being found set at the start.
  std::thread setter([stop] {
    plat::Sleep(200);
    plat::SetEvent(stop);
  });
  std::wstring reason;
  const plat::UINT64 start = plat::GetTickCount64();
  EXPECT_FALSE(executor.InstallApp(plat::Utf8ToWide(apk), reason, L"com.quil.sample", 0, L"", kAdbInstallMs));
  const plat::UINT64 elapsed = plat::GetTickCount64() - start;
  setter.join();
  EXPECT_LT(elapsed, 60000u);
  // A stopped wait is reported with the same text as a timeout.
  EXPECT_EQ(reason, kAdbTextTimeout);
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "packages/com.quil.sample"));
  // A named event lives as long as any handle to it is open, so it is reset before closing; left
  // set, it could end the waits of later tests in this process.
  plat::ResetEvent(stop);
  plat::CloseHandle(stop);
}

// The first install of a connection comes before any property query: the install asks the
// phone itself whether it has booted, before each wait, and waits only while it has not.
TEST_F(AdbCommandsTest, AnInstallAsksThePhoneWhetherItHasBooted) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.quil.sample", "7", "2.5");
  ASSERT_FALSE(apk.empty());
  // Each row gives the phone's answer, the value known beforehand, the number of queries expected
  // and the value afterwards. A phone that never finishes booting is still installed to after the
  // fifth wait, so the waits delay an install but do not refuse it.
  const struct {
    const char* props;
    int known;  // the process-wide value before the install
    size_t queries;
    int after;
  } cases[] = {
      {"", 0, 1, 1},                        // booted: asked once, no wait
      {"sys.boot_completed=0\n", 0, 5, 0},  // still booting: asked before each of the five waits
      {"sys.boot_completed=0\n", 1, 0, 1},  // a value of 1 already read is not asked again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props) + " known " + std::to_string(c.known));
    sim_.WritePhoneFile(kSerial, "props", c.props);
    CAdbExecutor::SetBootCompletedValue(c.known);
    sim_.ClearLog();
    AdbExecutorOptions options = Fast();
    // Not 0, so that the five waits do take place, but too short to slow the test.
    options.boot_wait_ms = 1;
    CAdbExecutor executor(plat::Utf8ToWide(kSerial), options);
    std::wstring reason;
    EXPECT_TRUE(executor.InstallApp(plat::Utf8ToWide(apk), reason, L"com.quil.sample", 0, L"", kAdbInstallMs))
        << plat::WideToUtf8(reason);
    const std::string log = sim_.Log();
    size_t queries = 0;
    // Counts every query in the log by searching again from one character past the last hit.
    for (size_t at = log.find("getprop sys.boot_completed"); at != std::string::npos;
         at = log.find("getprop sys.boot_completed", at + 1)) {
      ++queries;
    }
    EXPECT_EQ(queries, c.queries) << log;
    EXPECT_EQ(CAdbExecutor::GetBootCompletedValue(), c.after);
  }
}

// adb echoes the APK's path (here under "Success stories/") and pm quotes package names: only
// a line that is exactly "Success" is a success, and the failure code picks the reason.
TEST_F(AdbCommandsTest, InstallFailuresGiveTheirReadableReason) {
  std::filesystem::create_directories(sim_.folder() / "Success stories");
  const std::string apk = BuildTestApk(sim_.folder(), "Success stories/app.apk", "com.quil.sample", "1", "1.0");
  ASSERT_FALSE(apk.empty());
  // The phone's failure text, the result and how the reason must begin. A package that already
  // exists counts as success and leaves the reason as it was. For other failures the code before
  // the colon decides, even when a package name further on contains "Success" or another failure
  // code.
  const struct {
    const char* failure;
    bool result;
    const wchar_t* reason;
  } cases[] = {
      {"INSTALL_FAILED_OLDER_SDK", false, L"系统版本过旧"},
      {"INSTALL_FAILED_OLDER_SDK: Requires newer sdk version; com.Success.game\nSuccess\n.", false, L"系统版本过旧"},
      {"INSTALL_FAILED_OLDER_SDK: package com.INSTALL_FAILED_DEXOPT.x", false, L"系统版本过旧"},
      {"INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES", false, L"证书不一致"},
      {"INSTALL_CANCELED_BY_USER", false, L"您禁止安装未知来源的应用"},
      {"INSTALL_FAILED_ALREADY_EXISTS", true, L"untouched"},
      {"SOMETHING_NEW", false, L"kv_unknown_reason_Performing Push Install"},
      // The phone's text is not adb waiting for a device: the adb port's owner is left alone.
      {"SOMETHING_NEW - waiting for device -\n- waiting for device -", false, L"kv_unknown_reason_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    sim_.WritePhoneFile(kSerial, "install_failure", c.failure);
    CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
    // A known starting text shows whether InstallApp wrote a reason at all.
    std::wstring reason = L"untouched";
    EXPECT_EQ(executor.InstallApp(plat::Utf8ToWide(apk), reason, L"com.quil.sample", 0, L"", kAdbInstallMs), c.result);
    // Compared as a beginning, because an unknown failure carries adb's own output after the
    // prefix. The next check bounds that output, so a long answer cannot make the reason grow
    // without limit.
    EXPECT_EQ(reason.find(c.reason), 0u) << plat::WideToUtf8(reason);
    EXPECT_LE(reason.size(), std::wstring(kAdbUnknownReasonPrefix).size() + kAdbUnknownReasonMax);
  }
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "packages/com.quil.sample"));
  // The last row put adb's waiting text into the phone's answer. A status query that still
  // succeeds shows that the adb server was left running.
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  std::string raw;
  EXPECT_EQ(executor.GetADBStatus(raw, plat::Utf8ToWide(kSerial), 6000), plat::S_OK) << raw;

  // A phone that has left, in today's adb's words.
  sim_.RemovePhone(kSerial);
  std::wstring reason;
  EXPECT_FALSE(executor.InstallApp(plat::Utf8ToWide(apk), reason, L"com.quil.sample", 0, L"", kAdbInstallMs));
  EXPECT_EQ(reason, L"找不到手机");
}

TEST(AdbInstallOutput, OnlyAdbsOwnLinesDecide) {
  // Fixes how a line is read. "Success" may be followed by a carriage return or the exit code
  // text, but "Successful" or a path with Success in it does not count. The waiting text counts
  // only as a line of its own. The failure code is what follows "Failure [" up to a colon or
  // blank, so "[- waiting for device -]" gives just "-", and output without a failure gives an
  // empty code.
  const struct {
    const wchar_t* output;
    bool success_line;
    bool waited;
    const wchar_t* code;
  } cases[] = {
      {L"Performing Push Install\n/x/a.apk: 1 file pushed.\n\tpkg: /data/local/tmp/a.apk\nSuccess\n", true, false,
       L""},
      {L"Success\r\n {dwExitcode: 0}", true, false, L""},
      {L"Success {dwExitcode: 0}", true, false, L""},
      {L"/x/Success/a.apk: 1 file pushed.\nFailure [INSTALL_FAILED_OLDER_SDK: com.Success]", false, false,
       L"INSTALL_FAILED_OLDER_SDK"},
      {L"adb: failed to install /x/a.apk: Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install]", false, false,
       L"INSTALL_FAILED_ALREADY_EXISTS"},
      {L"- waiting for device -\nSuccess\n", true, true, L""},
      {L"\tpkg: /data/local/tmp/a.apk\nFailure [- waiting for device -]\n", false, false, L"-"},
      {L"Successful\nNo Success here\n", false, false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.output));
    EXPECT_EQ(HasSuccessLine(c.output), c.success_line);
    EXPECT_EQ(AdbWaitedForDevice(c.output), c.waited);
    EXPECT_EQ(InstallFailureCode(c.output), c.code);
  }
}

TEST_F(AdbCommandsTest, FullInternalStorageRetriesOnExternalAndSetsTheLocationBack) {
  // The APK is padded with 20000 so that it cannot fit into the 1000 left on internal storage.
  const std::string apk = BuildTestApk(sim_.folder(), "big.apk", "com.quil.big", "3", "3.0", 20000);
  ASSERT_FALSE(apk.empty());
  sim_.WritePhoneFile(kSerial, "storage", "internal_free=1000\n");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  std::wstring reason;
  EXPECT_TRUE(executor.InstallApp(plat::Utf8ToWide(apk), reason, L"com.quil.big", 0, L"", kAdbInstallMs));
  // The install succeeded, yet the reason still tells why the first try failed, so a caller must
  // go by the result and not by an empty reason.
  EXPECT_EQ(reason, L"存储空间不足");
  const std::string log = sim_.Log();
  // Location 2 is external storage and 0 lets the phone choose. The setting belongs to the whole
  // phone, so it must be put back after the retry; the order of the two commands in the log and
  // the value left on the phone prove that it was.
  const size_t to_external = log.find("shell:pm set-install-location 2");
  const size_t back = log.find("shell:pm set-install-location 0");
  ASSERT_NE(to_external, std::string::npos) << log;
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(to_external, back);
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "install_location"), "0\n");
}

// Goes through the three outcomes: removed, not there to begin with, and no answer at all. The
// last must be a failure, since silence does not show that the package is gone.
TEST_F(AdbCommandsTest, UninstallIsSuccessOnlyWhenThePackageIsSeenGone) {
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  std::wstring out;
  sim_.SetPackage(kSerial, "com.a.b", "1", "1.0");
  EXPECT_TRUE(executor.UninstallApp(L"com.a.b", out));
  EXPECT_EQ(out.find(L"Success"), 0u);
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "packages/com.a.b"));
  // Not there at all: the check runs and finds it gone.
  EXPECT_TRUE(executor.UninstallApp(L"com.a.b", out));
  // An offline phone answers neither the uninstall (adb waits for it) nor the check: not a
  // success.
  sim_.SetPackage(kSerial, "com.a.b", "1", "1.0");
  sim_.WritePhoneFile(kSerial, "connection", "offline");
  // adb waits for an offline phone, so a cap of 1.5 s ends each command soon.
  CAdbExecutor impatient(plat::Utf8ToWide(kSerial), Fast(1500));
  EXPECT_FALSE(impatient.UninstallApp(L"com.a.b", out));
  // The text given back for a failure is a single line.
  EXPECT_EQ(out.find(L"\n"), std::wstring::npos);
}

// com.a.b is the beginning of com.a.bc, so a search for the name inside the package list would
// find it wrongly. An empty name matches nothing, although it is part of any text.
TEST_F(AdbCommandsTest, PackageMatchesOnlyAsAWholeName) {
  sim_.SetPackage(kSerial, "com.a.bc", "1", "1.0");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  EXPECT_FALSE(executor.IsPackageInstalled(L"com.a.b"));
  EXPECT_TRUE(executor.IsPackageInstalled(L"com.a.bc"));
  EXPECT_FALSE(executor.IsPackageInstalled(L""));
  int code = 0;
  std::wstring name;
  EXPECT_EQ(executor.GetPackageVersion(L"com.a.b", code, name), plat::E_FAIL);
}

TEST_F(AdbCommandsTest, PullsAFileWhosePathHasBlanksAndQuotes) {
  sim_.WritePhoneFile(kSerial, "fs/sdcard/My \"odd\" 'file' \\ name.xml", "<map>x</map>");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  std::string text;
  // The local name has quotes as well, so both paths must come through the command line unchanged.
  const std::wstring local = sim_.folder().wide("pulled \"copy\".xml");
  ASSERT_TRUE(executor.PullAndReadFile(L"/sdcard/My \"odd\" 'file' \\ name.xml", text, local));
  EXPECT_EQ(text, "<map>x</map>");
  // The pulled file is only a stopover: its content is returned in text and the file is deleted.
  EXPECT_FALSE(std::filesystem::exists(plat::WideToUtf8(local)));
  EXPECT_FALSE(executor.PullAndReadFile(L"/sdcard/missing.xml", text, local));
}

// A pull past its time limit, or of a file larger than a read allows, fails and leaves nothing.
TEST_F(AdbCommandsTest, PullThatStallsOrIsTooLargeLeavesNoFile) {
  // 1048577 bytes, one more than 1 MiB.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/large", std::string((1 << 20) + 1, 'a'));
  const std::wstring local = sim_.folder().wide("pulled");
  std::string text = "kept";
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  EXPECT_FALSE(executor.PullAndReadFile(L"/sdcard/large", text, local));
  EXPECT_FALSE(std::filesystem::exists(plat::WideToUtf8(local)));
  // A failed read leaves the caller's text alone, where an emptied one could pass for an empty
  // file.
  EXPECT_EQ(text, "kept");

  // From here on pulls stall, so only the time limit can end the next one, and its partial file
  // must be gone too.
  sim_.WritePhoneFile(kSerial, "pull_stall", "");
  CAdbExecutor impatient(plat::Utf8ToWide(kSerial), Fast(1500));
  EXPECT_FALSE(impatient.PullAndReadFile(L"/sdcard/large", text, local));
  EXPECT_FALSE(std::filesystem::exists(plat::WideToUtf8(local)));
}

// Follows one executor while the phone goes from no agent to an installed one, then offline and
// back, and then checks forwarding and the install location.
TEST_F(AdbCommandsTest, StartsTheAgentActivityAndForwardsPorts) {
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast());
  // Not installed: am says the activity does not exist.
  EXPECT_EQ(executor.StartProxy(), kAdbAgentStartError);
  sim_.SetPackage(kSerial, "com.daskapp.assistant", "13", "1.13");
  EXPECT_EQ(executor.StartProxy(), plat::S_OK);
  sim_.WritePhoneFile(kSerial, "connection", "offline");
  EXPECT_EQ(executor.StartProxy(), kAdbDeviceOffline);
  // Forwarding needs the phone back online.
  sim_.WritePhoneFile(kSerial, "connection", "device");
  plat::WORD spare = 0;
  // Port 0 lets the system choose a free port. The listener is closed at once, so adb can bind the
  // number it was given.
  plat::closesocket(plat::ListenTcp(0, &spare));
  const std::string spec = "tcp:" + std::to_string(spare);
  EXPECT_TRUE(executor.ForwardTcpPort(spare));
  EXPECT_NE(sim_.Log().find("host:forward:" + spec + ";" + spec), std::string::npos);
  // A local port that something else holds cannot be forwarded.
  plat::WORD taken = 0;
  // This listener stays open during the attempt, so adb cannot bind the port and the forward has
  // to fail.
  const plat::SOCKET holder = plat::ListenTcp(0, &taken);
  EXPECT_FALSE(executor.ForwardTcpPort(taken));
  plat::closesocket(holder);
  // No phone chosen: device commands fail even though one phone is there.
  CAdbExecutor none(kNoDeviceSerial, Fast());
  EXPECT_FALSE(none.ForwardTcpPort(spare));
  EXPECT_FALSE(none.SetInstallLocation(1));
  // 5 is no install location; the command succeeds and the phone ends up with 0.
  EXPECT_TRUE(executor.SetInstallLocation(5));
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "install_location"), "0\n");
}

TEST_F(AdbCommandsTest, RefusesUnsafeSerialsAndPackagesBeforeRunningAnything) {
  sim_.ClearLog();
  // Each string has a blank, a quote, a line break or a character with a meaning to the shell. It
  // is tried first as a package name on a good phone and then as the serial itself.
  for (const wchar_t* bad : {L"A B", L"A\"B", L"x;reboot", L"$(reboot)", L"a\nb", L"`id`", L"a'b", L"a|b"}) {
    SCOPED_TRACE(plat::WideToUtf8(bad));
    CAdbExecutor device(plat::Utf8ToWide(kSerial), Fast());
    std::wstring out;
    int code = 0;
    std::wstring name;
    EXPECT_FALSE(device.IsPackageInstalled(bad));
    EXPECT_FALSE(device.UninstallApp(bad, out));
    EXPECT_NE(out.find(L"refused package name"), std::wstring::npos);
    // A refused name gives E_INVALIDARG, which sets it apart from the E_FAIL of a package that is
    // merely not installed.
    EXPECT_EQ(device.GetPackageVersion(bad, code, name), plat::E_INVALIDARG);

    CAdbExecutor refused(bad, Fast());
    std::string raw;
    EXPECT_FALSE(refused.ForwardTcpPort(12001));
    EXPECT_EQ(refused.StartProxy(), plat::E_FAIL);
    EXPECT_FALSE(refused.IsPackageInstalled(L"com.a.b"));
    EXPECT_EQ(refused.GetADBStatus(raw, bad, 6000), plat::E_FAIL);
  }
  // Only the server's start and the status queries (" devices") reached the simulator.
  const std::string log = sim_.Log();
  EXPECT_EQ(log.find("SIM0001]"), std::string::npos) << log;
  EXPECT_EQ(log.find("reboot"), std::string::npos) << log;
}

TEST_F(AdbCommandsTest, HugeBrokenOrMissingAnswersEndCleanly) {
  // As much as the runner keeps, ending in bytes that are no UTF-8.
  std::string big(kAdbOutputKeptMax - 3, 'a');
  // Fills the output to exactly the amount kept, so nothing is cut off. 0xff and 0xfe never occur
  // in UTF-8, and 0xc3 opens a two-byte letter whose second byte is absent; such bytes must turn
  // into U+FFFD without costing any of the text before them.
  big += "\xff\xfe\xc3";
  sim_.WritePhoneFile(kSerial, "fs/sdcard/big", big);
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Fast(2000));
  std::wstring output;
  EXPECT_TRUE(executor.RunAdbCommand(L" -s SIM0001 shell cat /sdcard/big", 20000, output));
  EXPECT_EQ(std::count(output.begin(), output.end(), L'a'), static_cast<std::ptrdiff_t>(kAdbOutputKeptMax - 3));
  EXPECT_NE(output.find(L"\uFFFD"), std::wstring::npos);

  // From here on shell commands never finish, so each call has to end by its time limit: two calls
  // capped at 2 s within 10 s in all, then one with its own limit of 800 ms.
  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "hang");
  const plat::UINT64 start = plat::GetTickCount64();
  EXPECT_FALSE(executor.IsPackageInstalled(L"com.a.b"));
  int code = 0;
  std::wstring name;
  EXPECT_EQ(executor.GetPackageVersion(L"com.a.b", code, name), plat::E_FAIL);
  EXPECT_LT(plat::GetTickCount64() - start, 10000u);
  EXPECT_FALSE(executor.RunAdbCommand(L" -s SIM0001 shell getprop ro.product.model", 800, output));
  // The runner puts its timeout text into the output, so a caller must look at the result before
  // taking the output for the phone's answer.
  EXPECT_NE(output.find(L"Adb process timeout"), std::wstring::npos);
}

}  // namespace
