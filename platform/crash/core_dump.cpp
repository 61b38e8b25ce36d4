#include "platform/crash/core_dump.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/file/private_file.h"
#include "platform/thread/thread.h"

extern char** environ;

namespace plat {
namespace {

// gdb takes numbers only for the classic signals; the crash signals are all among them.
constexpr int kLastNumericSignal = 15;

std::vector<std::string> GdbArguments(DWORD process_id, DWORD thread_id, int signal,
                                      const std::string& path) {
  std::vector<std::string> args = {"gdb", "-nx", "-batch",
                                   "-iex", "set debuginfod enabled off",
                                   "-p", std::to_string(process_id)};
  if (thread_id != 0) {
    args.push_back("-ex");
    args.push_back("python [t.switch() for t in gdb.selected_inferior().threads() if t.ptid[1] == " +
                   std::to_string(thread_id) + "]");
  }
  // A queued signal marks the selected thread as the signalled one, which the core lists
  // first; it is dropped again before gdb lets the process go.
  const bool mark = signal > 0 && signal <= kLastNumericSignal;
  if (mark) {
    args.insert(args.end(), {"-ex", "queue-signal " + std::to_string(signal)});
  }
  args.insert(args.end(), {"-ex", "generate-core-file " + path});
  if (mark) args.insert(args.end(), {"-ex", "queue-signal 0"});
  args.insert(args.end(), {"-ex", "detach"});
  return args;
}

}  // namespace

BOOL WriteCoreDump(DWORD process_id, DWORD thread_id, int signal, const std::wstring& path,
                   DWORD timeout_ms) {
  const std::string target = WideToUtf8(path);
  if (process_id == 0 || target.empty() || target.find('\n') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The core holds the process's memory: only its user may read it.
  if (!CreatePrivateFile(path)) return FALSE;
  std::vector<std::string> args = GdbArguments(process_id, thread_id, signal, target);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t gdb = 0;
  const int spawned = posix_spawnp(&gdb, "gdb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    unlink(target.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(gdb, &status, WNOHANG);
    if (done == gdb) break;
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      // A killed tracer detaches from the process, which then goes on.
      kill(gdb, SIGKILL);
      waitpid(gdb, &status, 0);
      unlink(target.c_str());
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  struct stat info {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(target.c_str(), &info) != 0 ||
      info.st_size == 0) {
    unlink(target.c_str());
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

}  // namespace plat
