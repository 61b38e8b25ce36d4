// Per-thread message queues (internal to the layer). A queue holds posted messages, the quit
// flag, timers and the messages other threads (and other processes, through the window
// transport) send to this thread's windows. Sent messages run on the owner thread whenever it
// waits in GetMessage, PeekMessage or a send of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread/thread.h"

namespace plat::detail {

using Clock = std::chrono::steady_clock;

class ThreadQueue;

// A message sent to a window of another thread.
struct SentMessage {
  std::function<LRESULT()> run;  // runs on the receiving thread
  // Called on the receiving thread when run returned (answered = true), or when the queue
  // closed before the message ran (answered = false).
  std::function<void(LRESULT result, bool answered)> on_done;
  std::shared_ptr<ThreadQueue> waiter;  // a thread blocked in SendAndWait, or null
  bool started = false;  // taken by the receiving thread to run; guarded by its queue's mutex
  // Guarded by waiter->mutex.
  bool done = false;
  bool answered = false;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  LPARAM proc = 0;  // TIMERPROC as WM_TIMER's lParam
  Clock::time_point due;
};

class ThreadQueue {
 public:
  explicit ThreadQueue(DWORD id) : thread_id(id) {}
  ~ThreadQueue();

  const DWORD thread_id;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sends;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool closed = false;
  std::atomic<int> wake_fd{-1};       // eventfd written when something is queued ...
  std::atomic<bool> polling{false};  // ... while the thread waits on it (set under mutex)
};

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The queue of a live thread; null when that thread has none.
std::shared_ptr<ThreadQueue> FindQueue(DWORD thread_id);
// Ends the calling thread's queue: the thread-end hook runs, pending sends are answered as
// not delivered, and the thread id is unknown from then on.
void CloseCurrentQueue();
// Called with the thread id when a thread's queue closes (the window layer drops its windows).
void SetThreadEndHook(void (*hook)(DWORD thread_id));
// Waits, instead of the condition variable, whenever the thread waits for messages (GetMessage,
// PeekMessage with until = now, a send of its own): the window transport takes requests for
// the thread's published windows there. Called with queue.mutex held through lock, which it
// releases while it waits (WakeFd tells it of anything queued meanwhile); false when it has
// nothing to wait for.
using IdleWait = bool (*)(ThreadQueue& queue, std::unique_lock<std::mutex>& lock,
                          Clock::time_point until);
void SetIdleWaitHook(IdleWait hook);

bool Post(ThreadQueue& queue, const MSG& msg);
// Wakes the queue's thread wherever it waits for messages.
void Notify(ThreadQueue& queue);
// Queues a sent message; false when the queue has closed.
bool Enqueue(ThreadQueue& target, std::shared_ptr<SentMessage> message);
// Sends run to target's thread and waits, running messages sent to this thread meanwhile.
// True with the result when it ran; false when it timed out (a message not yet started is
// withdrawn) or the target's thread ended. On false, *running (when given) tells whether the
// receiver had started it: it then runs to its end there; otherwise it never runs.
bool SendAndWait(ThreadQueue& target, std::function<LRESULT()> run, DWORD milliseconds,
                 LRESULT* result, bool* running = nullptr);
// Takes a queued message back when the receiver has not started it; true when it did.
bool Withdraw(ThreadQueue& target, const std::shared_ptr<SentMessage>& message);
// Runs one message sent to this thread, when one waits; true when it ran one.
bool RunIncomingSend(ThreadQueue& self);
// An eventfd that becomes readable when anything is queued for this queue's thread while
// queue.polling is set; the thread sets it with queue.mutex held after it found nothing to
// do, so nothing queued after that is missed.
int WakeFd(ThreadQueue& self);
void DrainWakeFd(ThreadQueue& self);

// Timers: SetTimer semantics on the queue of the window's (or the calling) thread.
void AddTimer(ThreadQueue& queue, HWND hwnd, UINT_PTR id, UINT elapse, LPARAM proc);
bool RemoveTimer(ThreadQueue& queue, HWND hwnd, UINT_PTR id);
void RemoveTimersOf(ThreadQueue& queue, HWND hwnd);
// True when the queue has the timer (hwnd, id) with the procedure proc.
bool IsTimerProc(ThreadQueue& queue, HWND hwnd, UINT_PTR id, LPARAM proc);

}  // namespace plat::detail
