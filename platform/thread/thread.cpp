/*
 * Starts threads behind waitable handles and supplies the thread id, last error, sleep and tick
 * helpers. The detached thread started by CreateThread makes its queue, reports its id through a
 * promise, runs the routine, closes the queue and then signals its ThreadObject. The thread and
 * the handle share that object, so closing the handle early does not disturb the running thread.
 */
#include "platform/thread/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "platform/crash/crash_hook.h"
#include "platform/base/kernel_object.h"
#include "platform/thread/message_queue.h"

namespace plat {
namespace {

// A thread handle's object: signalled once the thread has ended.
class ThreadObject : public KernelObject {
 public:
  // Takes nothing away, so every wait on an ended thread succeeds.
  bool TryAcquire() override { return ended_; }

  void End(DWORD exit_code) {
    ChangeState([&] {
      exit_code_ = exit_code;
      ended_ = true;
    });
  }

  DWORD ExitCode() const { return exit_code_; }

 private:
  bool ended_ = false;  // under the wait lock
  // Atomic because ExitCode reads it without the wait lock.
  std::atomic<DWORD> exit_code_{STILL_ACTIVE};
};

thread_local DWORD t_last_error = 0;

}  // namespace

HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* thread_id) {
  if (!routine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  auto started = std::make_shared<std::promise<DWORD>>();
  auto id = started->get_future();
  try {
    std::thread([routine, parameter, object, started] {
      const ThreadSignalStack signal_stack;  // a stack overflow here still reaches the filter
      detail::CurrentQueue();  // the queue exists before CreateThread returns
      started->set_value(GetCurrentThreadId());
      const DWORD exit_code = routine(parameter);
      // Must come before End, so that whoever waited on the handle finds the queue already closed.
      detail::CloseCurrentQueue();
      object->End(exit_code);
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Blocks until the new thread has its queue and id, so the caller can post to it at once.
  const DWORD new_id = id.get();
  if (thread_id) *thread_id = new_id;
  return RegisterKernelObject(std::move(object));
}

DWORD GetCurrentThreadId() {
  // Cached per thread, so the system call is made once.
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
  const auto object = GetKernelObjectAs<ThreadObject>(thread);
  if (!object || !exit_code) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = object->ExitCode();
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

UINT64 GetTickCount64() {
  return static_cast<UINT64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// Keeps the low 32 bits, so it wraps to 0 after 4294967296 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD error) { t_last_error = error; }

}  // namespace plat
