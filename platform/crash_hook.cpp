/*
 * Routes fatal signals to one replaceable filter and then lets the process die of the signal.
 * SetUnhandledExceptionFilter keeps the filter in an atomic and installs the handlers with the
 * first filter that is not null; OnFatalSignal loads it at the time of the crash. Further atomics
 * hold the frozen state and tell a second crash from the first. RunProgramFromCrash uses none of
 * this state and is there for a filter to call.
 */
#include "platform/crash_hook.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace plat {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_frozen{false};
std::atomic<bool> g_handlers_installed{false};
std::atomic<bool> g_crashing{false};

void RestoreDefaultAndReraise(int signal) {
  struct sigaction action {};
  // The default action must be in place before the raise, or the handler would be entered again.
  // Within the handler the signal is blocked, so the raised one takes effect when the handler
  // returns.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  // A second crash while the filter runs ends the process at once.
  if (g_crashing.exchange(true)) {
    RestoreDefaultAndReraise(signal);
    return;
  }
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) {
    EXCEPTION_POINTERS pointers;
    pointers.signal = signal;
    pointers.fault_address = info != nullptr ? info->si_addr : nullptr;
    pointers.context = context;
    filter(&pointers);
  }
  RestoreDefaultAndReraise(signal);
}

void InstallSignalHandlers() {
  if (g_handlers_installed.exchange(true)) return;
  // Stack overflows crash on the installing thread's alternate stack too.
  static char alt_stack[kAltStackSize];
  stack_t stack{};
  // The buffer is static because the kernel keeps using it after this function returns.
  stack.ss_sp = alt_stack;
  stack.ss_size = sizeof(alt_stack);
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

void SleepMilliseconds(long milliseconds) {
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  // An interrupted nanosleep stores the time left in delay, so the next round sleeps only the
  // remainder.
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  if (g_frozen.load()) return nullptr;
  if (filter != nullptr) InstallSignalHandlers();
  return g_filter.exchange(filter);
}

void FreezeUnhandledExceptionFilter() { g_frozen.store(true); }

bool RunProgramFromCrash(const char* command_line, DWORD timeout_ms) {
  constexpr size_t kMaxLine = 4096;
  constexpr size_t kMaxArgs = 32;
  if (command_line == nullptr) return false;
  char line[kMaxLine];
  const size_t length = strnlen(command_line, kMaxLine);
  // A length of kMaxLine means no terminator was found within the limit, and such a line is
  // refused rather than cut.
  if (length == 0 || length == kMaxLine) return false;
  memcpy(line, command_line, length + 1);

  char* argv[kMaxArgs + 1];
  size_t argc = 0;
  char* cursor = line;
  while (*cursor != '\0' && argc < kMaxArgs) {
    while (*cursor == ' ') ++cursor;
    if (*cursor == '\0') break;
    if (*cursor == '"') {
      // The argument starts after the quote, and its closing quote is later overwritten by the
      // terminator. The line "/opt/a b" -x with its quotes becomes the two arguments /opt/a b and
      // -x.
      argv[argc++] = ++cursor;
      while (*cursor != '\0' && *cursor != '"') ++cursor;
    } else {
      argv[argc++] = cursor;
      while (*cursor != '\0' && *cursor != ' ') ++cursor;
    }
    if (*cursor != '\0') *cursor++ = '\0';
  }
  if (argc == 0) return false;
  argv[argc] = nullptr;

  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execv(argv[0], argv);
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 is what the parent below takes as not started.
    _exit(127);
  }
  constexpr long kPollMs = 20;
  for (long waited = 0;; waited += kPollMs) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }
    if (done < 0) return true;
    // The child is left running when time is up, and counts as started. The sum covers the sleeps
    // alone: a limit of 50 is noticed at 60, after three of them.
    if (timeout_ms != INFINITE && waited >= static_cast<long>(timeout_ms)) return true;
    SleepMilliseconds(kPollMs);
  }
}

}  // namespace plat
