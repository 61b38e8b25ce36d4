// One run of the GUI for end-to-end tests on an X display (under xvfb-run): openbox, storesim,
// the simulated phone behind Debian's adb, the real QuilmServices and Quillmate started from a
// program folder of the test's own, either by the test or, as on a user's machine, by the
// services program when a phone is plugged in. The test reads controls through the test
// build's probe, answers the program's prompts through the prompt script and clicks and types
// as a person does (XTest), at the places the probe reports.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/tests/support/phone_sim.h"
#include "platform/base/win_types.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/testing/control_probe.h"
#include "ui/tests/drawn/x_desktop.h"

// Waits are generous: the machine runs several sanitizer builds at once.
inline constexpr int kGuiWaitMs = 120000;

// A window of the GUI as the probe and the window manager know it.
struct GuiWindow {
  std::wstring parent_class;  // a child window: its top-level parent's class and title
  std::wstring parent_title;
  std::wstring window_class;
  std::wstring title;
};

// Who starts Quillmate: the test (StartGui), or the services program when a phone comes (the
// programs are linked into the program folder, and the frame shows at once, as it does from
// the services' 5001st start on).
enum class GuiStart { kByTest, kByServices };

class GuiSession {
 public:
  explicit GuiSession(const storesim::StoreSimProcess::Options& store = {}, GuiStart start = GuiStart::kByTest);
  ~GuiSession();

  bool Ready() const;
  PhoneSim& phone() { return phone_; }
  storesim::StoreSimProcess& store() { return *store_; }
  XDesktop& desktop() { return desktop_; }
  // The test's folders: the program, the per-user data, the prompt script.
  std::string ProgramFolder() const { return phone_.folder() / "program"; }
  std::string AppData() const { return phone_.folder() / "appdata"; }
  std::string PromptFolder() const { return phone_.folder() / "prompts"; }

  // The services program, up with its worker window.
  bool StartServices();
  // Whether the services program StartServices started still runs.
  bool ServicesRunning() const;
  // Plugs the phone (already added to the simulator) into the simulated USB tree and tells
  // the services program (before_told, when given, sees the tree first); Unplug takes it out
  // again.
  void Plug(const std::string& serial, const std::function<void(phonesim::SysfsTree&, const std::string& plug)>&
                                           before_told = nullptr);
  void Unplug();
  // Plugs the phone as Plug does, with USB debugging off: it offers no adb interface.
  void PlugWithUsbDebuggingOff(const std::string& serial);
  // Quillmate with the arguments given; false when it did not start.
  bool StartGui(const std::wstring& arguments = L"");
  // Waits for Quillmate to end; its exit code, or -1 when it did not end in time.
  int WaitForGuiEnd();
  bool GuiRunning() const;

  ui::testing::ControlState Probe(const GuiWindow& window, const std::wstring& control);
  // The control and everything inside it, in tree order.
  std::vector<ui::testing::ControlNode> ProbeTree(const GuiWindow& window, const std::wstring& control);
  // Whether the window is on the screen and drew what its controls hold now.
  bool Drawn(const GuiWindow& window);
  // Waits until the control's text is text.
  bool WaitForText(const GuiWindow& window, const std::wstring& control, const std::wstring& text,
                   int limit_ms = kGuiWaitMs);
  // Clicks the control's centre (offset from its left top when dx, dy are given) once it shows
  // where it is now and takes clicks, as a person does. A click the control would ignore is never sent: the
  // window manager holds a click until it has taken it, and a pointer that moves on meanwhile
  // releases the button where it went, so a click sent before the previous one took effect
  // can be lost.
  bool Click(const GuiWindow& window, const std::wstring& control, int dx = -1, int dy = -1);
  // Screen coordinates of a point of the window's client area (in the window's own pixels, of
  // which the screen has GDK_SCALE each way).
  bool ToScreen(const GuiWindow& window, int* x, int* y);
  // The window's top-level window as the desktop shows it (named by its caption, which may
  // differ from the title the program finds it by), waiting for it; 0 when none showed.
  XWindow DesktopWindow(const GuiWindow& window);
  // A left click at a point of the screen (clicks 2: a double click).
  static void ClickScreen(int x, int y, int clicks = 1);
  // Keys as a keyboard types them into the focused widget; '\n' is Return, '\x1b' Escape,
  // '\x01' Ctrl+A.
  static void TypeKeys(const std::string& text);

  std::string GuiLog() const;
  std::string ServicesLog() const;
  // Both programs' logs and the phone's request log, for a failure's message.
  std::string Logs() const;
  // The screen, saved beside the test binary.
  static void Screenshot(const std::string& name);

 private:
  // Quillmate as the services program started it: its process id, 0 when none runs.
  int ServicesStartedGui() const;
  void LinkPrograms();
  void PlugDevice(const phonesim::UsbDevice& device,
                  const std::function<void(phonesim::SysfsTree&, const std::string& plug)>& before_told);

  GuiStart start_;
  AgentPortChoice ports_{false};
  PhoneSim phone_;
  std::unique_ptr<storesim::StoreSimProcess> store_;
  phonesim::UsbSandbox sandbox_;
  XDesktop desktop_;
  std::string plug_;
  plat::HANDLE services_ = nullptr;
  plat::HWND worker_ = nullptr;
  plat::HANDLE gui_ = nullptr;
};

// The shared wait with the desktop's limit and pace.
inline bool WaitFor(const std::function<bool()>& cond, int limit_ms = kGuiWaitMs) {
  return WaitUntil(cond, limit_ms, 50);
}
