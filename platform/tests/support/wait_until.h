// The one way a test waits for something another thread or process does: poll the condition,
// bounded by a limit long enough for a loaded machine running sanitizer builds. Header-only, so
// the GUI layer's test input (ui/testing) and its drawn tests share it without more libraries.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/thread/thread.h"

// A minute: generous, since the machine may run several sanitizer builds at once.
inline constexpr int kLongWaitMs = 60000;

// Polls condition every poll_ms until it holds (true) or timeout_ms passed by the clock (false;
// the condition is asked once more at the end). A costly condition (a screen read) polls slower.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = kLongWaitMs, int poll_ms = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}

// Runs what waits in the calling thread's queue (posted messages, due timers).
inline void PumpMessages() {
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
}

// WaitUntil on a thread that owns windows: its queue runs between the polls, so the messages and
// timers the condition waits for are handled.
inline bool PumpUntil(const std::function<bool()>& condition, int timeout_ms = kLongWaitMs) {
  return WaitUntil(
      [&] {
        PumpMessages();
        return condition();
      },
      timeout_ms, 5);
}
