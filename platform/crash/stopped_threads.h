// Every thread of a process held still by ptrace, with its registers, for as long as a core
// writer reads the process. The threads are seized and interrupted: no signal is sent to them,
// and they go on as they were once released.
#pragma once

#include <sys/procfs.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace plat {

class StoppedThreads {
 public:
  struct Thread {
    pid_t id = 0;
    elf_gregset_t registers = {};
    bool has_fp_registers = false;
    elf_fpregset_t fp_registers = {};
  };

  // Stops the threads of the process, new ones included, waiting for each until deadline; a
  // thread that did not stop by then is left out.
  StoppedThreads(pid_t process_id, std::chrono::steady_clock::time_point deadline);
  ~StoppedThreads();
  StoppedThreads(const StoppedThreads&) = delete;
  StoppedThreads& operator=(const StoppedThreads&) = delete;

  // The stopped threads, in the order they were found.
  const std::vector<Thread>& threads() const { return threads_; }

  // Lets every thread go on (a signal that arrived meanwhile is delivered); the destructor
  // does it when it was not done.
  void Release();

 private:
  struct Held {
    pid_t id = 0;
    bool stopped = false;
    int pending_signal = 0;  // a signal that stopped it, delivered on release
  };
  void WaitForStops(std::chrono::steady_clock::time_point deadline);

  std::vector<Held> held_;
  std::vector<Thread> threads_;
};

// The stack pointer among a thread's registers.
std::uint64_t StackPointer(const elf_gregset_t& registers);

}  // namespace plat
