#include "shell/startup_steps.h"

#include <cwchar>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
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
  if (count < kStartHiddenLaunches) g_bStartHidden = 1;
  CUtilityFuncs::WriteConfigString(kConfigFirstRun, std::to_wstring(count + 1));
}

bool StartServicesProcess() {
  std::wstring path;
  if (plat::FAILED(CUtilityFuncs::GetModulePath(&path, L"QuilmServices.exe"))) return false;
  const std::wstring command_line = L"\"" + path + L"\"";
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, plat::CREATE_NO_WINDOW,
                           &startup, &info)) {
    return false;
  }
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  return true;
}

ServicesStartHooks DefaultServicesStartHooks() {
  return ServicesStartHooks{
      &StartServicesProcess, [](plat::DWORD ms) { plat::Sleep(ms); }, [] {
        CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
      }};
}

bool EnsureServicesRunning(const ServicesStartHooks& hooks) {
  bool found = false;
  for (int attempt = 0; attempt < 6; ++attempt) {
    const plat::HANDLE mutex = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
    if (mutex == nullptr) return false;
    const plat::DWORD error = plat::GetLastError();
    plat::CloseHandle(mutex);
    found = error == plat::ERROR_ALREADY_EXISTS;
    if (found) {
      if (attempt == 0) hooks.request_rescan();
      break;
    }
    hooks.start_services();
    hooks.sleep(50);
  }
  return found;
}

bool EnsureServicesRunning() { return EnsureServicesRunning(DefaultServicesStartHooks()); }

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
  *text = WStringToUTF8(command_line);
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
  plat::SendMessage(frame, plat::WM_COPYDATA, static_cast<plat::WPARAM>(kind),
                    reinterpret_cast<plat::LPARAM>(&data));
  return true;
}
