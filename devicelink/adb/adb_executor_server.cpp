// The adb server as a process: finding it by the port it holds, and ending it.
#include "devicelink/adb/adb_server_process.h"

#include "devicelink/adb/adb_executor.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

plat::DWORD FindAdbServerProcessId() {
  const plat::DWORD owner = CAdbExecutor::FindAdbPortOwnerPid();
  // The caller's own process is ruled out, so EndAdbServerProcess can never end the program it
  // runs in.
  if (owner == 0 || owner == plat::GetCurrentProcessId()) return 0;
  // Holding the port is not enough: the owner must also carry one of these names, so an unrelated
  // program on the port is reported as 0.
  for (const wchar_t* name : {L"kvadb.exe", L"adb"}) {
    for (const plat::DWORD id : plat::FindProcessesByName(name, true)) {
      if (id == owner) return id;
    }
  }
  return 0;
}

bool EndAdbServerProcess() {
  const plat::DWORD pid = FindAdbServerProcessId();
  // False covers three cases: no server found, access refused, or termination failed.
  if (pid == 0) return false;
  const plat::HANDLE process = plat::OpenProcess(plat::PROCESS_ALL_ACCESS, plat::FALSE, pid);
  if (process == nullptr) return false;
  const bool ended = plat::TerminateProcess(process, 0) != plat::FALSE;
  plat::CloseHandle(process);
  return ended;
}
