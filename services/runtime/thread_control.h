// What the exit watcher stops: objects that own a thread or a window.
#pragma once

class IThreadControl {
 public:
  // Told by the exit watcher just before the process ends: returns at once, never waits for
  // a thread.
  virtual void StopForExit() = 0;
  virtual ~IThreadControl() = default;
};
