#include "platform/crash/crash_hook.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace plat {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_frozen{false};
std::atomic<bool> g_handlers_installed{false};
std::atomic<pid_t> g_crashing_thread{0};
std::atomic<char* const*> g_environment{nullptr};

void RestoreDefaultAndReraise(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// The kernel's call, not the library's: a sanitizer's wrapper of nanosleep takes a lock of
// its runtime, which the crashed thread may hold when the signal came inside that runtime.
void SleepMilliseconds(long milliseconds) {
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (syscall(SYS_nanosleep, &delay, &delay) != 0) {
  }
}

void* InstructionAddress(const void* context, const siginfo_t* info) {
#if defined(__x86_64__)
  if (context != nullptr) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  }
#elif defined(__aarch64__)
  if (context != nullptr) {
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
  }
#endif
  return info != nullptr ? info->si_addr : nullptr;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t expected = 0;
  if (!g_crashing_thread.compare_exchange_strong(expected, self)) {
    // A crash inside the filter ends the process at once; another thread's crash waits for
    // the report under way, which ends the process.
    if (expected == self) RestoreDefaultAndReraise(signal);
    for (;;) SleepMilliseconds(1000);
  }
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) {
    EXCEPTION_RECORD record;
    record.ExceptionCode = static_cast<DWORD>(signal);
    record.ExceptionAddress = InstructionAddress(context, info);
    record.NumberParameters = 2;
    record.ExceptionInformation[1] =
        reinterpret_cast<ULONG_PTR>(info != nullptr ? info->si_addr : nullptr);
    EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = context;
    filter(&pointers);
  }
  RestoreDefaultAndReraise(signal);
}

void InstallSignalHandlers() {
  if (g_handlers_installed.exchange(true)) return;
  static ThreadSignalStack installing_thread_stack;

  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

std::size_t CrashContextSize() { return sizeof(ucontext_t); }

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  if (g_frozen.load()) return nullptr;
  if (filter != nullptr) {
    PrepareProgramFromCrash();
    InstallSignalHandlers();
  }
  return g_filter.exchange(filter);
}

void FreezeUnhandledExceptionFilter() { g_frozen.store(true); }

void PrepareProgramFromCrash() {
  // Every copy is kept: a crash on another thread may still be reading an earlier one.
  struct Copy {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
  };
  static std::mutex lock;
  static auto* copies = new std::vector<std::unique_ptr<Copy>>();  // outlives exit handlers
  auto copy = std::make_unique<Copy>();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    copy->texts.emplace_back(*entry);
  }
  for (std::string& text : copy->texts) copy->pointers.push_back(text.data());
  copy->pointers.push_back(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  g_environment.store(copy->pointers.data());
  copies->push_back(std::move(copy));
}

bool RunProgramFromCrash(const char* command_line, DWORD timeout_ms) {
  constexpr size_t kMaxLine = 4096;
  constexpr size_t kMaxArgs = 32;
  if (command_line == nullptr) return false;
  char line[kMaxLine];
  const size_t length = strnlen(command_line, kMaxLine);
  if (length == 0 || length == kMaxLine) return false;
  memcpy(line, command_line, length + 1);

  char* argv[kMaxArgs + 1];
  size_t argc = 0;
  char* cursor = line;
  while (*cursor != '\0' && argc < kMaxArgs) {
    while (*cursor == ' ') ++cursor;
    if (*cursor == '\0') break;
    if (*cursor == '"') {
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

  // posix_spawn runs no fork handlers: the crashing thread may hold malloc's arena lock,
  // which fork's handlers would wait on for ever.
  char* const* environment = g_environment.load();
  // Until the helper's id is known, any descendant may trace this process (Yama's relational
  // mode); then only the helper (which reads the threads for the core) and its children may.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(getpid()), 0, 0, 0);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv,
                  environment != nullptr ? environment : environ) != 0) {
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    return false;
  }
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);

  constexpr long kPollMs = 10;
  for (long waited = 0;; waited += kPollMs) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return true;
    if (done < 0) return true;
    if (timeout_ms != INFINITE && waited >= static_cast<long>(timeout_ms)) return true;
    SleepMilliseconds(kPollMs);
  }
}

ThreadSignalStack::ThreadSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  // A guard page below the stack turns an overflow of the handler itself into a crash.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapping = mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  mprotect(mapping, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, kAltStackSize + page);
    return;
  }
  stack_ = mapping;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (stack_ == nullptr) return;
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  sigaltstack(&disable, nullptr);
  munmap(stack_, kAltStackSize + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

}  // namespace plat
