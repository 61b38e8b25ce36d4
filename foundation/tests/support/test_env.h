// Test helpers: private folders for the layer's state, and the test programs.
#pragma once

#include <string>
#include <vector>

#include "foundation/tests/support/scoped_user_folders.h"  // ReadFileText
#include "platform/tests/support/temp_folder.h"

// Points QUIL_APPDATA, QUIL_REGISTRY and QUIL_RUNTIME_DIR of this process (and of the programs
// it starts) at folders of its own.
class TestEnvironment {
 public:
  TestEnvironment();

  std::string appdata() const { return root_.path() + "/appdata/"; }
  std::string root() const { return root_.path(); }

 private:
  TempFolder root_;
};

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
