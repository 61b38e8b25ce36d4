// What the runner adds to an adb command: RunAdbCommand(" shell getprop ro.product.model")
// against the same adb command line started and read directly, both through Debian's adb and
// the simulated phone, in one run. Compare the medians (--benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/tests/support/phone_sim.h"

namespace {

constexpr char kSerial[] = "BENCH01";

std::string g_adb;

void RunAdbDirectly(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr go into the pipe, so an adb error text ends up in the output and
    // fails the comparison below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {g_adb.c_str(), "-s", kSerial, "shell", "getprop", "ro.product.model", nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, g_adb.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end before reading. While it stays open, read never
    // reports end of file after adb exits and the loop hangs.
    close(fds[1]);
    std::string output;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaps the child inside the timed loop, so finished adb processes do not pile up over the
    // iterations.
    waitpid(pid, &status, 0);
    if (output != "Bench Model\n") state.SkipWithError(("unexpected output: " + output).c_str());
  }
}

void RunAdbCommandThroughTheRunner(benchmark::State& state) {
  CAdbExecutor executor(L"BENCH01");
  for (auto _ : state) {
    std::wstring output;
    if (!executor.RunAdbCommand(L" -s BENCH01 shell getprop ro.product.model", 8000, output) ||
        output != L"Bench Model\n") {
      state.SkipWithError("unexpected output");
    }
  }
}

// Real time is measured because the work happens in an adb child process, which this thread's CPU
// time would leave out.
BENCHMARK(RunAdbDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RunAdbCommandThroughTheRunner)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PhoneSim phone;
  if (!phone.started()) return 1;
  // The phone and its property have to exist before the benchmarks run: both compare the getprop
  // answer with this model name plus a newline.
  phone.AddPhone(kSerial);
  phone.WritePhoneFile(kSerial, "props", "ro.product.model=Bench Model\n");
  // posix_spawn does not search PATH, so RunAdbDirectly needs a full path. canonical throws when
  // the file does not exist, which ends the run before anything is measured.
  g_adb = std::filesystem::canonical(QUIL_BIN_DIR "/adb/kvadb").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
