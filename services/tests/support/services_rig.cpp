#include "services/tests/support/services_rig.h"

#include <stdlib.h>

#include <filesystem>
#include <new>

#include "foundation/ipc/shared_device_state.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/services_program.h"

namespace fs = std::filesystem;

namespace {

// This process plays the GUI: its view of the shared device slot is opened once per process,
// in the runtime folder of the test that first used it. Each test has a runtime folder and a
// services program of its own, so the view is opened again in this test's folder; otherwise a
// later test reads an earlier test's slot, which names an earlier phone.
void OpenSlotOfThisTest() {
  CSharedDeviceState& state = GetSharedDeviceState();
  state.~CSharedDeviceState();
  new (&state) CSharedDeviceState();
}

constexpr const char* kVariables[] = {"QUIL_MONITOR_PASS_MS", "QUIL_FLOW_PAUSE_MS", "QUIL_DRIVER_PATH", "QUIL_UDEVADM"};

}  // namespace

ServicesRig::ServicesRig() {
  if (!Ready()) return;
  OpenSlotOfThisTest();
  root_ = phone_.folder().path();
  const std::string program = root_ + "/program";
  const std::string bin = QUIL_TEST_BIN_DIR;
  const std::string web = store_.HttpBase();
  PrepareProgramFolder(
      program, bin,
      "Identify=" + web + "\nDriverSearch=" + web + "\nUpdateCheck=" + web + "\nStatisticsConfig=" + web + "\n");
  setenv("QUIL_MONITOR_PASS_MS", "50", 1);
  setenv("QUIL_FLOW_PAUSE_MS", "20", 1);
  // A driver install (a phone seen without its node while it leaves) stays in the test's
  // folders: never the system's rules folder and udev.
  rules_ = root_ + "/rules";
  fs::create_directories(rules_);
  setenv("QUIL_DRIVER_PATH", rules_.c_str(), 1);
  setenv("QUIL_UDEVADM", "/bin/true", 1);
  // adb's vendor list is written under the home folder: the test's own.
  home_ = root_ + "/home";
  fs::create_directories(home_ + "/.android");
  setenv("HOME", home_.c_str(), 1);
  fs::copy_file(bin + "/task_stand_in", program + "/Quillmate");
  fs::copy_file(bin + "/task_stand_in", program + "/QuilmTask");
  for (const char* file : {"adb", "DaskConnectAssistant.apk", "appcenter4android_702876.apk", "DPInst"}) {
    fs::create_symlink(bin + "/" + file, program + "/" + file);
  }
  tree().AddRootHub(1, 4);
}

ServicesRig::~ServicesRig() {
  if (process_ != nullptr) TerminateServicesProgram(process_, 10000);
  for (const char* name : kVariables) unsetenv(name);
}

bool ServicesRig::Ready() const { return phone_.started() && store_.Running(); }

bool ServicesRig::Start() {
  process_ = StartServicesProgram(QUIL_TEST_BIN_DIR);
  if (process_ == nullptr) return false;
  worker_ = WaitForWorkerWindow();
  return worker_ != nullptr;
}

plat::DWORD ServicesRig::Stop(plat::DWORD timeout_ms) {
  const plat::DWORD code = CloseServicesProgram(worker_, process_, timeout_ms);
  process_ = nullptr;
  return code;
}

std::string ServicesRig::Plug(const std::string& serial) {
  const std::string name = tree().Plug("usb1", 2, phonesim::AndroidPhone(kVid, kPid, serial));
  NotifyDevicesChanged();
  return name;
}

void ServicesRig::Unplug(const std::string& name) {
  tree().Unplug(name);
  NotifyDevicesChanged();
}

bool ServicesRig::NotifyDevicesChanged() {
  return plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
}
