// Quillmate on the X display for the drawn benchmarks (scripts/bench.sh runs them on an X
// server of its own): a program folder of its own (the program, the skin, kv.db, no
// statistics), the user's folders in a temporary folder, the services program's mutex held by
// the benchmark, which plays the services program; the GUI started and closed as a person
// would, and the screen read back.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "foundation/ipc/tagged_msg.h"
#include "platform/base/win_types.h"
#include "platform/tests/support/temp_folder.h"

// The pixels (0xRRGGBB) of a screen rectangle, row by row; empty when it cannot be read.
std::vector<unsigned long> ScreenArea(::Display* display, int x, int y, int width, int height);
unsigned long ScreenPixel(::Display* display, int x, int y);

// A tagged message to the GUI's IPC window, as the services program sends it.
void SendToGui(plat::DWORD code, const CTaggedMsgBuilder& message);

class GuiFolders {
 public:
  // with_web_pages: the program folder also gets the local web pages (pcskin).
  explicit GuiFolders(bool with_web_pages = false);
  ~GuiFolders();
  GuiFolders(const GuiFolders&) = delete;
  GuiFolders& operator=(const GuiFolders&) = delete;

  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  plat::HANDLE services_mutex_ = nullptr;
};

// Starts the program folder's Quillmate; its process handle, or null.
plat::HANDLE StartGui(const GuiFolders& folders);
// Waits up to timeout_ms for the GUI's IPC window; false when it did not appear.
bool WaitForGuiWindow(int timeout_ms);
// The frame's exit command, then up to 30 s for the program to end (ended by force after
// that); closes the handle.
void QuitGui(plat::HANDLE process);
