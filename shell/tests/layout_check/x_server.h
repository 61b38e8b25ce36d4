// An X server of a given screen size for one test (Xvfb, the display number it picks itself):
// $DISPLAY points at it while it lives.
#pragma once

#include <string>

class XServer {
 public:
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // The server stays when the object goes: a display of this process stays connected to it
  // until the process ends (the test's session ends the server then).
  void KeepUntilExit() { pid_ = 0; }

 private:
  int pid_ = 0;
  std::string display_before_;
};
