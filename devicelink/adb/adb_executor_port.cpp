// The adb runner: the process that holds a TCP port, and ending it.
#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_server_address.h"
#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/net/tcp_port_owner.h"
#include "platform/thread/thread.h"

plat::DWORD CAdbExecutor::FindAdbPortOwnerPid() { return plat::FindTcpListenerProcessId(GetAdbServerAddress().port); }

// Ends the process that listens on adb's port, then any that takes its place, up to
// kAdbPortOwnersMax. True means that at least one process name was read, not that the port is
// free; name_out holds the last name read.
bool CAdbExecutor::KillPortOwner(std::wstring* name_out) {
  plat::DWORD pid = FindAdbPortOwnerPid();
  bool named = false;
  for (int ended = 0; pid != 0 && ended < kAdbPortOwnersMax; ++ended) {
    const plat::HANDLE process = plat::OpenProcess(
        plat::PROCESS_TERMINATE | plat::PROCESS_QUERY_INFORMATION | plat::PROCESS_VM_READ, plat::FALSE, pid);
    if (!process) break;
    std::wstring name;
    // The name is read before the process is ended, while its modules can still be queried.
    if (plat::GetModuleBaseName(process, &name) && !name.empty()) {
      if (name.size() > kAdbModuleNameMax) name.resize(kAdbModuleNameMax);
      if (name_out) *name_out = name;
      named = true;
    }
    const bool terminated = plat::TerminateProcess(process, 0);
    plat::CloseHandle(process);
    if (!terminated) break;
    TraceLog("KillPortOwner: ended %u %s\n", pid, plat::WideToUtf8(name).c_str());
    plat::DWORD owner = pid;
    const plat::UINT64 start = plat::GetTickCount64();
    // Waits for the port to change hands: 0 means it is free and ends the outer loop, a different
    // id is the next process to end, and the same id after the time limit gives up.
    while (owner == pid && plat::GetTickCount64() - start < kAdbPortOwnerWaitMs) {
      plat::Sleep(kAdbPortOwnerPollMs);
      owner = FindAdbPortOwnerPid();
    }
    if (owner == pid) break;
    pid = owner;
  }
  return named;
}
