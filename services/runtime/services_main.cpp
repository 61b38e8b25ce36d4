#include "services/runtime/services_main.h"

#include <cstdio>
#include <string>

#include "devicelink/adb/silent_installer.h"
#include "devicelink/device/driver_install.h"
#include "devicelink/storeapp/store_app_updater.h"
#include "foundation/base/trace_log.h"
#include "foundation/crash/crash_handler.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/environment.h"
#include "platform/base/runtime_dir.h"
#include "platform/named/named_object.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/adb/adb_manager.h"
#include "services/runtime/process_manager.h"
#include "services/runtime/worker_window.h"
#include "services/tasks/app_task_manager.h"
#include "services/usb/device_flow_services.h"
#include "services/usb/device_manager.h"
#include "services/usb/usb_manager.h"

namespace {

constexpr int kStartFailedExitCode = 1;

// A part the program cannot run without did not start: said on the terminal and in the log,
// with the reason the layer gives for a refused runtime folder or object.
int StartFailed(const char* what, plat::DWORD error) {
  const std::string refusal = plat::GetRuntimeRefusal();
  const std::string text =
      std::string(what) + " (error " + std::to_string(error) + ")" + (refusal.empty() ? "" : ": " + refusal);
  std::fprintf(stderr, "QuilmServices: %s; the program ends.\n", text.c_str());
  InitTraceLog();
  TraceLog("ServicesWinMain: %s; the program ends", text.c_str());
  return kStartFailedExitCode;
}

void StopStatistics() {
  // Stop joins the sender thread and deletes the rows that were sent again.
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->Stop();
  CPingBack::ReleaseInstance();
}

// The silent installer's requests go to the ADB manager's install queue.
void PostStoreAppInstall(int code, const void* bytes, int length) {
  if (CAdbManager* adb = CAdbManager::GetInstance()) adb->PostAdbInstallData(code, bytes, length);
}

int RunMessageLoop() {
  plat::MSG msg;
  plat::BOOL result;
  while ((result = plat::GetMessage(&msg, nullptr, 0, 0)) != 0) {
    if (result == -1) return -1;
    plat::DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// The monitor's wait between passes: QUIL_MONITOR_PASS_MS (tests), else 1000 ms; then its pause.
constexpr plat::DWORD kMonitorPassPauseMs = 50;
plat::DWORD MonitorPassWaitMs() { return plat::MillisecondsFromEnvironment(L"QUIL_MONITOR_PASS_MS", 1000); }

// Whether an arriving phone's flow starts at once: not when QUIL_MONITOR_PASSES_ONLY is "1"
// (tests that leave the flows to the regular passes).
bool MonitorStartsArrivingFlows() {
  std::wstring value;
  plat::GetEnvironmentVariable(L"QUIL_MONITOR_PASSES_ONLY", &value);
  return value != L"1";
}

}  // namespace

int ServicesWinMain() {
  plat::SetUnhandledExceptionFilter(CrashExceptionFilter);
  InstallCrashHandler();
  if (CPingBack* ping_back = CPingBack::GetInstance()) {
    ping_back->PostPingback(kStatServicesStarted, true);
  }

  plat::HANDLE mutex = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
  const plat::DWORD mutex_error = plat::GetLastError();
  if (mutex != nullptr && mutex_error == static_cast<plat::DWORD>(plat::ERROR_ALREADY_EXISTS)) {
    plat::CloseHandle(mutex);
    return -1;
  }
  // Without the mutex a second instance would run beside this one; without the shared block
  // the GUI could not see the phone.
  if (mutex == nullptr) return StartFailed("the single-instance mutex was refused", mutex_error);
  if (!GetSharedDeviceState().IsOpen()) {
    const plat::DWORD error = plat::GetLastError();
    plat::CloseHandle(mutex);
    return StartFailed("the shared device block was refused", error);
  }

  plat::CoInitialize(nullptr);
  CDeviceFlowServices flow_host;
  CLocalDatabase::GetInstance();
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->Start();
  int exit_code = kStartFailedExitCode;
  CProcessManager* processes = CProcessManager::GetInstance();
  CUsbManager* usb = nullptr;
  if (processes == nullptr || !processes->Start()) {
    StartFailed("the exit watcher could not be started", plat::GetLastError());
  } else if (usb = CUsbManager::GetInstance(); usb == nullptr || !usb->Start()) {
    StartFailed("the USB scan thread could not be started", plat::GetLastError());
  } else {
    if (CAppTaskManager* tasks = CAppTaskManager::GetInstance()) tasks->StartThreads();
    if (CAdbManager* adb = CAdbManager::GetInstance()) adb->Init();
    CSilentInstaller::SetRequestSink(&PostStoreAppInstall);
    SetDeviceFlowHost(&flow_host);
    SetDeviceFlowTimings(DeviceFlowTimingsFromEnvironment());
    if (CDeviceManager* devices = CDeviceManager::GetInstance()) {
      devices->StartMonitor(MonitorPassWaitMs(), kMonitorPassPauseMs, MonitorStartsArrivingFlows());
    }
    InitTraceLog();

    std::wstring helper;
    CUtilityFuncs::GetModulePath(&helper, L"QuilmHelper.exe");
    CUtilityFuncs::RunUpdate(helper, L"");

    if (CUsbListenWnd::GetInstance()->Create(kWorkerWndTitle)) {
      exit_code = RunMessageLoop();
    } else {
      StartFailed("the worker window could not be created", plat::GetLastError());
    }
  }

  plat::CloseHandle(mutex);
  // The scan thread and the ADB manager's threads call into the device manager: they end
  // before it is freed.
  if (usb != nullptr) usb->Stop();
  // The task threads hand installs to the ADB manager and ask the device manager for the phone.
  if (CAppTaskManager* tasks = CAppTaskManager::GetInstance()) tasks->StopThreads();
  // The device flows end (and are waited for) while the ADB manager they use still runs; the
  // ADB manager's threads ask the device manager whether a phone is there: they are stopped
  // and joined before it goes.
  if (CDeviceManager* devices = CDeviceManager::GetInstance()) devices->Stop();
  if (CAdbManager* adb = CAdbManager::GetInstance()) adb->StopAllThread();
  CDeviceManager::ReleaseInstance();
  SetDeviceFlowHost(nullptr);
  CInstallControl::ReleaseInstance();
  CStoreAppUpdater::Stop();
  if (processes != nullptr) processes->Stop();
  CProcessManager::ReleaseInstance();
  CUsbManager::ReleaseInstance();
  CAdbManager::ReleaseInstance();
  CAppTaskManager::ReleaseInstance();
  StopStatistics();
  CLocalDatabase::ReleaseInstance();
  UninitTraceLog();
  plat::CoUninitialize();
  return exit_code;
}
