/*
 * Starts the helper program with one quoted command word, optionally waits for it, and reports
 * whether it started and, if waited for, ended in time.
 */
#include "foundation/utility/run_task_word.h"

#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

bool RunTaskWord(const wchar_t* word, plat::DWORD wait_ms, const std::wstring& program_folder) {
  std::wstring folder = program_folder.empty() ? plat::GetProgramFolder() : program_folder;
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  const std::wstring helper = folder + plat::LinuxProgramName(L"QuilmTask.exe");
  // The quotes keep a folder with blanks in its name from splitting the path into several
  // arguments.
  const std::wstring command_line = L"\"" + helper + L"\" \"" + word + L"\"";
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) {
    TraceLog("RunTaskWord: [%s] did not start\n", plat::WideToUtf8(helper).c_str());
    return false;
  }
  // Stays true when wait_ms is 0, as success then means only that the helper started.
  bool ended = true;
  if (wait_ms != 0 && plat::WaitForSingleObject(info.hProcess, wait_ms) != plat::WAIT_OBJECT_0) {
    TraceLog("RunTaskWord: [%s] ran past %u ms and was ended\n", plat::WideToUtf8(helper).c_str(), wait_ms);
    plat::TerminateProcess(info.hProcess, 1);
    // Waits again so that the terminated helper is gone before the caller goes on.
    plat::WaitForSingleObject(info.hProcess, plat::INFINITE);
    ended = false;
  }
  // A helper not waited for is reaped by the layer once it ends.
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  return ended;
}
