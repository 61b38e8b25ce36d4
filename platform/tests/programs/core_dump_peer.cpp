// A program for the core dump tests: parked worker threads beside large mappings, as a browser
// engine has them (16 GiB reserved without access, 2 GiB writable touched every 64 MiB).
//   (no argument)  three workers parked at once
//   deep           24 workers, each parked below 2 MiB of stack whose frames are full of
//                  pointers to pages of their own
// Prints "pid <id>", "worker <thread id>" for each worker, then "ready"; after SIGUSR1 it prints
// "going on" and ends.
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReserved = 16ull << 30;
constexpr std::size_t kWritable = 2ull << 30;
constexpr std::size_t kTouchStep = 64u << 20;
constexpr std::size_t kPage = 4096;
constexpr int kPointersPerFrame = 512;
constexpr int kDeepFrames = 512;

std::atomic<int> g_parked{0};
volatile sig_atomic_t g_go_on = 0;

void OnGoOn(int) { g_go_on = 1; }

[[gnu::noinline]] void Park() {
  std::printf("worker %ld\n", static_cast<long>(syscall(SYS_gettid)));
  std::fflush(stdout);
  g_parked.fetch_add(1);
  while (g_go_on == 0) usleep(10000);
  asm volatile("" ::: "memory");
}

// A frame of pointers, each to a page of memory no other frame points to.
[[gnu::noinline]] void Descend(unsigned char* memory, int frames) {
  unsigned char* volatile pointers[kPointersPerFrame];
  for (int i = 0; i < kPointersPerFrame; ++i) {
    const std::size_t page = static_cast<std::size_t>(frames) * kPointersPerFrame + static_cast<std::size_t>(i);
    pointers[i] = memory + page * kPage % kWritable;
  }
  if (frames > 0) {
    Descend(memory, frames - 1);
  } else {
    Park();
  }
  asm volatile("" : : "r"(pointers) : "memory");
}

// The function a debugger should find on each worker's stack.
[[gnu::noinline]] void ParkedWorker(unsigned char* memory, int frames) {
  if (frames > 0) {
    Descend(memory, frames);
  } else {
    Park();
  }
  asm volatile("" ::: "memory");
}

}  // namespace

int main(int argc, char** argv) {
  const bool deep = argc > 1 && std::strcmp(argv[1], "deep") == 0;
  signal(SIGUSR1, OnGoOn);
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* reserved = mmap(nullptr, kReserved, PROT_NONE, flags, -1, 0);
  auto* writable = static_cast<unsigned char*>(mmap(nullptr, kWritable, PROT_READ | PROT_WRITE, flags, -1, 0));
  if (reserved == MAP_FAILED || writable == MAP_FAILED) return 2;
  for (std::size_t at = 0; at < kWritable; at += kTouchStep) writable[at] = 1;

  std::printf("pid %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  std::vector<std::thread> workers;
  const int count = deep ? 24 : 3;
  for (int i = 0; i < count; ++i) {
    workers.emplace_back(ParkedWorker, writable, deep ? kDeepFrames : 0);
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
