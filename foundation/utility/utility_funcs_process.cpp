// CUtilityFuncs: the updater's start, and the running GUI and adb processes.
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/process/process_memory.h"
#include "platform/process/program_names.h"
#include "platform/process/shell_execute.h"
#include "platform/thread/thread.h"

bool CUtilityFuncs::RunUpdate(const std::wstring& program, const std::wstring& parameters) {
  plat::SHELLEXECUTEINFO info;
  info.fMask = plat::SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = plat::SW_SHOWNORMAL;
  if (plat::ShellExecuteEx(&info)) {
    TraceLog("RunUpdate success:[%s]\n", plat::WideToUtf8(program).c_str());
    if (info.hProcess) plat::CloseHandle(info.hProcess);
    return true;
  }
  TraceLog("RunUpdate fail:[%s]\n", plat::WideToUtf8(program).c_str());
  return false;
}

bool CUtilityFuncs::CountGuiProcesses(int* count) {
  if (count) *count = 0;
  std::vector<plat::ProcessEntry> processes;
  if (!plat::ListProcesses(&processes)) return false;
  const std::wstring gui = plat::LinuxProgramName(L"Quillmate.exe");
  int found = 0;
  // Another account's GUI is none of this program's business.
  for (const plat::ProcessEntry& process : processes) {
    if (process.exe_name == gui && plat::IsProcessOfCurrentUser(process.process_id)) ++found;
  }
  if (count) *count = found;
  return true;
}

plat::DWORD CUtilityFuncs::FindAdbProcessId() {
  const plat::DWORD self = plat::GetCurrentProcessId();
  // "adb/kvadb" is a link to Debian's adb, whose server runs under the name "adb".
  for (const wchar_t* name : {L"kvadb.exe", L"adb"}) {
    for (plat::DWORD id : plat::FindProcessesByName(name, true)) {
      if (id != self) return id;
    }
  }
  return 0;
}
