/*
 * Starts helper programs and sets the trace switch for tests. RunProgram blocks until the program
 * ends, while RunningProgram keeps it alive so the test can read its output and then stop it. Its
 * stored exit code doubles as the mark that the process has been reaped, and Kill, Wait and the
 * destructor all check it first.
 */
#include "foundation/tests/support/test_env.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include "platform/registry/registry.h"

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
  // Reading to the end comes before waiting; a program that filled the pipe would otherwise block
  // and never exit.
  Poco::StreamCopier::copyToString(error_stream, run.error_output);
  run.exit_code = handle.wait();
  return run;
}

struct RunningProgram::State {
  Poco::Pipe output;
  // Optional because the handle and the stream exist only after the launch.
  std::optional<Poco::ProcessHandle> handle;
  std::optional<Poco::PipeInputStream> stream;
  std::optional<int> exit_code;
};

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& args)
    : state_(std::make_unique<State>()) {
  state_->handle.emplace(Poco::Process::launch(path, args, nullptr, &state_->output, nullptr));
  state_->stream.emplace(state_->output);
}

RunningProgram::~RunningProgram() {
  if (!state_->exit_code) Kill();
}

std::string RunningProgram::ReadLine() {
  std::string line;
  std::getline(*state_->stream, line);
  return line;
}

void RunningProgram::Kill() {
  // After reaping, the system may give the pid to another process, so no signal may be sent.
  if (state_->exit_code) return;
  Poco::Process::kill(*state_->handle);
  state_->exit_code = state_->handle->wait();
}

int RunningProgram::Wait() {
  // Polls up to 1000 times, 10 ms apart.
  for (int waited = 0; !state_->exit_code && waited < 10000; waited += 10) {
    int status = 0;
    if (waitpid(state_->handle->id(), &status, WNOHANG) > 0) {
      // A program ended by a signal has no exit code and reports -1, the same as a timeout.
      state_->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!state_->exit_code) {
    Kill();
    return -1;
  }
  return *state_->exit_code;
}
