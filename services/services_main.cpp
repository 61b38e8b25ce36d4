/*
 * Runs the services process from start to exit. A named mutex turns a second instance away before
 * COM, the database or the managers are set up. The worker window's message loop then holds the
 * main thread until WM_QUIT, after which everything is released in a fixed order, with the
 * database outliving the statistics that use it.
 */
#include "services/services_main.h"

#include "foundation/crash/crash_handler.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/named_object.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "services/device_manager.h"
#include "services/process_manager.h"
#include "services/usb_listen_wnd.h"
#include "services/usb_manager.h"

namespace {

void StopStatistics() {
  // Stop joins the sender thread and deletes the rows that were sent again.
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->Stop();
  CPingBack::ReleaseInstance();
}

int RunMessageLoop() {
  plat::MSG msg;
  plat::BOOL result;
  while ((result = plat::GetMessage(&msg, nullptr, 0, 0)) != 0) {
    // GetMessage returns -1 on an error, which is nonzero and would otherwise pass for a message.
    if (result == -1) return -1;
    plat::DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace

int ServicesWinMain() {
  plat::SetUnhandledExceptionFilter(CrashExceptionFilter);
  InstallCrashHandler();
  if (CPingBack* ping_back = CPingBack::GetInstance()) {
    ping_back->PostPingback(kStatServicesStarted, true);
  }

  plat::HANDLE mutex = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
  // The last error must be read straight after CreateMutex: an existing mutex still yields a valid
  // handle, so the handle alone does not tell the two cases apart.
  if (mutex != nullptr && plat::GetLastError() == static_cast<plat::DWORD>(plat::ERROR_ALREADY_EXISTS)) {
    plat::CloseHandle(mutex);
    return -1;
  }
  plat::CoInitialize(nullptr);
  CLocalDatabase::GetInstance();
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->Start();
  // These calls are made for their side effect of creating the managers, before the window starts
  // asking for them.
  CProcessManager::GetInstance();
  CUsbManager::GetInstance();
  CDeviceManager::GetInstance();
  InitTraceLog();

  std::wstring helper;
  CUtilityFuncs::GetModulePath(&helper, L"QuilmHelper.exe");
  CUtilityFuncs::RunUpdate(helper, L"");

  int exit_code = 0;
  CUsbListenWnd* window = CUsbListenWnd::GetInstance();
  // If the window cannot be created, the loop is skipped, the teardown still runs and the exit
  // code stays 0.
  if (window->Create(kWorkerWndTitle)) exit_code = RunMessageLoop();

  if (mutex != nullptr) plat::CloseHandle(mutex);
  CDeviceManager::ReleaseInstance();
  CProcessManager::ReleaseInstance();
  CUsbManager::ReleaseInstance();
  // Must come before the database is released, since stopping still deletes rows.
  StopStatistics();
  CLocalDatabase::ReleaseInstance();
  UninitTraceLog();
  plat::CoUninitialize();
  return exit_code;
}
