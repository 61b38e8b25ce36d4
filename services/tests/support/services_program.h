// Runs the real QuilmServices program for the tests and benchmarks of the services program,
// and reaches its worker window as the GUI does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

// Makes the program folder (QUIL_PROGRAM_DIR) with bin_dir's kv.db and an endpoints.ini of
// the [Endpoints] lines given.
void PrepareProgramFolder(const std::string& program, const std::string& bin_dir,
                          const std::string& endpoints = {});

// Starts bin_dir/QuilmServices; its process handle (the thread handle is closed), or nullptr
// when it did not start. pid, when given, receives the process id.
plat::HANDLE StartServicesProgram(const std::string& bin_dir, plat::DWORD* pid = nullptr);

// Polls for the worker window every 50 ms, up to tries times; nullptr when none appeared.
plat::HWND WaitForWorkerWindow(int tries = 1200);

// WM_CLOSE to the worker window (when there is one), then waits up to timeout_ms for the program and closes its
// handle; the exit code, or STILL_ACTIVE when the program did not end in time.
plat::DWORD CloseServicesProgram(plat::HWND worker, plat::HANDLE process, plat::DWORD timeout_ms);

// Ends the program at once (after a test failed midway) and closes its handle.
void TerminateServicesProgram(plat::HANDLE process, plat::DWORD timeout_ms);

// WM_COPYDATA to the worker window as the GUI sends it; false when it was not delivered. answer
// (when given) receives the window's result.
bool SendToWorker(plat::HWND worker, plat::DWORD code, const std::string& payload,
                  plat::DWORD_PTR* answer = nullptr);
