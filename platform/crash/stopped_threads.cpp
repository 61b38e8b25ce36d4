/*
 * Attaches to a process's threads in rounds: list them, seize and interrupt the ones not yet held,
 * wait for their stops, and list again until a listing brings nothing new. Only then are registers
 * read, from the threads that did stop. held_ tracks what must be detached, while threads_ has its
 * own copies of the registers and stays usable after Release. Ptrace accepts requests only from
 * the thread that attached, so one thread must construct, release and destroy the object.
 */
#include "platform/crash/stopped_threads.h"

#include <dirent.h>
#include <elf.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace plat {
namespace {

// Threads made while the others stop are found by listing again, a bounded number of times.
constexpr int kMaxListings = 16;

std::vector<pid_t> ListThreads(pid_t process_id) {
  std::vector<pid_t> ids;
  DIR* folder = opendir(("/proc/" + std::to_string(process_id) + "/task").c_str());
  if (folder == nullptr) return ids;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    // The folder's "." and ".." entries contain no digits to convert and are dropped here.
    if (id > 0 && end != entry->d_name && *end == '\0') ids.push_back(static_cast<pid_t>(id));
  }
  closedir(folder);
  return ids;
}

bool ReadRegisterSet(pid_t id, int type, void* registers, std::size_t size) {
  iovec vector{registers, size};
  // The kernel writes the length it filled in back to iov_len; a different length means the set
  // does not match the structure passed in.
  return ptrace(PTRACE_GETREGSET, id, reinterpret_cast<void*>(static_cast<long>(type)), &vector) == 0 &&
         vector.iov_len == size;
}

}  // namespace

StoppedThreads::StoppedThreads(pid_t process_id, std::chrono::steady_clock::time_point deadline) {
  for (int listing = 0; listing < kMaxListings; ++listing) {
    bool found = false;
    for (const pid_t id : ListThreads(process_id)) {
      const bool known = std::any_of(held_.begin(), held_.end(), [id](const Held& held) { return held.id == id; });
      // A thread that cannot be seized, for example because it just ended, does not count as
      // found, so it causes no further round by itself.
      if (known || ptrace(PTRACE_SEIZE, id, nullptr, nullptr) != 0) continue;
      held_.push_back({id});
      // Seizing attaches without stopping, so the interrupt is what brings the thread to a halt.
      ptrace(PTRACE_INTERRUPT, id, nullptr, nullptr);
      found = true;
    }
    if (!found) break;
    WaitForStops(deadline);
  }
  for (const Held& held : held_) {
    if (!held.stopped) continue;
    Thread thread;
    thread.id = held.id;
    if (!ReadRegisterSet(held.id, NT_PRSTATUS, &thread.registers, sizeof(thread.registers))) {
      continue;
    }
    thread.has_fp_registers = ReadRegisterSet(held.id, NT_PRFPREG, &thread.fp_registers, sizeof(thread.fp_registers));
    threads_.push_back(thread);
  }
}

StoppedThreads::~StoppedThreads() { Release(); }

void StoppedThreads::WaitForStops(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    bool waiting = false;
    for (Held& held : held_) {
      if (held.stopped || held.id == 0) continue;
      int status = 0;
      // __WALL lets the wait cover threads whatever their exit signal, and WNOHANG keeps one slow
      // thread from blocking past the deadline.
      const pid_t done = waitpid(held.id, &status, __WALL | WNOHANG);
      if (done == 0) {
        waiting = true;
      } else if (done == held.id && WIFSTOPPED(status)) {
        // The stop asked for by the interrupt has PTRACE_EVENT_STOP above bit 16 and leaves
        // pending_signal at 0. A thread caught with SIGSEGV on its way has zero there, and its 11
        // is kept for Release.
        held.stopped = true;
        // A stop with no event of ptrace's own is a signal on its way to the thread.
        if ((status >> 16) == 0) held.pending_signal = WSTOPSIG(status);
      } else if (done == held.id || (done < 0 && errno != EINTR)) {
        held.id = 0;  // it ended
      }
    }
    if (!waiting || std::chrono::steady_clock::now() >= deadline) return;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void StoppedThreads::Release() {
  for (Held& held : held_) {
    // A thread that never stopped is let go when this process ends.
    if (held.stopped && held.id != 0) {
      ptrace(PTRACE_DETACH, held.id, nullptr, reinterpret_cast<void*>(static_cast<long>(held.pending_signal)));
    }
  }
  // Emptying the list makes a second Release, such as the destructor's, do nothing.
  held_.clear();
}

std::uint64_t StackPointer(const elf_gregset_t& registers) {
#if defined(__x86_64__)
  return reinterpret_cast<const user_regs_struct*>(&registers)->rsp;
#elif defined(__aarch64__)
  return reinterpret_cast<const user_regs_struct*>(&registers)->sp;
#else
#error "StackPointer: unknown processor"
#endif
}

}  // namespace plat
