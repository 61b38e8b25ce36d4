// Installs the crash handler as the main programs do, checks that it cannot be replaced,
// then waits to be killed by a fatal signal (or crashes itself with "segv").
#include <csignal>
#include <cstdio>
#include <cstring>

#include "foundation/crash/crash_handler.h"
#include "platform/thread.h"

namespace {
plat::LONG OtherFilter(plat::EXCEPTION_POINTERS*) { return plat::EXCEPTION_CONTINUE_SEARCH; }
}  // namespace

int main(int argc, char** argv) {
  plat::SetUnhandledExceptionFilter(CrashExceptionFilter);
  InstallCrashHandler();
  if (plat::SetUnhandledExceptionFilter(OtherFilter) != nullptr) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "segv") == 0) std::raise(SIGSEGV);
  for (;;) plat::Sleep(1000);
}
