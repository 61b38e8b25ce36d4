/*
 * Polls on the steady clock, so wall-clock changes cannot move the deadline; a condition turning
 * true during the last sleep still counts.
 */
#include "platform/tests/support/wait_until.h"

#include <chrono>
#include <thread>

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms, int poll_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}
