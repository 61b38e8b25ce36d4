/*
 * Gets the services program up and settles the other start-up work that needs no window.
 * EnsureServicesRunning probes a named mutex: when it is held, a USB rescan is requested,
 * otherwise the program is started through the hooks. After a start the caller passes the process
 * to WaitForServices, which polls the same mutex; the reason text of a failure is what
 * ReportServicesNotRunning logs. The association check tries its own routines first and falls back
 * on the task helper, and ForwardCommandLine hands a request to a main frame found by class and
 * title.
 */
#include "shell/startup_steps.h"

#include <algorithm>
#include <cwchar>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/base/environment.h"
#include "platform/file/file_util.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/system/debug_output.h"
#include "platform/system/user_prompt.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"

int g_bStartHidden = 0;
int g_bForwardedAtStart = 0;

void UpdateFirstRunCounter() {
  const std::wstring value = CUtilityFuncs::ReadConfigString(kConfigFirstRun);
  if (value.empty()) {
    g_bStartHidden = 1;
    CUtilityFuncs::WriteConfigString(kConfigFirstRun, L"1");
    return;
  }
  // A value that is no number counts as 0, as _wtoi reads it.
  const long long count = std::wcstoll(value.c_str(), nullptr, 10);
  // The count tested does not yet include this start. The start that finds no value stores 1, so a
  // stored 4999 still hides the 5000th start and a stored 5000 does not. The flag is only set
  // here, not cleared.
  if (count < kStartHiddenLaunches) g_bStartHidden = 1;
  CUtilityFuncs::WriteConfigString(kConfigFirstRun, std::to_wstring(count + 1));
}

plat::HANDLE StartServicesProcess(std::string* why) {
  std::wstring path;
  if (plat::FAILED(CUtilityFuncs::GetModulePath(&path, plat::LinuxProgramName(L"QuilmServices.exe"))) ||
      !plat::PathFileExists(path)) {
    *why = "no services program at " + plat::WideToUtf8(path);
    return nullptr;
  }
  // The quotes keep a program folder with blanks in its path as one word, since no separate
  // application name is passed.
  const std::wstring command_line = L"\"" + path + L"\"";
  // It runs on after this program: its standard handles are not this program's.
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESTDHANDLES;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, plat::CREATE_NO_WINDOW,
                           &startup, &info)) {
    *why = "the services program " + plat::WideToUtf8(path) + " cannot be started (error " +
           std::to_string(plat::GetLastError()) + ")";
    return nullptr;
  }
  plat::CloseHandle(info.hThread);
  return info.hProcess;
}

ServicesStartHooks DefaultServicesStartHooks() {
  return ServicesStartHooks{&StartServicesProcess, [] {
                              CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
                            }};
}

namespace {

// Creating the mutex without owning it is the probe: ERROR_ALREADY_EXISTS says that the name was
// there before. The error must be read before CloseHandle can change it. The handle is closed at
// once, because one kept open here would make a later probe answer true by itself.
bool ServicesMutexHeld() {
  const plat::HANDLE mutex = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
  if (mutex == nullptr) return false;
  const bool held = plat::GetLastError() == plat::ERROR_ALREADY_EXISTS;
  plat::CloseHandle(mutex);
  return held;
}

}  // namespace

ServicesStart EnsureServicesRunning(const ServicesStartHooks& hooks, plat::HANDLE* process, std::string* why) {
  *process = nullptr;
  if (ServicesMutexHeld()) {
    hooks.request_rescan();
    return ServicesStart::Running;
  }
  *process = hooks.start_services(why);
  return *process ? ServicesStart::Started : ServicesStart::NotRunnable;
}

bool WaitForServices(plat::HANDLE process, plat::DWORD limit_ms, plat::HANDLE cancel, std::string* why) {
  constexpr plat::DWORD kPollMs = 100;
  const plat::DWORD start = plat::GetTickCount();
  // The order fixes the meaning of the wait's result: index 0 is the process, index 1 the cancel
  // event. When both are signalled the lower index is reported, so an ended process comes before a
  // cancel.
  const plat::HANDLE ends[] = {process, cancel};
  const plat::DWORD count = cancel ? 2 : 1;
  for (;;) {
    if (ServicesMutexHeld()) return true;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    const plat::DWORD waited = plat::GetTickCount() - start;
    if (waited >= limit_ms) {
      *why = "the services program did not come up within " + std::to_string(limit_ms) + " ms";
      return false;
    }
    // The last slice is cut to what is left: with a limit of 250 ms and 200 ms gone it waits 50
    // ms. The test above has returned before the subtraction could go below zero.
    const plat::DWORD ended = plat::WaitForMultipleObjects(count, ends, plat::FALSE, std::min(kPollMs, limit_ms - waited));
    if (ended == plat::WAIT_OBJECT_0) {
      if (ServicesMutexHeld()) return true;  // a second instance that found the first one
      plat::DWORD code = 0;
      plat::GetExitCodeProcess(process, &code);
      *why = "the services program ended (exit code " + std::to_string(code) + ") before it came up";
      return false;
    }
    if (ended == plat::WAIT_OBJECT_0 + 1) {
      *why = "cancelled";
      return false;
    }
  }
}

plat::DWORD ServicesWaitLimitMs() { return plat::MillisecondsFromEnvironment(L"QUIL_SERVICES_WAIT_MS", 60000); }

void ReportServicesNotRunning(plat::HWND owner, const std::string& why) {
  TraceLog("QuilmServices does not run: %s\n", why.c_str());
  plat::OutputDebugString((L"QuilmServices does not run: " + plat::Utf8ToWide(why) + L"\n").c_str());
  plat::MessageBox(owner, L"Dunmerra的服务程序无法启动，手机无法连接。请重新安装Dunmerra。", kMainFrameTitle,
                   plat::MB_OK | plat::MB_ICONERROR);
}

void CheckFileAssociation(IApkAssociation& association,
                          const std::function<void(const std::wstring&)>& run_task_helper) {
  const int state = association.IsApkRelated();
  TraceLog("spkState=%d\n", state);
  bool related = false;
  switch (state) {
    case 1:
      related = association.ApkRelatedQuilApk();
      break;
    case 2:
      related = true;
      break;
    case 3:
      // The result is not used here: in this state AddToOpenWith alone decides whether the helper
      // is asked.
      association.ApkRelatedQuilApk();
      related = association.AddToOpenWith();
      break;
    default:
      break;
  }
  TraceLog("RelatedApk:%d\n", related ? 1 : 0);
  if (!related) run_task_helper(kWordRelatedApk);
  if (!association.IsURLProtocolRelated()) {
    const bool ok = association.RelatedURLProtocol();
    TraceLog("RelatedURLProtocol:%d\n", ok ? 1 : 0);
    if (!ok) run_task_helper(kWordRelatedUrlProtocol);
  }
}

void RunTaskHelper(const std::wstring& word) {
  std::wstring path;
  if (plat::FAILED(CUtilityFuncs::GetModulePath(&path, L"QuilmTask.exe"))) return;
  CUtilityFuncs::RunUpdate(path, word);
}

bool ForwardableText(const std::wstring& command_line, std::string* text) {
  *text = plat::WideToUtf8(command_line);
  // Strictly less keeps a byte for the terminator. The size counts UTF-8 bytes, so a Chinese
  // character usually takes three. The text is filled in even when the answer is false, and
  // ForwardCommandLine logs its size.
  return text->size() < kForwardBufferSize;
}

bool ForwardCommandLine(const std::wstring& command_line, int kind) {
  const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle);
  if (frame == nullptr || !plat::IsWindow(frame)) return false;
  std::string text;
  if (!ForwardableText(command_line, &text)) {
    TraceLog("ForwardCommandLine: %zu bytes do not fit, not forwarded\n", text.size());
    return false;
  }
  char buffer[kForwardBufferSize] = {};
  text.copy(buffer, text.size());
  plat::COPYDATASTRUCT data;
  data.dwData = kForwardCommandLineCode;
  data.cbData = static_cast<plat::DWORD>(text.size());
  data.lpData = buffer;
  // The send returns only after the frame has handled the message, so the data may live on this
  // stack; a posted message would outlive it.
  plat::SendMessage(frame, plat::WM_COPYDATA, static_cast<plat::WPARAM>(kind),
                    reinterpret_cast<plat::LPARAM>(&data));
  return true;
}
