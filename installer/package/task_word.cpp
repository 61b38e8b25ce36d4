/*
 * Starts the task helper from the program folder with one quoted word and blocks until it has
 * ended. Nothing is reported back: a failed start, a time-out and the helper's exit code all look
 * alike to the caller.
 */
#include "installer/package/task_word.h"

#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

namespace {

constexpr plat::DWORD kTaskWordTimeoutMs = 30000;

}  // namespace

void RunTaskWord(const std::wstring& program_folder, const wchar_t* word) {
  const std::wstring command_line = L"\"" + program_folder + L"/" + plat::LinuxProgramName(L"QuilmTask.exe") +
                                    L"\" \"" + word + L"\"";
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) return;
  if (plat::WaitForSingleObject(info.hProcess, kTaskWordTimeoutMs) != plat::WAIT_OBJECT_0) {
    // The second wait makes sure the helper is gone before the caller goes on.
    plat::TerminateProcess(info.hProcess, 1);
    plat::WaitForSingleObject(info.hProcess, plat::INFINITE);
  }
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
}
