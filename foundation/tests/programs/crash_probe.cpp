// Installs the crash handler as the main programs do, checks that it cannot be replaced, then
// crashes the way its argument says, or waits to be killed by a fatal signal:
//   segv          raises SIGSEGV on the main thread
//   double-free   frees a block twice while a second thread runs (malloc's locks in use)
//   overflow      overflows the stack of a second thread
//   fork-locked   crashes while holding a lock that fork's handlers wait for
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/crash/crash_handler.h"
#include "platform/thread.h"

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

// The crashing function a debugger should show.
[[gnu::noinline]] void CrashOnPurpose() { std::raise(SIGSEGV); }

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
  for (;;) plat::Sleep(1000);
}
