// Stands in for the GUI in setup tests: a window of the GUI's main frame (its class and title)
// that appends "started <pid>" to $QUIL_TEST_MARKER and, when the frame is closed,
// "closed <pid>" before it ends (exit 0). QUIL_TEST_GUI_MODE=stubborn: a close is noted and
// ignored.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/window/window.h"
#include "shell/shell_defs.h"

namespace {

void Note(const char* what) {
  const char* marker = std::getenv("QUIL_TEST_MARKER");
  if (marker) std::ofstream(marker, std::ios::app) << what << " " << getpid() << "\n";
}

plat::LRESULT FrameProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message == plat::WM_CLOSE) {
    Note("closed");
    const char* mode = std::getenv("QUIL_TEST_GUI_MODE");
    if (mode && std::string(mode) == "stubborn") return 0;
  }
  if (message == plat::WM_DESTROY) plat::PostQuitMessage(0);
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

int main() {
  plat::WNDCLASS frame_class;
  frame_class.lpfnWndProc = &FrameProc;
  frame_class.lpszClassName = kMainFrameClass;
  plat::RegisterClass(&frame_class);
  if (!plat::CreateWindowEx(0, kMainFrameClass, kMainFrameTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) {
    return 1;
  }
  Note("started");
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  return 0;
}
