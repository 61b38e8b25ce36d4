// Kernel objects and the one handle table they share.
//
// Threads, events, processes, mutexes and mappings are KernelObjects. A HANDLE names one
// reference to an object; DuplicateHandle adds another, CloseHandle drops one, and the object
// lives while a handle (or a wait in progress) still refers to it. WaitForSingleObject and
// WaitForMultipleObjects work on every KernelObject.
//
// Writing a new kind of object:
//   class MyObject : public plat::KernelObject {
//     bool TryAcquire() override;   // signalled? then take what a wait takes
//     void Unacquire() override;    // give it back (only when TryAcquire takes something)
//   };
//   HANDLE h = plat::RegisterKernelObject(std::make_shared<MyObject>(...));
//
// Every wait runs under one process-wide wait lock. TryAcquire and Unacquire are called with
// it held and must not block. State that changes in this process changes inside
// KernelObject::ChangeState, which takes the same lock and wakes the waiters; so that state
// needs no lock of its own. State that changes in another process (a child ends, another
// process releases a lock) is found by polling: PollInterval says how often a wait re-tests.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/win_types.h"

namespace plat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // True when the object is signalled; takes what a satisfied wait takes (an auto-reset
  // event is reset, a mutex becomes owned). Called with the wait lock held.
  virtual bool TryAcquire() = 0;

  // Gives back what a successful TryAcquire took, when a wait-all could not take all of its
  // objects. Called with the wait lock held. Objects a wait does not change need nothing.
  virtual void Unacquire() {}

  // How often (ms) a wait re-tests this object; INFINITE when every change of its state goes
  // through ChangeState.
  virtual DWORD PollInterval() const { return INFINITE; }

 protected:
  // Runs change with the wait lock held, then wakes every wait to test its objects again.
  // change must not block or call back into this layer.
  static void ChangeState(const std::function<void()>& change);
};

// The objects SetEvent and ResetEvent work on: unnamed events and named ones.
class EventObject : public KernelObject {
 public:
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

// Adds an object to the handle table and returns a new handle to it (never null and never
// INVALID_HANDLE_VALUE); null for a null object.
HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object);

// The object a handle names; null when the handle is not open.
std::shared_ptr<KernelObject> GetKernelObject(HANDLE handle);

template <class T>
std::shared_ptr<T> GetKernelObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(GetKernelObject(handle));
}

}  // namespace plat
