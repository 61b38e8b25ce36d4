/*
 * Prepares a program folder, launches the services executable and talks to it through its worker
 * window. The usual order is prepare, start, wait for the window, send, then close or terminate.
 * Either ending closes the process handle, so the caller must not use it afterwards.
 */
#include "services/tests/support/services_program.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

void PrepareProgramFolder(const std::string& program, const std::string& bin_dir,
                          const std::string& endpoints) {
  std::filesystem::create_directories(program);
  setenv("QUIL_PROGRAM_DIR", program.c_str(), 1);
  // copy_file throws when the target exists, so each call needs a folder without a kv.db.
  std::filesystem::copy_file(bin_dir + "/kv.db", program + "/kv.db");
  std::ofstream(program + "/endpoints.ini") << "[Endpoints]\n" << endpoints;
}

plat::HANDLE StartServicesProgram(const std::string& bin_dir, plat::DWORD* pid) {
  // The quotes keep a bin_dir with spaces in one piece.
  const std::wstring command_line = L"\"" + plat::Utf8ToWide(bin_dir) + L"/QuilmServices\"";
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) return nullptr;
  plat::CloseHandle(info.hThread);
  if (pid != nullptr) *pid = info.dwProcessId;
  return info.hProcess;
}

plat::HWND WaitForWorkerWindow(int tries) {
  plat::HWND worker = nullptr;
  // The default 1200 tries last about a minute; with 0 tries the window is never looked for.
  for (int i = 0; i < tries && worker == nullptr; ++i) {
    worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    if (worker == nullptr) plat::Sleep(50);
  }
  return worker;
}

plat::DWORD CloseServicesProgram(plat::HWND worker, plat::HANDLE process, plat::DWORD timeout_ms) {
  if (worker != nullptr) plat::PostMessage(worker, plat::WM_CLOSE, 0, 0);
  // Stays STILL_ACTIVE if the wait times out; the program then keeps running although its handle
  // is closed.
  plat::DWORD code = plat::STILL_ACTIVE;
  if (plat::WaitForSingleObject(process, timeout_ms) == plat::WAIT_OBJECT_0) plat::GetExitCodeProcess(process, &code);
  plat::CloseHandle(process);
  return code;
}

void TerminateServicesProgram(plat::HANDLE process, plat::DWORD timeout_ms) {
  plat::TerminateProcess(process, 1);
  plat::WaitForSingleObject(process, timeout_ms);
  plat::CloseHandle(process);
}

bool SendToWorker(plat::HWND worker, plat::DWORD code, const std::string& payload, plat::DWORD_PTR* answer) {
  plat::COPYDATASTRUCT data;
  data.dwData = code;
  data.cbData = static_cast<plat::DWORD>(payload.size());
  data.lpData = payload.empty() ? nullptr : const_cast<char*>(payload.data());
  plat::DWORD_PTR result = 0;
  // Blocks for up to 30 seconds while the worker handles the message; data and payload stay alive
  // in this frame meanwhile.
  const bool sent = plat::SendMessageTimeout(worker, plat::WM_COPYDATA, code, reinterpret_cast<plat::LPARAM>(&data),
                                             plat::SMTO_NORMAL, 30000, &result) != 0;
  if (answer != nullptr) *answer = result;
  return sent;
}
