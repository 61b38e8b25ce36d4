// One run of the GUI for end-to-end tests on an X display (under xvfb-run): openbox, storesim,
// the simulated phone behind Debian's adb, the real QuilmServices and Quillmate started from a
// program folder of the test's own. The test reads controls through the test build's probe,
// answers the program's prompts through the prompt script and clicks and types as a person
// does (XTest), at the places the probe reports.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "devicelink/tests/support/phone_sim.h"
#include "platform/base/win_types.h"
#include "platform/thread/thread.h"
#include "shell/tests/e2e/x_desktop.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/testing/control_probe.h"

// Waits are generous: the machine runs several sanitizer builds at once.
inline constexpr int kGuiWaitMs = 120000;

// A window of the GUI as the probe and the window manager know it.
struct GuiWindow {
  std::wstring parent_class;  // a child window: its top-level parent's class and title
  std::wstring parent_title;
  std::wstring window_class;
  std::wstring title;
};

class GuiSession {
 public:
  explicit GuiSession(const storesim::StoreSimProcess::Options& store = {});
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
  // Plugs the phone (already added to the simulator) into the simulated USB tree and tells
  // the services program; Unplug takes it out again.
  void Plug(const std::string& serial);
  void Unplug();
  // Quillmate with the arguments given; false when it did not start.
  bool StartGui(const std::wstring& arguments = L"");
  // Waits for Quillmate to end; its exit code, or -1 when it did not end in time.
  int WaitForGuiEnd();
  bool GuiRunning() const;

  ui::testing::ControlState Probe(const GuiWindow& window, const std::wstring& control);
  // Waits until the control's text is text.
  bool WaitForText(const GuiWindow& window, const std::wstring& control, const std::wstring& text,
                   int limit_ms = kGuiWaitMs);
  // Clicks the control's centre (offset from its left top when dx, dy are given).
  bool Click(const GuiWindow& window, const std::wstring& control, int dx = -1, int dy = -1);
  // Screen coordinates of a point of the window's client area.
  bool ToScreen(const GuiWindow& window, int* x, int* y);
  // A left click at a point of the screen.
  static void ClickScreen(int x, int y);
  // Keys as a keyboard types them into the focused widget; '\n' is Return, '\x01' Ctrl+A.
  static void TypeKeys(const std::string& text);

  std::string GuiLog() const;
  // The screen, saved beside the test binary.
  static void Screenshot(const std::string& name);

 private:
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

// Polls cond until it holds or limit_ms passed by the clock (a slow cond counts too).
template <typename Cond>
bool WaitFor(Cond cond, int limit_ms = kGuiWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    plat::Sleep(50);
  }
  return true;
}
