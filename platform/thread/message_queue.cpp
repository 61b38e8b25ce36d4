/*
 * Gives each thread a queue of posted messages, timers and a quit flag, and runs calls that other
 * threads send to it. Producers change the queue under its mutex and then call Notify; the owner
 * picks the work up in Retrieve, or in SendAndWait while it waits for its own answer. A sent
 * message goes through Enqueue and RunIncomingSend to Complete, which stores the result under the
 * waiter's mutex and wakes it. Closing a queue makes Post and Enqueue refuse and answers what is
 * still pending as not delivered.
 */
#include "platform/thread/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace plat::detail {
namespace {

// The mutex guards only the map; each queue has its own.
struct Registry {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Lives for the whole process: thread-local queues close during exit.
Registry& Queues() {
  static auto* registry = new Registry;
  return *registry;
}

// Atomic because threads read the hooks without a lock. Null means none is installed.
std::atomic<void (*)(DWORD)> g_thread_end_hook{nullptr};
std::atomic<IdleWait> g_idle_wait_hook{nullptr};

// Closes the thread's queue when the thread ends (threads not started by the layer included).
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    // CloseCurrentQueue moves the pointer out, so after an explicit close this finds null and does
    // not close twice.
    if (queue) CloseCurrentQueue();
  }
};

thread_local QueueHolder t_queue;

void SignalWakeFd(ThreadQueue& queue) {
  const int fd = queue.wake_fd.load();
  // An owner that is not polling sleeps on the condition variable, which Notify has already
  // signalled.
  if (fd < 0 || !queue.polling.load()) return;
  const std::uint64_t one = 1;
  // The result can be ignored: the non-blocking eventfd refuses a write only when its counter is
  // nearly full, and then it is readable anyway.
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

void Complete(SentMessage& message, LRESULT result, bool answered) {
  if (message.waiter) {
    auto& waiter = *message.waiter;
    {
      // The waiter tests done under this same mutex, so it sees the result complete and cannot
      // miss the wake-up.
      std::lock_guard lock(waiter.mutex);
      message.done = true;
      message.answered = answered;
      message.result = result;
    }
    Notify(waiter);
  }
  // Runs after the waiter's mutex is released, so the callback does not hold it.
  if (message.on_done) message.on_done(result, answered);
}


// A null hwnd accepts every window, and (HWND)-1 only messages without one. The range includes
// both ends: 5 to 7 passes 5, 6 and 7, while 0 to 0 passes everything.
bool Matches(HWND msg_hwnd, UINT message, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (message == WM_QUIT) return true;
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (msg_hwnd) return false;
  } else if (hwnd && msg_hwnd != hwnd) {
    return false;
  }
  return (filter_min == 0 && filter_max == 0) || (message >= filter_min && message <= filter_max);
}

// Takes the next message for GetMessage/PeekMessage. Sent messages run first; then posted
// messages in order, the quit flag, and due timers. False when nothing is there and !wait.
bool Retrieve(ThreadQueue& queue, MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max,
              bool remove, bool wait) {
  std::unique_lock lock(queue.mutex);
  bool polled = false;
  for (;;) {
    if (!queue.sends.empty()) {
      // RunIncomingSend locks this mutex itself, and the sent call may post to this queue. The
      // scan then starts again, since the queue may have changed meanwhile.
      lock.unlock();
      RunIncomingSend(queue);
      lock.lock();
      continue;
    }
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
      if (!Matches(it->hwnd, it->message, hwnd, filter_min, filter_max)) continue;
      *msg = *it;
      if (remove) queue.posted.erase(it);
      return true;
    }
    // Reached only when no posted message passes the filter, so matching messages are delivered
    // before the quit.
    if (queue.quit) {
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, GetTickCount()};
      if (remove) queue.quit = false;
      return true;
    }
    const auto now = Clock::now();
    auto next_due = Clock::time_point::max();
    for (auto& timer : queue.timers) {
      if (!Matches(timer.hwnd, WM_TIMER, hwnd, filter_min, filter_max)) continue;
      if (timer.due <= now) {
        *msg = MSG{timer.hwnd, WM_TIMER, timer.id, timer.proc, GetTickCount()};
        // Counts from now, not from the old due time, so missed ticks merge. With elapse 100, a
        // timer due at 1000 and taken at 1350 is next due at 1450. A timer that is only peeked at
        // stays due.
        if (remove) timer.due = now + std::chrono::milliseconds(timer.elapse);
        return true;
      }
      next_due = std::min(next_due, timer.due);
    }
    const auto idle_wait = g_idle_wait_hook.load();
    if (!wait) {
      // Once: requests already waiting on the thread's window sockets are taken.
      if (polled || !idle_wait || !idle_wait(queue, lock, now)) return false;
      // Leads to one more scan for whatever the hook took in; after that, an empty scan returns
      // false.
      polled = true;
      continue;
    }
    if (idle_wait && idle_wait(queue, lock, next_due)) continue;
    // No timer passes the filter, so there is no deadline. A spurious wake-up does no harm,
    // because the loop scans again.
    if (next_due == Clock::time_point::max()) {
      queue.wake.wait(lock);
    } else {
      queue.wake.wait_until(lock, next_due);
    }
  }
}

}  // namespace

// The callers here change the queue under its mutex and release it first, so the woken thread
// finds the change and can lock at once.
void Notify(ThreadQueue& queue) {
  queue.wake.notify_all();
  SignalWakeFd(queue);
}

ThreadQueue::~ThreadQueue() {
  const int fd = wake_fd.load();
  // Runs when the last shared_ptr goes, so a sender still holding the queue never writes to a
  // closed descriptor.
  if (fd >= 0) ::close(fd);
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  // Only the owning thread reaches its t_queue, so this test needs no lock.
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    auto& registry = Queues();
    std::lock_guard lock(registry.mutex);
    registry.queues[queue->thread_id] = queue;
    t_queue.queue = std::move(queue);
  }
  return t_queue.queue;
}

// The shared_ptr keeps the queue valid even if its thread ends right afterwards; Post and Enqueue
// then return false.
std::shared_ptr<ThreadQueue> FindQueue(DWORD thread_id) {
  auto& registry = Queues();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.queues.find(thread_id);
  return it == registry.queues.end() ? nullptr : it->second;
}

void SetThreadEndHook(void (*hook)(DWORD thread_id)) { g_thread_end_hook = hook; }

void SetIdleWaitHook(IdleWait hook) { g_idle_wait_hook = hook; }

void CloseCurrentQueue() {
  auto queue = std::move(t_queue.queue);
  if (!queue) return;
  // The hook runs while the queue is still registered and open. Sends that arrive during it are
  // answered below as not delivered.
  if (const auto hook = g_thread_end_hook.load()) hook(queue->thread_id);
  {
    auto& registry = Queues();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.queues.find(queue->thread_id);
    // Erases the entry only if it is still this queue, since the id may by now belong to another
    // one.
    if (it != registry.queues.end() && it->second == queue) registry.queues.erase(it);
  }
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(queue->mutex);
    queue->closed = true;
    // Taken in the same locked step that sets closed, so no send can slip in and stay unanswered.
    // Complete runs after the unlock because it locks the waiter's queue and calls on_done.
    pending.swap(queue->sends);
    queue->posted.clear();
    queue->timers.clear();
  }
  for (auto& message : pending) Complete(*message, 0, false);
}

bool Post(ThreadQueue& queue, const MSG& msg) {
  {
    std::lock_guard lock(queue.mutex);
    if (queue.closed) return false;
    queue.posted.push_back(msg);
    // The time is set here, whatever the caller passed in.
    queue.posted.back().time = GetTickCount();
  }
  Notify(queue);
  return true;
}

bool Enqueue(ThreadQueue& target, std::shared_ptr<SentMessage> message) {
  {
    std::lock_guard lock(target.mutex);
    if (target.closed) return false;
    target.sends.push_back(std::move(message));
  }
  Notify(target);
  return true;
}

bool RunIncomingSend(ThreadQueue& self) {
  std::shared_ptr<SentMessage> message;
  {
    std::lock_guard lock(self.mutex);
    if (self.sends.empty()) return false;
    message = std::move(self.sends.front());
    self.sends.pop_front();
    // Set in the same locked step as the removal, so SendAndWait can tell a message taken to run
    // from one dropped by a closing queue.
    message->started = true;
  }
  // No queue mutex is held during run, so it may post or send messages itself.
  Complete(*message, message->run(), true);
  return true;
}

bool SendAndWait(ThreadQueue& target, std::function<LRESULT()> run, DWORD milliseconds,
                 LRESULT* result, bool* running) {
  if (running) *running = false;
  // Creates the caller's queue if needed: the answer wakes it, and sends to the caller arrive
  // there.
  const auto self = CurrentQueue();
  auto message = std::make_shared<SentMessage>();
  message->run = std::move(run);
  message->waiter = self;
  if (!Enqueue(target, message)) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  {
    std::unique_lock lock(self->mutex);
    while (!message->done) {
      // Without this, two threads sending to each other would both block: A waits for B while B's
      // handler waits for A.
      if (!self->sends.empty()) {
        lock.unlock();
        RunIncomingSend(*self);
        lock.lock();
      } else if (milliseconds != INFINITE && Clock::now() >= deadline) {
        break;
      } else if (const auto idle_wait = g_idle_wait_hook.load();
                 idle_wait && idle_wait(*self, lock,
                                        milliseconds == INFINITE ? Clock::time_point::max()
                                                                 : deadline)) {
        continue;
      } else if (milliseconds == INFINITE) {
        self->wake.wait(lock);
      } else {
        self->wake.wait_until(lock, deadline);
      }
    }
    if (message->done) {
      *result = message->result;
      return message->answered;
    }
  }
  // Timed out: a message the receiver has not started is withdrawn; one it is running
  // finishes there and its result is dropped.
  if (!Withdraw(target, message) && running) {
    // The caller's own mutex is already released, so two threads timing out on each other cannot
    // deadlock. A failed withdrawal alone does not prove a start, since a closing queue also
    // empties its sends.
    std::lock_guard lock(target.mutex);
    *running = message->started;
  }
  return false;
}

bool Withdraw(ThreadQueue& target, const std::shared_ptr<SentMessage>& message) {
  std::lock_guard lock(target.mutex);
  // Compares pointers, so it finds this very message and not an equal one.
  const auto it = std::find(target.sends.begin(), target.sends.end(), message);
  if (it == target.sends.end()) return false;
  target.sends.erase(it);
  return true;
}

// Creates the descriptor on first use; after a failure it stays -1 and the next call tries again.
// Check and store are separate steps, so two threads must not call this at once for one queue.
int WakeFd(ThreadQueue& self) {
  int fd = self.wake_fd.load();
  if (fd < 0) {
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    self.wake_fd = fd;
  }
  return fd;
}

void DrainWakeFd(ThreadQueue& self) {
  std::uint64_t value = 0;
  const int fd = self.wake_fd.load();
  // One read returns the whole counter and resets it: after three writes it yields 3, and one
  // drain is enough.
  if (fd >= 0) [[maybe_unused]] const auto got = ::read(fd, &value, sizeof value);
}

void AddTimer(ThreadQueue& queue, HWND hwnd, UINT_PTR id, UINT elapse, LPARAM proc) {
  {
    std::lock_guard lock(queue.mutex);
    const auto due = Clock::now() + std::chrono::milliseconds(elapse);
    const auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Setting the same window and id again replaces the timer and restarts its period.
    if (it != queue.timers.end()) {
      *it = Timer{hwnd, id, elapse, proc, due};
    } else {
      queue.timers.push_back(Timer{hwnd, id, elapse, proc, due});
    }
  }
  // The owner may be sleeping until a later deadline, or without one, and must work it out again.
  Notify(queue);
}

bool RemoveTimer(ThreadQueue& queue, HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(queue.mutex);
  return std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

void RemoveTimersOf(ThreadQueue& queue, HWND hwnd) {
  std::lock_guard lock(queue.mutex);
  std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

bool IsTimerProc(ThreadQueue& queue, HWND hwnd, UINT_PTR id, LPARAM proc) {
  std::lock_guard lock(queue.mutex);
  return std::any_of(queue.timers.begin(), queue.timers.end(), [&](const Timer& t) {
    return t.hwnd == hwnd && t.id == id && t.proc == proc;
  });
}

}  // namespace plat::detail

namespace plat {

using namespace detail;

BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  // A thread can always post to itself, as its queue is made on demand; another thread must
  // already have one.
  const auto queue = thread_id == GetCurrentThreadId() ? CurrentQueue() : FindQueue(thread_id);
  if (!queue || !Post(*queue, MSG{nullptr, message, wparam, lparam, 0})) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The result needs no check: with wait set, Retrieve returns only once it has filled msg.
  Retrieve(*CurrentQueue(), msg, hwnd, filter_min, filter_max, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  // Stands in for a null msg, so the caller can test for a message, or remove one, without
  // receiving it.
  MSG ignored;
  return Retrieve(*CurrentQueue(), msg ? msg : &ignored, hwnd, filter_min, filter_max,
                  (remove & PM_REMOVE) != 0, false)
             ? TRUE
             : FALSE;
}

// Quit is a flag, not a queued message: two calls before it is taken give one WM_QUIT with the
// later exit code.
void PostQuitMessage(int exit_code) {
  const auto queue = CurrentQueue();
  {
    std::lock_guard lock(queue->mutex);
    queue->quit = true;
    queue->quit_code = exit_code;
  }
  Notify(*queue);
}

}  // namespace plat
