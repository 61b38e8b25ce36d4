// Crash report of a program with 200 MiB in use: the time from the crash to the crashed
// program's end (it waits for QuilmTask, which writes the core, zips it and tries the upload,
// which finds no route, so the zip stays), and the zip's size against the core's it holds. The
// benchmark is its own crashing program ("crash" argument).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/crash/crash_handler.h"
#include "platform/tests/support/scoped_user_folders.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInUse = 200u << 20;

// Text-like data (words of a small vocabulary), as much of a program's heap is.
[[noreturn]] void CrashWithMemoryInUse(const char* stamp_path) {
  plat::SetUnhandledExceptionFilter(CrashExceptionFilter);
  InstallCrashHandler();
  static const char* const kWords[] = {"phone ", "apk ",     "install ", "task ",
                                       "device ", "13571 ", "download ", "com.example.app "};
  auto* memory = new char[kInUse];
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t at = 0; at < kInUse;) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const char* word = kWords[state % 8];
    const std::size_t length = std::min(std::strlen(word), kInUse - at);
    std::memcpy(memory + at, word, length);
    at += length;
  }
  benchmark::DoNotOptimize(memory);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::ofstream(stamp_path) << std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  std::raise(SIGSEGV);
  std::abort();
}

void BM_CrashToRelease(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("crash-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "appdata");
  std::ofstream(root / "route") << "Iface\tDestination\tGateway\tFlags\n";  // no route
  setenv("QUIL_APPDATA", (root / "appdata/").c_str(), 1);
  setenv("QUIL_REGISTRY", (root / "registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("QUIL_NET_ROUTE", (root / "route").c_str(), 1);
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::string stamp = root / "stamp";
  double core_bytes = 0;
  double zip_bytes = 0;
  for (auto _ : state) {
    fs::remove_all(root / "appdata" / "temp");
    std::string arg0 = self, arg1 = "crash", arg2 = stamp;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    waitpid(pid, nullptr, 0);
    const auto released = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    long long crashed = 0;
    std::ifstream(stamp) >> crashed;
    state.SetIterationTime(static_cast<double>(released.count() - crashed) / 1e6);
    for (const auto& entry : fs::directory_iterator(root / "appdata" / "temp")) {
      zip_bytes = static_cast<double>(entry.file_size());
      // "1 file, <n> bytes uncompressed, <m> bytes compressed: ..."
      const std::string listing = ShellOutput("unzip -Zt '" + entry.path().string() + "'");
      core_bytes = std::strtod(listing.substr(listing.find(", ") + 2).c_str(), nullptr);
    }
  }
  state.counters["core_MiB"] = core_bytes / (1 << 20);
  state.counters["zip_MiB"] = zip_bytes / (1 << 20);
  state.counters["zip_per_core"] = core_bytes > 0 ? zip_bytes / core_bytes : 0;
  fs::remove_all(root);
}
BENCHMARK(BM_CrashToRelease)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "crash") == 0) CrashWithMemoryInUse(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
