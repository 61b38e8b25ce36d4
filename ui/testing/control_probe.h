// Reading what a named control of a running program shows, for end-to-end tests (test builds
// only). The program runs a hidden probe window; a test sends it a question by WM_COPYDATA
// across processes and reads the answer from the file the question names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui::testing {

// The probe window of this process (class kProbeClass, title "probe"), on a thread of its
// own until StopControlProbe.
inline constexpr wchar_t kProbeClass[] = L"QuilControlProbeWnd";
inline constexpr wchar_t kProbeTitle[] = L"probe";
void StartControlProbe();
void StopControlProbe();

struct ControlState {
  bool found = false;         // the window and the control exist
  bool window_visible = false;
  std::wstring desktop_title;  // what the desktop names the window's top-level window
  int window_width = 0, window_height = 0;  // its client area
  bool visible = false;       // the control and every parent of it are visible
  bool enabled = false;       // it takes clicks
  bool focused = false;       // it has the window's keyboard focus
  std::wstring window_focus;  // the name of the window's focused control (any control asked)
  std::wstring text;
  std::wstring url;           // a browser control's page
  bool loaded = false;        // a browser control's page finished loading
  int left = 0, top = 0, right = 0, bottom = 0;  // its place in the window's client area
};

// Asks the probe of the program that published it. The window is found by class and title
// (either may be empty), as a child of the parent window when parent_class is not empty.
// reply_folder is a folder of the test's own where the answer is written.
ControlState ProbeControl(const std::wstring& parent_class, const std::wstring& parent_title,
                          const std::wstring& window_class, const std::wstring& window_title,
                          const std::wstring& control, const std::string& reply_folder);

// One control of a subtree, in tree order (depth 0 is the control asked for).
struct ControlNode {
  int depth = 0;
  std::wstring name;
  bool visible = false;  // the control itself (its parents are the nodes above it)
  std::wstring text;
  std::wstring bk_image;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The named control and everything inside it (bounded); empty when it was not found.
std::vector<ControlNode> ProbeTree(const std::wstring& parent_class, const std::wstring& parent_title,
                                   const std::wstring& window_class, const std::wstring& window_title,
                                   const std::wstring& control, const std::string& reply_folder);

// Whether the window is on the screen and drew its controls as they are now (waits a little
// for it); false while it is not on the screen or the probe did not answer.
bool ProbeDrawn(const std::wstring& parent_class, const std::wstring& parent_title, const std::wstring& window_class,
                const std::wstring& window_title, const std::string& reply_folder);

// Has the probe post a program message to the window of its program, as the program's own
// threads do: other processes' program messages are refused there. lparam is a number, never
// an object's address. True when it was posted.
bool ProbePost(const std::wstring& window_class, const std::wstring& window_title, unsigned message,
               std::uintptr_t wparam, const std::string& reply_folder, std::intptr_t lparam = 0);

// The faults of the window's layout as drawn now (see layout_check.h); *found is false when
// the window or its probe did not answer.
std::vector<std::string> ProbeLayout(const std::wstring& parent_class, const std::wstring& parent_title,
                                     const std::wstring& window_class, const std::wstring& window_title,
                                     const std::string& reply_folder, bool* found);

}  // namespace ui::testing
