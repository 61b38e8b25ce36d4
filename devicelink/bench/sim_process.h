// The simulated phone for the benchmarks: a state folder with one phone, phonesim started on a
// free port, and Debian's adb pointed at it (ADB_SERVER_SOCKET).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

// Owns the temporary folder and the phonesim process. Files go in through Write, Start launches
// the process, and the destructor removes both. The settings are environment variables of the
// whole process, so two objects alive at once would overwrite each other's.
class BenchPhone {
 public:
  explicit BenchPhone(const std::string& serial) {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/quil-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    // Set before Start, so that phonesim and later child processes inherit them through environ.
    setenv("QUIL_RUNTIME_DIR", (folder_ + "/runtime").c_str(), 1);
    setenv("QUIL_APPDATA", (folder_ + "/appdata").c_str(), 1);
    setenv("QUIL_REGISTRY", (folder_ + "/registry").c_str(), 1);
    phone_ = folder_ + "/state/phones/" + serial;
    std::filesystem::create_directories(phone_ + "/fs");
  }

  ~BenchPhone() {
    // The check matters: kill with the initial -1 would signal every process this user may signal.
    // Waiting after the kill makes sure phonesim no longer writes to the folder when it is
    // removed.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }

  // A file of the phone's state folder.
  void Write(const std::string& name, const std::string& content) {
    const std::filesystem::path path = phone_ + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string PhonePath(const std::string& name) const { return phone_ + "/" + name; }

  // Starts phonesim from bin_dir; false when it did not come up.
  bool Start(const std::string& bin_dir) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string sim = bin_dir + "/phonesim";
    const std::string state = folder_ + "/state";
    const char* argv[] = {sim.c_str(), "--state", state.c_str(), "--port", "0", nullptr};
    const int error = posix_spawn(&pid_, sim.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the write end closed here, a phonesim that exits without printing gives end of file
    // instead of blocking the fscanf below.
    close(fds[1]);
    if (error != 0) return false;
    FILE* output = fdopen(fds[0], "r");
    int port = 0;
    // Waits for the port phonesim chose: the line "PORT 40123" sets port to 40123, and adb is
    // pointed at that port.
    const bool ok = output && std::fscanf(output, "PORT %d", &port) == 1;
    if (output) fclose(output);
    if (ok) setenv("ADB_SERVER_SOCKET", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    return ok;
  }

 private:
  std::string folder_;
  std::string phone_;
  pid_t pid_ = -1;
};
