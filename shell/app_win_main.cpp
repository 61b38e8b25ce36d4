/*
 * Takes the GUI from its command line to its exit code. The launch is sorted first, because an
 * instance that already runs gets the command line and this one ends. Otherwise the managers are
 * set up, the services program is seen to, and the main frame runs its message loop. On the full
 * path the managers are released after the frame is gone. A second thread may wait for the
 * services program meanwhile; it holds the frame's window handle, so it is joined before the frame
 * is destroyed.
 */
#include "shell/app_win_main.h"

#include "foundation/base/thread_manager.h"
#include "foundation/base/trace_log.h"
#include "foundation/crash/crash_handler.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/crash/crash_hook.h"
#include "platform/file/file_util.h"
#include "platform/named/named_object.h"
#include "platform/system/user_prompt.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/launch_kind.h"
#include "shell/shell_defs.h"
#include "ui/base/skin.h"
#include "ui/core/paint_manager.h"
#include "ui/display/window_across.h"
#include "ui/display/window_frame.h"

namespace {

constexpr int kFrameWidth = 980;
constexpr int kFrameHeight = 620;
// 300 tests with a sleep of 10 ms after each give the IPC window about 3 seconds to appear.
constexpr int kIpcWindowWaitTests = 300;

void StartHelperProgram() {
  std::wstring path;
  // When the path cannot be found the helper is passed over and the start goes on.
  if (plat::SUCCEEDED(CUtilityFuncs::GetModulePath(&path, L"QuilmHelper.exe"))) CUtilityFuncs::RunUpdate(path);
}

void PostStatistics(const std::wstring& key) {
  // Without a ping-back instance the statistic is dropped.
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(key, true);
}

// Waits on a thread of its own for a services program that was just started; when it does not
// come up, the frame tells the person.
class CServicesWatch {
 public:
  CServicesWatch(plat::HANDLE process, plat::HWND frame) : process_(process), frame_(frame) {
    // A null process means there is nothing to wait for: no event and no thread are made, and Stop
    // returns at once.
    if (!process_) return;
    // Manual reset, so one SetEvent stays visible both to the wait inside WaitForServices and to
    // the test that follows it.
    cancel_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
    plat::DWORD id = 0;
    // Started last, since Run reads process_, frame_ and cancel_ as soon as it begins.
    thread_ = plat::CreateThread(&CServicesWatch::Run, this, &id);
  }
  ~CServicesWatch() { Stop(); }
  void Stop() {
    // AppWinMain calls Stop and the destructor calls it again; the null thread_ makes the second
    // call do nothing.
    if (!thread_) return;
    plat::SetEvent(cancel_);
    // The thread must have ended before the handles are closed, because Run uses cancel_ up to its
    // last test.
    plat::WaitForSingleObject(thread_, plat::INFINITE);
    plat::CloseHandle(thread_);
    plat::CloseHandle(cancel_);
    thread_ = nullptr;
  }

 private:
  static plat::DWORD Run(void* parameter) {
    auto* self = static_cast<CServicesWatch*>(parameter);
    std::string why;
    if (WaitForServices(self->process_, ServicesWaitLimitMs(), self->cancel_, &why)) return 0;
    // A wait that was broken off by Stop is not a failure to report; the zero timeout just reads
    // the event.
    if (plat::WaitForSingleObject(self->cancel_, 0) == plat::WAIT_OBJECT_0) return 0;
    const plat::HWND frame = self->frame_;
    // The handle and the text are copied into the callback, so it stays valid after Run has
    // returned and this object is gone.
    CallOnPage(frame, [frame, why] { ReportServicesNotRunning(frame, why); });
    return 0;
  }

  // Not owned: AppWinMain closes it after the watch has been destroyed.
  plat::HANDLE process_;
  plat::HWND frame_;
  plat::HANDLE cancel_ = nullptr;
  plat::HANDLE thread_ = nullptr;
};

}  // namespace

std::wstring CommandLineFromArgs(int argc, char** argv) {
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L' ';
    line += plat::Utf8ToWide(argv[i]);
  }
  return line;
}

int AppWinMain(plat::HINSTANCE instance, const std::wstring& command_line, const AppParts& parts) {
  plat::SetUnhandledExceptionFilter(CrashExceptionFilter);
  InstallCrashHandler();

  const LaunchKind launch = ClassifyCommandLine(
      command_line, [](const std::wstring& path) { return plat::PathFileExists(path) != plat::FALSE; });
  if (launch.start_helper) StartHelperProgram();
  if (launch.count_first_run) UpdateFirstRunCounter();
  const int kind = launch.kind;

  CLocalDatabase::GetInstance();

  // Kept open for the life of this instance.
  const plat::HANDLE single = plat::CreateMutex(nullptr, plat::TRUE, kSingleInstanceMutex);
  // The last error has to be read right after CreateMutex, before another call can overwrite it.
  // CreateMutex gives a handle even when the mutex existed, so it is closed here.
  if (plat::GetLastError() == plat::ERROR_ALREADY_EXISTS) {
    plat::CloseHandle(single);
    // With kind 0 there is nothing to pass on, and the running frame is just brought to the front.
    if (kind > 0) ForwardCommandLine(command_line, kind);
    const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle);
    if (frame) {
      ui::ShowWindow(frame, plat::SW_SHOWNORMAL);
      ui::SetForegroundWindow(frame);
    }
    CLocalDatabase::ReleaseInstance();
    return -1;
  }

  if (plat::FAILED(plat::CoInitialize(nullptr))) {
    CLocalDatabase::ReleaseInstance();
    return 0;
  }
  InitTraceLog();
  ui::CPaintManagerUI::SetInstance(instance);
  // The skin folder stands where the resource library stood; start-up goes on without it.
  const std::wstring layout = ui::ResolveSkinResource(kLayoutMainFrame, L"XML");
  if (layout.empty() || !plat::PathFileExists(layout)) {
    plat::MessageBox(nullptr, L"资源加载失败，点击推出", L"资源加载失败", plat::MB_OK);
  }

  // The program ends only for an updater that runs; without one it starts as it is.
  UpdateCheck update;
  if (CheckForUpdate(&update, DefaultUpdateFetch()) && parts.update_dialog &&
      RunUpdater(update, command_line, *parts.update_dialog)) {
    plat::CoUninitialize();
    return 0;
  }

  CThreadManager::GetInstance();
  if (CPingBack* ping = CPingBack::GetInstance()) ping->Start();
  if (parts.association) CheckFileAssociation(*parts.association, &RunTaskHelper);

  // The rescan's answer goes to the IPC window: it is asked for once that window exists.
  bool rescan_due = false;
  ServicesStartHooks hooks = DefaultServicesStartHooks();
  // EnsureServicesRunning may call this before a frame exists, so it just sets a flag, which is
  // read once the frame is made.
  hooks.request_rescan = [&rescan_due] { rescan_due = true; };
  plat::HANDLE services = nullptr;
  std::string why;
  // In this case no frame is made, so the message has no owner window; the teardown below still
  // runs.
  if (EnsureServicesRunning(hooks, &services, &why) == ServicesStart::NotRunnable) {
    ReportServicesNotRunning(nullptr, why);
  } else {
    MainFrameParts frame_parts;
    frame_parts.pages = parts.pages;
    frame_parts.tray = parts.tray;
    auto frame = std::make_unique<CQuilMAMainFrameWnd>(frame_parts);
    frame->Create(nullptr, kMainFrameTitle, kMainFrameStyle, 0, 0, 0, kFrameWidth, kFrameHeight);
    if (g_bStartHidden) ui::ShowWindow(frame->GetHWND(), plat::SW_HIDE);
    // A services program just started comes up while the frame shows.
    CServicesWatch watch(services, frame->GetHWND());
    if (rescan_due) {
      // This thread sleeps and pumps no messages here. When the time is up the rescan is asked for
      // even without the window.
      for (int i = 0; i < kIpcWindowWaitTests && !GetUIIpcNode()->ipc_window; ++i) plat::Sleep(10);
      frame->RequestDeviceRescan();
    }
    if (kind > 0) {
      // Set first, so the flag already stands when the forwarded command line arrives.
      g_bForwardedAtStart = 1;
      ForwardCommandLine(command_line, kind);
    }
    PostStatistics(L"wendalapp.111.11?logtype=2");
    PostStatistics(StartStatisticsKey(command_line, kind));
    frame->Run();
    watch.Stop();
    CWorkerWndChannel::GetInstance()->SendMessageToUI(plat::WM_CLOSE);
    // Destroyed here and not at the end of the function, while the managers released below still
    // exist.
    frame.reset();
  }
  if (services) plat::CloseHandle(services);

  UninitTraceLog();
  if (CPingBack* ping = CPingBack::GetInstance()) ping->Stop();
  CPingBack::ReleaseInstance();
  CThreadManager::ReleaseInstance();
  plat::CoUninitialize();
  CLocalDatabase::ReleaseInstance();
  return 0;
}
