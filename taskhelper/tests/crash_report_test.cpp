// A crash of a program linked with the real crash handler, reported by the real QuilmTask:
// the core, the zip, the upload and the statistics key; and requests it must refuse.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/sqlcipher_tool.h"
#include "foundation/tests/support/test_env.h"
#include "foundation/tests/support/test_web_server.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/crash/core_dump.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/text_pattern.h"
#include "tools/storesim/store_sim_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program to its end, at most a minute (then it is killed): its wait status, or -1.
int RunBounded(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> texts = {path};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class CrashReport : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_dir());
    fs::copy_file(TestProgramPath("QuilmTask"), program_dir() + "QuilmTask");
    fs::copy_file(TestProgramPath("kv.db"), program_dir() + "kv.db");
    ASSERT_TRUE(sim_.Running());
    SetEndpoints(sim_.HttpBase());
    SetRoute(true);
  }

  // The crash upload and statistics services the helper is pointed at.
  void SetEndpoints(const std::string& base) {
    std::ofstream(program_dir() + "endpoints.ini")
        << "[Endpoints]\nCrashUpload=" << base << "\nStatisticsConfig=" << base
        << "\nStatistics=" << base << "/tally/\n";
  }

  std::string program_dir() const { return env_.path() + "/program/"; }
  std::string temp_dir() const { return env_.appdata() + "temp/"; }

  // The routing table the helper sees: with or without a default route.
  void SetRoute(bool default_route) {
    const std::string path = env_.path() + "/route";
    std::ofstream(path) << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                        << (default_route ? "eth0\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\n"
                                          : "");
    setenv("QUIL_NET_ROUTE", path.c_str(), 1);
  }

  // Copies the crashing stand-in in as the named program and runs it with args.
  int RunAs(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = program_dir() + name;
    if (!fs::exists(path)) fs::copy_file(TestProgramPath("crash_probe"), path);
    return RunBounded(path, args);
  }

  std::vector<std::string> StoredPingbacks() {
    const std::string out = RunSqlcipher(env_.appdata() + "kv.db", std::string(kSqlcipherKeyPragma) +
                                                                     "SELECT data FROM PingbackInfo;");
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("wendalapp.", 0) == 0) rows.push_back(line);
    }
    return rows;
  }

  // Lines of a storesim record that hold part, after the first `skip` lines of the record.
  std::vector<std::string> RecordLines(const std::string& record, const std::string& part,
                                       size_t skip = 0) {
    std::vector<std::string> found;
    std::istringstream lines(sim_.ReadRecord(record));
    size_t index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
      if (index >= skip && line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  size_t RecordSize(const std::string& record) { return RecordLines(record, "").size(); }

  ScopedUserFolders env_;
  storesim::StoreSimProcess sim_;
};

// A crash of either main program (once on a second thread, beside idle threads and mappings
// of many GiB): the zip's name, its one entry, a bounded core that gdb opens at the crashing
// function, the upload that storesim receives, after which neither dump nor zip is left, and
// the key it counts or, without a route, stored in kv.db. Another name (letter case counts)
// gets no key.
TEST_F(CrashReport, CrashOfAMainProgramIsDumpedZippedUploadedAndCounted) {
  struct Case {
    std::string program;
    const char* mode;
    std::string key;  // empty: none
    bool route;
  };
  const Case cases[] = {{"Quillmate", "segv", "wendalapp.111.12", true},
                        {"QuilmServices", "segv-thread", "wendalapp.111.14", false},
                        {"quillmate", "segv", "", true}};
  CUtilityFuncs::WriteProductRegString(L"Version", L"2.1.41");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    fs::remove_all(temp_dir());
    SetRoute(c.route);
    const size_t earlier_requests = RecordSize("requests.log");
    const size_t earlier_uploads = RecordSize("uploads.log");
    const size_t earlier_statistics = RecordSize("statistics.log");
    // PCID is written by the first report's statistics: the first zip name ends in "[]".
    std::wstring pcid;
    CUtilityFuncs::ReadProductRegValue(L"PCID", &pcid);
    const int status = RunAs(c.program, {c.mode});
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(FilesIn(temp_dir()).empty()) << FilesIn(temp_dir())[0];

    // The request target is the whole URL, the file name as it is; the body the zip's bytes.
    const auto requests = RecordLines("requests.log", "saveDumpFile.htm", earlier_requests);
    ASSERT_EQ(requests.size(), 1u);
    const std::string target = "POST " + sim_.HttpBase() + "/saveDumpFile.htm?filename=";
    ASSERT_EQ(requests[0].rfind(target, 0), 0u) << requests[0];
    const std::string zip = requests[0].substr(target.size());
    const TextPattern stamp(R"([0-9]{4}-[0-9]{2}-[0-9]{2}\[[0-9]{2}-[0-9]{2}-[0-9]{2}\])");
    const std::string tail = "[2.1.41][" + std::string(pcid.begin(), pcid.end()) + "]";
    EXPECT_TRUE(zip.size() > tail.size() && stamp.Match(zip.substr(0, zip.size() - tail.size())) &&
                zip.substr(zip.size() - tail.size()) == tail)
        << zip;
    const auto uploads = RecordLines("uploads.log", "crash ", earlier_uploads);
    ASSERT_EQ(uploads.size(), 1u);
    const std::string saved = uploads[0].substr(uploads[0].find(' ', 6) + 1);
    EXPECT_EQ(ShellOutput("unzip -Z1 '" + saved + "'"), "MonitorCrashReport.dmp\n");
    const std::string core = env_.path() + "/uploaded.dmp";
    ASSERT_TRUE(RunShell("unzip -p '" + saved + "' > '" + core + "'"));
    EXPECT_LT(fs::file_size(core), plat::kCoreDumpMaxMemoryBytes + (1u << 20));
    const std::string backtrace = ShellOutput("gdb -nx -batch -ex bt '" + program_dir() + c.program +
                                              "' '" + core + "' 2>&1");
    EXPECT_NE(backtrace.find("CrashOnPurpose"), std::string::npos) << backtrace;
    EXPECT_NE(backtrace.find("signal SIGSEGV"), std::string::npos) << backtrace;

    const auto stored = StoredPingbacks();
    const auto sent = RecordLines("statistics.log", "", earlier_statistics);
    if (c.key.empty()) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(stored.size(), 1u);  // the earlier case's
      continue;
    }
    const std::string record = c.key + "?logtype=2&exename=" + c.program + "&filename=";
    if (c.route) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].rfind(record + "%2F", 0), 0u) << sent[0];
      EXPECT_NE(sent[0].find("&sys=1&os=0&ver=2.1.41&"), std::string::npos) << sent[0];
      EXPECT_TRUE(stored.empty());
    } else {
      EXPECT_TRUE(sent.empty());
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].rfind(record + "%2F", 0), 0u) << stored[0];
    }
  }
}

// Requests the helper must not act on, sent by a parent that waits as a crashed program does:
// no dump of another process, nothing outside the temp folder, the parent released. An
// unreadable crash record still gives a dump, without exception information, which is
// uploaded and removed.
TEST_F(CrashReport, BadRequestsDumpNothingForeignAndReleaseTheParent) {
  struct Case {
    const char* what;
    std::string request;
    bool dump;
  };
  const Case cases[] = {
      {"not the parent", "Quillmate 1 {tid} 8", false},
      {"separator in the name", "../Quillmate {pid} {tid} 8", false},
      {"three arguments", "Quillmate {pid} {tid}", false},
      {"unreadable record", "Quillmate {pid} {tid} 8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(temp_dir());
    const size_t earlier_uploads = RecordSize("uploads.log");
    const int status = RunAs("Requester", {"request", c.request});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(RecordLines("uploads.log", "crash ", earlier_uploads).size(), c.dump ? 1u : 0u);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(env_.path())) {
      if (entry.path().extension() == ".dmp" || entry.path().parent_path() == fs::path(temp_dir()).parent_path()) {
        left.push_back(entry.path());
      }
    }
    EXPECT_TRUE(left.empty()) << left[0];
  }
}

// A service that does not take the report (an error answer): the zip stays, its user's alone,
// and only the newest one stays when that happens again; the next run, with the service
// taking reports, sends its own and the one left, and leaves nothing.
TEST_F(CrashReport, ReportTheServiceDidNotTakeIsSentByTheNextRun) {
  TestWebServer refusing;
  TestWebServer::Reply error;
  error.status = 500;
  refusing.SetReply(refusing.Url("/saveDumpFile.htm"), error);
  SetEndpoints(refusing.Url(""));
  SetRoute(false);
  std::vector<std::string> kept;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const int status = RunAs("Quillmate", {"segv"});
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const auto files = FilesIn(temp_dir());
    ASSERT_EQ(files.size(), 1u);
    kept.push_back(files[0]);
    const std::string zip = temp_dir() + files[0];
    EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ShellOutput("unzip -Z1 '" + zip + "'"), "MonitorCrashReport.dmp\n");
  }
  EXPECT_GE(kept[1], kept[0]);
  size_t tries = 0;
  for (const auto& request : refusing.Requests()) {
    if (request.uri.find("/saveDumpFile.htm?") != std::string::npos) ++tries;
  }
  EXPECT_EQ(tries, 2u);  // a run whose own report was refused sends no older one

  SetEndpoints(sim_.HttpBase());
  const size_t earlier_requests = RecordSize("requests.log");
  const size_t earlier_uploads = RecordSize("uploads.log");
  const int status = RunAs("Quillmate", {"segv"});
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_TRUE(FilesIn(temp_dir()).empty()) << FilesIn(temp_dir())[0];
  const auto requests = RecordLines("requests.log", "saveDumpFile.htm", earlier_requests);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], "POST " + sim_.HttpBase() + "/saveDumpFile.htm?filename=" + kept[1]);
  EXPECT_EQ(RecordLines("uploads.log", "crash ", earlier_uploads).size(), 2u);
}

// An upload service that takes the zip as an octet stream and never answers: the crashed
// program still ends, the helper bounded, and the report waits for a later run.
TEST_F(CrashReport, SilentUploadServiceStillReleasesTheCrashedProgram) {
  TestWebServer silent;
  TestWebServer::Reply stall;
  stall.stall = true;
  silent.SetReply(silent.Url("/saveDumpFile.htm"), stall);
  SetEndpoints(silent.Url(""));
  setenv("QUIL_CRASH_UPLOAD_TIMEOUT_MS", "500", 1);
  const int status = RunAs("Quillmate", {"segv"});
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto requests = silent.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].content_type, "application/octet-stream");
  EXPECT_EQ(FilesIn(temp_dir()).size(), 1u);
}

}  // namespace
