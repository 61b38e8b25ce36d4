// Waiting for work that finishes on another thread (a native dialog on the display thread, a
// scripted answer) while the calling thread keeps handling its messages, as a modal loop does.
#pragma once

#include <functional>

namespace ui {

// Calls start with a done function (callable once, from any thread) and runs the calling
// thread's messages until done was called. A WM_QUIT met meanwhile is posted again after.
void WaitPumpingMessages(const std::function<void(std::function<void()> done)>& start);

}  // namespace ui
