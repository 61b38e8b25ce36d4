// The one way a test waits for something another thread or process does: poll the condition,
// bounded by a limit long enough for a loaded machine running sanitizer builds.
#pragma once

#include <functional>

// A minute: generous, since the machine may run several sanitizer builds at once.
inline constexpr int kLongWaitMs = 60000;

// Polls condition every poll_ms until it holds (true) or timeout_ms passed by the clock (false;
// the condition is asked once more at the end). A costly condition (a screen read) polls slower.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = kLongWaitMs, int poll_ms = 10);
