/*
 * Starts Xvfb as a child process, reads the display number it picked through a pipe and points
 * DISPLAY at it. The constructor blocks until the number arrives or the start fails, which leaves
 * pid_ at 0. The destructor ends the child and restores an earlier non-empty DISPLAY.
 */
#include "shell/tests/layout_check/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

// Xvfb writes the display number once it takes clients; a loaded machine is slow.
constexpr int kStartMs = 60000;

}  // namespace

XServer::XServer(int width, int height) {
  if (const char* display = std::getenv("DISPLAY")) display_before_ = display;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this end closed, read returns 0 if Xvfb exits early, rather than poll waiting out its
  // limit.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  // The limit applies to each byte, not the whole number; "99" and a newline give ":99".
  pollfd wait{pipe_fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, kStartMs) == 1 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

XServer::~XServer() {
  // 0 after a failed start or KeepUntilExit; kill(0) would signal this process's own group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!display_before_.empty()) setenv("DISPLAY", display_before_.c_str(), 1);
}
