/*
 * Starts a test program with its stdout on a pipe and hands that output out by lines. ReadLine
 * moves bytes from the pipe into buffered_ and cuts lines off its front, so text beyond one line
 * waits for the next call.
 */
#include "platform/tests/support/peer_process.h"

#include "platform/base/code_page.h"
#include "platform/process/pipe.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

using namespace plat;

PeerProcess::PeerProcess(const std::wstring& command_line) {
  HANDLE write_end = nullptr;
  if (!CreatePipe(&output_, &write_end)) return;
  STARTUPINFO startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  PROCESS_INFORMATION info;
  const std::wstring line = Utf8ToWide(std::string(QUIL_TEST_BIN_DIR) + "/") + command_line;
  if (CreateProcess(nullptr, line.c_str(), FALSE, 0, &startup, &info)) {
    process_ = info.hProcess;
    CloseHandle(info.hThread);
  }
  // This process has to give up its write end, or the pipe would stay open after the peer ends and
  // ReadLine could never see the end.
  CloseHandle(write_end);
}

PeerProcess::~PeerProcess() {
  // Kill needs process_, so it runs before the handle is closed.
  Kill();
  CloseHandle(process_);
  CloseHandle(output_);
}

std::string PeerProcess::ReadLine(DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking beyond the time-out.
    if (!PeekNamedPipe(output_, &available)) return "<end>";
    if (available == 0) {
      if (GetTickCount() - start > timeout_ms) return "<timeout>";
      Sleep(5);
      continue;
    }
    char buffer[256];
    DWORD read = 0;
    if (!ReadFile(output_, buffer, sizeof buffer, &read)) return "<end>";
    buffered_.append(buffer, read);
  }
}

void PeerProcess::Kill() {
  if (process_ && TerminateProcess(process_, 1)) WaitForSingleObject(process_, INFINITE);
}

DWORD PeerProcess::Wait(DWORD timeout_ms) {
  // Remains the result when the peer never started or is still running at the time-out.
  DWORD code = STILL_ACTIVE;
  if (process_ && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
  return code;
}
