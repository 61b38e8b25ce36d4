// What the driver flow of a phone needs of the program around it: the ADB manager's resume, the
// connected event and the start of the store-app updater. The services program sets the host at
// start-up; without one the flow skips the resume and the updater and sends the event itself.
#pragma once

#include <string>

#include "foundation/records/usb_device_info.h"
#include "platform/base/win_types.h"

// The flow's waits; the defaults are the production values, tests shorten them.
struct DeviceFlowTimings {
  // The pause between two " devices" queries and around the adb restarts of the retries.
  plat::DWORD retry_pause_ms = 900;
  // Tries of the second adb call for a phone adb does not list.
  int unlisted_tries = 10;
  // Time limits of the first and the second " devices" query.
  plat::DWORD first_query_ms = 6000;
  plat::DWORD second_query_ms = 10000;
  // The pause before each repeated driver check.
  plat::DWORD recheck_pause_ms = 1000;
  // The longest wait for the driver installer program.
  plat::DWORD installer_wait_ms = 300000;
  // The longest wait for a phone with USB debugging off to offer adb, behind the guidance.
  plat::DWORD debugging_wait_ms = 60000;
};

class IDeviceFlowHost {
 public:
  virtual ~IDeviceFlowHost() = default;
  // Stores the serial and starts the agent set-up.
  virtual void OnResume(const std::wstring& serial) = 0;
  // Sends the connected event (its bytes) to the GUI, only while the program still publishes
  // this phone as its device; false when the phone left meanwhile and nothing was sent.
  virtual bool SendConnectedEvent(const USBDeviceInfo& phone, const unsigned char* message, plat::DWORD size) = 0;
  // Creates the silent installer and starts the store-app updater thread.
  virtual void StartStoreAppUpdater() = 0;
  // The count the connected event carries: stored tasks left unfinished by an earlier run of
  // the program, not those this run queued or took up.
  virtual int CountEarlierRunTasks() = 0;
};

// The process-wide host (not owned) and timings; set before the first flow runs.
void SetDeviceFlowHost(IDeviceFlowHost* host);
IDeviceFlowHost* GetDeviceFlowHost();
void SetDeviceFlowTimings(const DeviceFlowTimings& timings);
DeviceFlowTimings GetDeviceFlowTimings();
// The timings with QUIL_FLOW_PAUSE_MS (every pause of the flow; tests shorten them) applied
// when it is set.
DeviceFlowTimings DeviceFlowTimingsFromEnvironment();
