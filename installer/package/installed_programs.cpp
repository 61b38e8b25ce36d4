#include "installer/package/installed_programs.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/process/process.h"
#include "platform/process/process_image.h"
#include "platform/process/program_names.h"
#include "platform/system/user_admin.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

namespace {

// How long a program that was asked to end gets to end by itself, and how long an ended one
// is waited for.
constexpr plat::DWORD kOwnEndWaitMs = 20000;
constexpr plat::DWORD kEndWaitMs = 5000;
constexpr wchar_t kRenamedCopy[] = L".old-";
// The GUI's main frame as it publishes itself.
constexpr wchar_t kGuiFrameClass[] = L"QuilMAMainFrameWnd";
constexpr wchar_t kGuiFrameTitle[] = L"Dunmerra";

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

plat::DWORD OwnEndWaitMs() { return plat::MillisecondsFromEnvironment(L"QUIL_END_PROGRAMS_WAIT_MS", kOwnEndWaitMs); }

// A process of this account that runs from the folder.
struct RunningProgram {
  plat::HANDLE process = nullptr;
  plat::DWORD process_id = 0;
  std::wstring name;  // its program's file name
};

std::vector<RunningProgram> ProgramsRunningIn(const std::wstring& folder) {
  std::vector<RunningProgram> running;
  std::vector<plat::ProcessEntry> processes;
  plat::ListProcesses(&processes);
  for (const plat::ProcessEntry& entry : processes) {
    if (entry.process_id == plat::GetCurrentProcessId()) continue;
    // Another account's processes are not opened.
    const plat::HANDLE process = plat::OpenProcess(plat::PROCESS_ALL_ACCESS, plat::FALSE, entry.process_id);
    if (!process) continue;
    std::wstring image;
    if (plat::QueryFullProcessImageName(process, 0, &image) && RunsFromFolder(image, folder)) {
      running.push_back({process, entry.process_id, image.substr(image.rfind(L'/') + 1)});
    } else {
      plat::CloseHandle(process);
    }
  }
  return running;
}

// Asks the program's window to close when one of the programs is that program, and waits for
// it to end by itself (bounded).
void AskToEnd(const std::vector<RunningProgram>& running, const wchar_t* windows_name, const wchar_t* window_class,
              const wchar_t* window_title) {
  const std::wstring name = plat::LinuxProgramName(windows_name);
  for (const RunningProgram& program : running) {
    if (program.name != name) continue;
    // The program runs once for an account: its window is this process's.
    const plat::HWND window = plat::FindWindow(window_class, window_title);
    if (!window || !plat::PostMessage(window, plat::WM_CLOSE, 0, 0)) return;
    TraceLog("asked %s[%lu] to end\n", plat::WideToUtf8(name).c_str(), static_cast<unsigned long>(program.process_id));
    plat::WaitForSingleObject(program.process, OwnEndWaitMs());
  }
}

}  // namespace

bool RunsFromFolder(const std::wstring& image, const std::wstring& folder) {
  if (folder.empty() || !StartsWith(image, folder)) return false;
  if (StartsWith(image, folder + L"/")) return true;
  const std::wstring copy = folder + kRenamedCopy;
  if (!StartsWith(image, copy)) return false;
  size_t at = copy.size();
  const size_t digits = at;
  while (at < image.size() && std::iswdigit(image[at])) ++at;
  return at > digits && at < image.size() && image[at] == L'/';
}

std::vector<std::wstring> EndProgramsIn(const std::wstring& folder) {
  std::vector<RunningProgram> running = ProgramsRunningIn(folder);
  // The GUI first: its end still tells the services.
  AskToEnd(running, L"Quillmate.exe", kGuiFrameClass, kGuiFrameTitle);
  AskToEnd(running, L"QuilmServices.exe", kWorkerWndClass, kWorkerWndTitle);
  std::vector<std::wstring> ended;
  for (RunningProgram& program : running) {
    if (plat::WaitForSingleObject(program.process, 0) != plat::WAIT_OBJECT_0) {
      TraceLog("ending %s[%lu]\n", plat::WideToUtf8(program.name).c_str(), static_cast<unsigned long>(program.process_id));
      plat::TerminateProcess(program.process, 0);
      plat::WaitForSingleObject(program.process, kEndWaitMs);
    }
    ended.push_back(program.name);
    plat::CloseHandle(program.process);
  }
  return ended;
}

bool DesktopUserKnown() { return !plat::IsUserAnAdmin() || plat::GetDesktopUserId() != 0; }

std::string WhyNoDesktopUser() {
  std::string named;
  for (const wchar_t* variable : {L"PKEXEC_UID", L"SUDO_UID"}) {
    std::wstring value;
    plat::GetEnvironmentVariable(variable, &value);
    if (value.empty()) continue;
    named += (named.empty() ? "" : ", ") + plat::WideToUtf8(variable) + "=" + plat::WideToUtf8(value);
  }
  if (named.empty()) return "neither SUDO_UID nor PKEXEC_UID is set";
  return "no user could be found for " + named;
}

bool StartDetached(const std::wstring& program_path, plat::PROCESS_INFORMATION* info) {
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW | plat::STARTF_USESTDHANDLES;
  const std::wstring command_line = L"\"" + program_path + L"\"";
  return plat::CreateProcessAsDesktopUser(command_line.c_str(), &startup, info) != plat::FALSE;
}
