// The one way a test waits for something another thread or process does: poll the condition,
// bounded by a limit long enough for a loaded machine running sanitizer builds.
#pragma once

#include <functional>

// A minute: generous, since the machine may run several sanitizer builds at once.
inline constexpr int kLongWaitMs = 60000;

// Polls condition every few milliseconds until it holds (true) or timeout_ms passed (false;
// the condition is asked once more at the end).
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = kLongWaitMs);
