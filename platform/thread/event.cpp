// Unnamed events.
#include <memory>

#include "platform/base/kernel_object.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// An unnamed event. Its state changes only inside ChangeState, under the wait lock.
class Event : public EventObject {
 public:
  // Takes no lock: the event has no handle yet while it is being built.
  Event(bool manual_reset, bool signalled) : manual_reset_(manual_reset), signalled_(signalled) {}

  // An auto-reset event gives up its signal to the caller that acquires it, so one Set lets one
  // acquire through. A manual-reset event stays signalled until Reset.
  bool TryAcquire() override {
    if (!signalled_) return false;
    if (!manual_reset_) signalled_ = false;
    return true;
  }

  // Gives back the signal that a successful TryAcquire took. A manual-reset event lost nothing, so
  // there is nothing to restore.
  void Unacquire() override {
    if (!manual_reset_) signalled_ = true;
  }

  void Set() override {
    ChangeState([&] { signalled_ = true; });
  }

  void Reset() override {
    ChangeState([&] { signalled_ = false; });
  }

 private:
  const bool manual_reset_;
  bool signalled_;
};

}  // namespace

HANDLE CreateEvent(BOOL manual_reset, BOOL initial_state) {
  return RegisterKernelObject(std::make_shared<Event>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE event) {
  // Asks for the EventObject base, so the call does not depend on the class above.
  const auto object = GetKernelObjectAs<EventObject>(event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  const auto object = GetKernelObjectAs<EventObject>(event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Reset();
  return TRUE;
}

}  // namespace plat
