// A program for the core dump tests: three parked worker threads and large mappings, as a
// browser engine has them (16 GiB reserved without access, 2 GiB writable touched every
// 64 MiB). Prints "pid <id>", "worker <thread id>" three times, then "ready"; after SIGUSR1 it
// prints "going on" and ends.
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReserved = 16ull << 30;
constexpr std::size_t kWritable = 2ull << 30;
constexpr std::size_t kTouchStep = 64u << 20;

std::atomic<int> g_parked{0};
volatile sig_atomic_t g_go_on = 0;

void OnGoOn(int) { g_go_on = 1; }

// The function a debugger should find on each worker's stack.
[[gnu::noinline]] void ParkedWorker(unsigned char* memory) {
  std::printf("worker %ld\n", static_cast<long>(syscall(SYS_gettid)));
  std::fflush(stdout);
  g_parked.fetch_add(1);
  while (g_go_on == 0) {
    memory[0] = 1;
    usleep(10000);
  }
  asm volatile("" ::: "memory");
}

}  // namespace

int main() {
  signal(SIGUSR1, OnGoOn);
  void* reserved = mmap(nullptr, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  auto* writable = static_cast<unsigned char*>(
      mmap(nullptr, kWritable, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (reserved == MAP_FAILED || writable == MAP_FAILED) return 2;
  for (std::size_t at = 0; at < kWritable; at += kTouchStep) writable[at] = 1;

  std::printf("pid %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back(ParkedWorker, writable + static_cast<std::size_t>(i) * kTouchStep);
    while (g_parked.load() <= i) usleep(1000);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (g_go_on == 0) usleep(10000);
  for (auto& worker : workers) worker.join();
  std::printf("going on\n");
  std::fflush(stdout);
  return 0;
}
