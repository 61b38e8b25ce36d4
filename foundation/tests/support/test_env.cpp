#include "foundation/tests/support/test_env.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include "platform/registry.h"

TestEnvironment::TestEnvironment() {
  for (const char* sub : {"appdata", "registry", "runtime"}) {
    std::filesystem::create_directories(root_.path() + "/" + sub);
  }
  setenv("QUIL_APPDATA", appdata().c_str(), 1);
  setenv("QUIL_REGISTRY", (root_.path() + "/registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (root_.path() + "/runtime").c_str(), 1);
  unsetenv("QUIL_PROGRAM_DIR");
}

std::string TestProgramPath(const std::string& name) { return std::string(QUIL_TEST_BIN_DIR) + "/" + name; }

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void SetLogSwitch(const std::wstring& value) {
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", 0, plat::KEY_ALL_ACCESS,
                           &key, nullptr) != plat::ERROR_SUCCESS) {
    throw std::runtime_error("registry key not created");
  }
  plat::RegSetValueEx(key, L"LogOutKey", plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                      static_cast<plat::DWORD>((value.size() + 1) * sizeof(wchar_t)));
  plat::RegCloseKey(key);
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args) {
  Poco::Pipe error_pipe;
  Poco::ProcessHandle handle = Poco::Process::launch(path, args, nullptr, nullptr, &error_pipe);
  Poco::PipeInputStream error_stream(error_pipe);
  ProgramRun run;
  run.pid = handle.id();
  Poco::StreamCopier::copyToString(error_stream, run.error_output);
  run.exit_code = handle.wait();
  return run;
}
