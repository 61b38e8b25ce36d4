// An object handed to a window's or thread's owner through a posted message: the message's
// lParam carries it. The sender gives up the object only when the post succeeds; a post that
// fails frees it here. The receiver takes it back with TakePostedObject, which frees it when
// the handler returns. A window destroyed with the message still queued leaks the object.
#pragma once

#include <memory>

#include "platform/window/window.h"

namespace plat {

// Posts object to window; false (the object freed) when the post fails or window is null.
template <class T>
bool PostObject(HWND window, UINT message, WPARAM wparam, std::unique_ptr<T> object) {
  if (window == nullptr || !PostMessage(window, message, wparam, reinterpret_cast<LPARAM>(object.get()))) {
    return false;
  }
  object.release();
  return true;
}

// Posts object to a thread's queue; false (the object freed) when the post fails.
template <class T>
bool PostThreadObject(DWORD thread_id, UINT message, WPARAM wparam, std::unique_ptr<T> object) {
  if (thread_id == 0 || !PostThreadMessage(thread_id, message, wparam, reinterpret_cast<LPARAM>(object.get()))) {
    return false;
  }
  object.release();
  return true;
}

// The object a PostObject or PostThreadObject message carries (null for a null lParam).
template <class T>
std::unique_ptr<T> TakePostedObject(LPARAM lparam) {
  return std::unique_ptr<T>(reinterpret_cast<typename std::unique_ptr<T>::pointer>(lparam));
}

}  // namespace plat
