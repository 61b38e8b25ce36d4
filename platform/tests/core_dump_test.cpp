// Cores of a live process with several threads and mappings far larger than the bound: what
// gdb finds in them, their size, and the process going on afterwards.
#include "platform/crash/core_dump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/tests/support/peer_process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string Gdb(const std::string& commands, const std::string& core) {
  return ShellOutput("gdb -nx -batch " + commands + " '" + std::string(QUIL_TEST_BIN_DIR) + "/core_dump_peer' '" +
                     core + "' 2>&1");
}

// The core holds every thread, the named one first as the one that took the signal, with its
// whole stack (gdb shows its function); it stays under the bound beside 18 GiB of mappings, and
// when the stacks and what they point to hold more (24 threads, each 2 MiB deep in frames of
// pointers to pages of their own). A few threads are held whole (each worker's function, and
// main). The core is its user's alone, and the process goes on afterwards.
TEST(CoreDump, HoldsEveryThreadWithinTheBoundAndLetsTheProcessGoOn) {
  struct Case {
    const wchar_t* peer;
    int workers;
  };
  const Case cases[] = {{L"core_dump_peer", 3}, {L"core_dump_peer deep", 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workers);
    TempFolder folder;
    PeerProcess peer(c.peer);
    ASSERT_TRUE(peer.started());
    const std::string pid_line = peer.ReadLine();
    ASSERT_EQ(pid_line.rfind("pid ", 0), 0u) << pid_line;
    const auto pid = static_cast<plat::DWORD>(std::stoul(pid_line.substr(4)));
    std::vector<std::string> workers;
    for (int i = 0; i < c.workers; ++i) {
      const std::string line = peer.ReadLine();
      ASSERT_EQ(line.rfind("worker ", 0), 0u) << line;
      workers.push_back(line.substr(7));
    }
    ASSERT_EQ(peer.ReadLine(), "ready");

    const std::string core = folder / "peer.core";
    ASSERT_TRUE(plat::WriteCoreDump(pid, static_cast<plat::DWORD>(std::stoul(workers[1])), SIGSEGV, nullptr,
                                    plat::Utf8ToWide(core), 60000));
    EXPECT_LT(fs::file_size(core), plat::kCoreDumpMaxMemoryBytes + (1u << 20));
    EXPECT_EQ(fs::status(core).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    kill(static_cast<pid_t>(pid), SIGUSR1);
    EXPECT_EQ(peer.ReadLine(), "going on");

    const std::string crashed = Gdb("-ex 'info threads' -ex bt", core);
    EXPECT_NE(crashed.find("Program terminated with signal SIGSEGV"), std::string::npos) << crashed;
    const std::size_t current = crashed.find("\n* 1 ");
    ASSERT_NE(current, std::string::npos) << crashed;
    EXPECT_NE(crashed.substr(current, crashed.find('\n', current + 1) - current).find("(LWP " + workers[1] + ")"),
              std::string::npos)
        << crashed;
    EXPECT_NE(crashed.find("ParkedWorker ("), std::string::npos) << crashed;
    if (c.workers == 3) {
      const std::string all = Gdb("-ex 'thread apply all bt'", core);
      EXPECT_EQ(CountOf(all, "ParkedWorker ("), 3u) << all;
      EXPECT_NE(all.find(" in main ("), std::string::npos) << all;
    }
  }
}

// No process, or none of that id: no core, and no file left.
TEST(CoreDump, ProcessThatCannotBeReadLeavesNoFile) {
  TempFolder folder;
  const std::string core = folder / "none.core";
  for (const plat::DWORD pid : {plat::DWORD{0}, plat::DWORD{0x7FFFFFF0}}) {
    EXPECT_FALSE(plat::WriteCoreDump(pid, 0, SIGSEGV, nullptr, plat::Utf8ToWide(core), 10000));
    EXPECT_FALSE(fs::exists(core));
  }
}

}  // namespace
