// What the exit watcher stops: objects that own a thread or a window.
#pragma once

class IThreadControl {
 public:
  virtual void Stop() = 0;
  virtual ~IThreadControl() = default;
};
