/*
 * Keeps the process-wide handle table and runs the waits. The table lock guards only the lookup of
 * handles; the wait lock guards the state of the objects. A wait first turns its handles into
 * shared references, then, under the wait lock, tries the objects and sleeps on the one condition
 * variable until ChangeState, a poll interval or the deadline wakes it to try again. Because the
 * wait holds references, closing a handle meanwhile neither ends the wait nor destroys the object.
 */
#include "platform/base/kernel_object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/thread/thread.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Values rise by 4 (0x100, 0x104, 0x108) and closed ones are not put back in use, so a stale
  // handle is not found instead of naming a newer object.
  std::uintptr_t next = 0x100;
};

// Both live for the whole process: threads may still wait or close handles during exit.
HandleTable& Table() {
  static auto* table = new HandleTable;
  return *table;
}

struct WaitState {
  std::mutex mutex;
  std::condition_variable changed;
};

WaitState& Waits() {
  static auto* waits = new WaitState;
  return *waits;
}

// Takes every object (wait-all) or the first signalled one; WAIT_TIMEOUT when not satisfied.
DWORD TryWait(const std::vector<std::shared_ptr<KernelObject>>& objects, bool wait_all) {
  if (!wait_all) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->TryAcquire()) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
  }
  // Counts the objects taken so far. When the third of three is not signalled, the first two are
  // given back in reverse order; the wait lock is held throughout, so no other wait sees the
  // half-taken state.
  size_t taken = 0;
  while (taken < objects.size() && objects[taken]->TryAcquire()) ++taken;
  if (taken == objects.size()) return WAIT_OBJECT_0;
  while (taken > 0) objects[--taken]->Unacquire();
  return WAIT_TIMEOUT;
}

}  // namespace

void KernelObject::ChangeState(const std::function<void()>& change) {
  auto& waits = Waits();
  {
    std::lock_guard lock(waits.mutex);
    change();
  }
  // One condition variable serves all waits, so waking a single thread could pick one that waits
  // for a different object.
  waits.changed.notify_all();
}

HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const auto value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> GetKernelObject(HANDLE handle) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // destroyed after the table lock is released
  auto& table = Table();
  {
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it != table.objects.end()) {
      object = std::move(it->second);
      table.objects.erase(it);
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE source, HANDLE* target) {
  auto object = GetKernelObject(source);
  if (!object || !target) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = RegisterKernelObject(std::move(object));
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  // The shortest interval rules the whole wait. INFINITE is the largest DWORD, so it survives the
  // minimum only when no object needs polling.
  DWORD poll = INFINITE;
  for (DWORD i = 0; i < count; ++i) {
    auto object = GetKernelObject(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    poll = std::min(poll, object->PollInterval());
    objects.push_back(std::move(object));
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(milliseconds);
  auto& waits = Waits();
  std::unique_lock lock(waits.mutex);
  for (;;) {
    // Tried before the clock is read, so a timeout of 0 still tests the objects once; a spurious
    // wake-up just repeats the test.
    const DWORD result = TryWait(objects, wait_all != FALSE);
    if (result != WAIT_TIMEOUT) return result;
    const auto now = Clock::now();
    if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
    if (poll != INFINITE) {
      auto wake = now + std::chrono::milliseconds(poll);
      // Sleep no longer than the time left: with a poll of 50 ms and 20 ms to go, the wait wakes
      // after 20.
      if (milliseconds != INFINITE) wake = std::min(wake, deadline);
      waits.changed.wait_until(lock, wake);
    } else if (milliseconds != INFINITE) {
      waits.changed.wait_until(lock, deadline);
    } else {
      waits.changed.wait(lock);
    }
  }
}

}  // namespace plat
