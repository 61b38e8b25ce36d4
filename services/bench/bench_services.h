// The real QuilmServices for a benchmark: a USB tree with one empty root hub, a stand-in for the
// GUI, and the program of QUIL_BIN_DIR with its worker window. The program is closed when this
// goes.
#pragma once

#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_program.h"
#include "tools/phonesim/usb_sandbox.h"

class BenchServices {
 public:
  explicit BenchServices(plat::DWORD close_timeout_ms) : close_timeout_ms_(close_timeout_ms) {
    sandbox_.tree().AddRootHub(1, 4);
  }
  ~BenchServices() {
    if (process_ != nullptr) CloseServicesProgram(worker_, process_, close_timeout_ms_);
  }
  BenchServices(const BenchServices&) = delete;
  BenchServices& operator=(const BenchServices&) = delete;

  // Starts the program and waits up to 30 s for its worker window; false when it did not start.
  bool Start() {
    process_ = StartServicesProgram(QUIL_BIN_DIR, &pid_);
    if (process_ == nullptr) return false;
    worker_ = WaitForWorkerWindow(600);
    return true;
  }

  phonesim::SysfsTree& tree() { return sandbox_.tree(); }
  GuiStandIn& gui() { return gui_; }
  plat::HWND worker() const { return worker_; }
  plat::DWORD pid() const { return pid_; }

 private:
  plat::DWORD close_timeout_ms_;
  phonesim::UsbSandbox sandbox_;
  GuiStandIn gui_;
  plat::HANDLE process_ = nullptr;
  plat::DWORD pid_ = 0;
  plat::HWND worker_ = nullptr;
};
