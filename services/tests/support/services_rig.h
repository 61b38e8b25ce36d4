// The real QuilmServices on a simulated machine, as the program tests of the services and of
// the media pages run it: a simulated phone behind Debian's adb, storesim for the web
// services, a simulated USB tree with one root hub, and the program folder with its database,
// endpoints, adb, agent package and stand-ins for the GUI and the task helper. Driver installs
// stay in the test's folders. The test plays the user: it plugs and unplugs phones and tells the
// program that the devices changed. A GUI stand-in, when the test wants one, is made after the
// rig: the rig chooses the runtime folder it lives in, and opens this process's view of the
// shared device slot in it.
#pragma once

#include <string>

#include "devicelink/tests/support/phone_sim.h"
#include "platform/base/win_types.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"

class ServicesRig {
 public:
  static constexpr plat::WORD kVid = 0x18D1;
  static constexpr plat::WORD kPid = 0x4EE7;

  ServicesRig();
  // Ends a program still running (after a test failed midway).
  ~ServicesRig();
  ServicesRig(const ServicesRig&) = delete;
  ServicesRig& operator=(const ServicesRig&) = delete;

  // Whether the simulators run; a test that finds them down stops at once.
  bool Ready() const;

  // Starts the program and waits for its worker window; false when either did not come.
  bool Start();
  // WM_CLOSE to the worker window; the program's exit code (STILL_ACTIVE when it did not end in
  // time).
  plat::DWORD Stop(plat::DWORD timeout_ms = 60000);

  // Plugs a phone of the usual model with this serial into port 2 of the root hub and tells
  // the program; the sysfs name to unplug it with.
  std::string Plug(const std::string& serial);
  void Unplug(const std::string& name);
  // Tells the program that the devices changed (what the kernel's notice does).
  bool NotifyDevicesChanged();

  PhoneSim& phone() { return phone_; }
  storesim::StoreSimProcess& store() { return store_; }
  phonesim::SysfsTree& tree() { return sandbox_.tree(); }
  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  // The folder where driver installs put their rules.
  const std::string& rules() const { return rules_; }
  plat::HWND worker() const { return worker_; }

 private:
  AgentPortChoice ports_{false};
  PhoneSim phone_;
  storesim::StoreSimProcess store_;
  phonesim::UsbSandbox sandbox_;
  std::string root_;
  std::string home_;
  std::string rules_;
  plat::HANDLE process_ = nullptr;
  plat::HWND worker_ = nullptr;
};
