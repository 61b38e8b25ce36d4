// The real QuilmServices for a benchmark: a USB tree with one empty root hub, a stand-in for the
// GUI, and the program of QUIL_BIN_DIR with its worker window. The program is closed when this
// goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_program.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"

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

// The folders of an install benchmark below folder: the program's data, registry and runtime
// folders (the variables point there), its program folder, and a copy of storesim's catalogue,
// whose path comes back.
inline std::string PrepareInstallBenchFolders(const std::string& folder) {
  namespace fs = std::filesystem;
  for (const char* sub : {"appdata", "registry", "runtime", "catalogue"}) fs::create_directories(folder + "/" + sub);
  setenv("QUIL_APPDATA", (folder + "/appdata").c_str(), 1);
  setenv("QUIL_REGISTRY", (folder + "/registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
  PrepareProgramFolder(folder + "/program", QUIL_BIN_DIR, "Identify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\n");
  const std::string catalogue = folder + "/catalogue";
  fs::copy(storesim::StoreSimProcess::CatalogueFolder(), catalogue, fs::copy_options::recursive);
  return catalogue;
}

// A booted simulated phone of this serial.
inline void AddBenchPhone(PhoneSim& phone, const char* serial) {
  phone.AddPhone(serial);
  phone.WritePhoneFile(serial, "props", "ro.build.version.release=13\nro.build.version.sdk=33\nsys.boot_completed=1\n");
}

// Plugs the phone of this serial into the program's USB tree and waits until it is reported
// and its properties read; false when it was not reported within wait_ms.
inline bool PlugBenchPhone(BenchServices& services, const char* serial, int wait_ms) {
  services.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, serial));
  plat::PostMessage(services.worker(), plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
  if (!services.gui().WaitForCode(kMsgDevicePresent, wait_ms)) return false;
  SendToWorker(services.worker(), kMsgDeviceProps, "");
  return services.gui().WaitForCode(kMsgDeviceProps, wait_ms);
}
