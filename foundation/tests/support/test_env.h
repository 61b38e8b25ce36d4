// Test helpers of the foundation's tests: the test programs, the trace switch. Folders and
// environment: ScopedUserFolders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tests/support/scoped_user_folders.h"

// A test program's path in the bin folder.
std::string TestProgramPath(const std::string& name);

bool FileExists(const std::string& path);

// Writes the trace's debug switch under HKLM "Software\Dunmerra".
void SetLogSwitch(const std::wstring& value);

// Runs a program to its end; its exit code, and what it wrote to stderr.
struct ProgramRun {
  int exit_code = -1;
  int pid = 0;
  std::string error_output;
};
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args);

// A program the test talks to while it runs: its stdout is read line by line; at the end it is
// killed unless it has ended.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::vector<std::string>& args);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The next line of its output without the newline; "" at the end of the output.
  std::string ReadLine();
  // Kills it at once (SIGKILL) and waits for it.
  void Kill();
  // Waits up to 10 s for its end: its exit code, or -1 (and killed) when it did not end.
  int Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
