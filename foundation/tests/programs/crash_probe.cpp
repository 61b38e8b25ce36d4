// Installs the crash handler as the main programs do, checks that it cannot be replaced, then
// crashes the way its argument says, or waits to be killed by a fatal signal:
//   segv          raises SIGSEGV on the main thread
//   segv-thread   the same on a second thread, beside two idle threads and mappings as large
//                 as a browser engine's (16 GiB reserved without access, 2 GiB writable
//                 touched every 64 MiB)
//   double-free   frees a block twice while a second thread runs (malloc's locks in use)
//   overflow      overflows the stack of a second thread
//   fork-locked   crashes while holding a lock that fork's handlers wait for
//   request TEXT  starts the task program as a crash does, with TEXT after its path ("{pid}"
//                 and "{tid}" replaced by its own ids), waits for it, then exits with 0
#include <pthread.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/crash/crash_handler.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace {

plat::LONG OtherFilter(plat::EXCEPTION_POINTERS*) { return plat::EXCEPTION_CONTINUE_SEARCH; }

plat::DWORD Idle(void*) {
  for (;;) plat::Sleep(1000);
}

volatile bool g_stop_recursion = false;

int Recurse(int depth) {
  if (g_stop_recursion) return depth;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

plat::DWORD Overflow(void*) { return static_cast<plat::DWORD>(Recurse(0)); }

// The crashing function a debugger should show, in optimised builds too: the barrier after
// the call keeps the call from becoming a jump that leaves no frame of this function.
[[gnu::noinline]] void CrashOnPurpose() {
  std::raise(SIGSEGV);
  asm volatile("" ::: "memory");
}

plat::DWORD CrashOnPurposeThread(void*) {
  CrashOnPurpose();
  return 0;
}

// Mappings a core must not take whole.
bool MapLargely() {
  constexpr std::size_t kReserved = 16ull << 30;
  constexpr std::size_t kWritable = 2ull << 30;
  constexpr std::size_t kTouchStep = 64u << 20;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (mmap(nullptr, kReserved, PROT_NONE, flags, -1, 0) == MAP_FAILED) return false;
  void* writable = mmap(nullptr, kWritable, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (writable == MAP_FAILED) return false;
  for (std::size_t at = 0; at < kWritable; at += kTouchStep) static_cast<char*>(writable)[at] = 1;
  return true;
}

pthread_mutex_t g_fork_lock = PTHREAD_MUTEX_INITIALIZER;
void LockForFork() { pthread_mutex_lock(&g_fork_lock); }
void UnlockAfterFork() { pthread_mutex_unlock(&g_fork_lock); }

}  // namespace

int main(int argc, char** argv) {
  plat::SetUnhandledExceptionFilter(CrashExceptionFilter);
  InstallCrashHandler();
  if (plat::SetUnhandledExceptionFilter(OtherFilter) != nullptr) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "segv") == 0) CrashOnPurpose();
  if (std::strcmp(mode, "segv-thread") == 0) {
    if (!MapLargely()) return 5;
    for (int i = 0; i < 2; ++i) plat::CloseHandle(plat::CreateThread(Idle, nullptr, nullptr));
    plat::WaitForSingleObject(plat::CreateThread(CrashOnPurposeThread, nullptr, nullptr),
                              plat::INFINITE);
  }
  if (std::strcmp(mode, "double-free") == 0) {
    plat::CloseHandle(plat::CreateThread(Idle, nullptr, nullptr));
    // Too large for the per-thread cache: the second free runs under the arena lock.
    void* volatile block = std::malloc(4000);
    std::free(block);
    std::free(block);
  }
  if (std::strcmp(mode, "overflow") == 0) {
    plat::WaitForSingleObject(plat::CreateThread(Overflow, nullptr, nullptr), plat::INFINITE);
  }
  if (std::strcmp(mode, "fork-locked") == 0) {
    pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
    LockForFork();
    std::raise(SIGSEGV);
  }
  if (std::strcmp(mode, "request") == 0 && argc > 2) {
    std::string text = argv[2];
    for (const auto& [name, value] : {std::pair<std::string, unsigned>{"{pid}", plat::GetCurrentProcessId()},
                                      {"{tid}", plat::GetCurrentThreadId()}}) {
      for (size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, name.size(), std::to_string(value));
      }
    }
    const std::string line =
        "\"" + plat::WideToUtf8(plat::GetProgramFolder()) + "QuilmTask\" " + text;
    return plat::RunProgramFromCrash(line.c_str(), 120000) ? 0 : 4;
  }
  for (;;) plat::Sleep(1000);
}
