/*
 * Redirects a test's user folders and its adb traffic into a temp folder and a spare loopback
 * port, by way of environment variables. The constructor makes the folders, sets the variables and
 * picks the port; the destructor first ends an adb server on that port, then the members restore
 * the variables and remove the folder. The free functions at the end run shell commands and read
 * or write whole files for tests.
 */
#include "platform/tests/support/scoped_user_folders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/tests/support/wait_until.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A loopback port nothing listens on now (0 when none could be had).
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding to port 0 lets the system choose a free port, and getsockname tells which one it was.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A connection to the port, or -1 when nothing listens there.
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Asks an adb server on the port to end (its protocol's "host:kill") and waits until it no
// longer listens. Nothing listening: nothing to do.
void EndAdbServer(int port) {
  const int fd = port > 0 ? ConnectTo(port) : -1;
  if (fd < 0) return;
  // A server that never answers holds the test up for 5 seconds at most.
  const timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // The request starts with its length as four hex digits: "host:kill" has 9 characters. The sends
  // use sizeof - 1 to leave out the closing NUL.
  static constexpr char kKill[] = "0009host:kill";
  if (send(fd, kKill, sizeof kKill - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kKill - 1)) {
    char answer[4];
    (void)!recv(fd, answer, sizeof answer, 0);
  }
  close(fd);
  // The answer may come before the port is closed, so new connections are tried until one fails.
  WaitUntil([port] {
    const int probe = ConnectTo(port);
    if (probe >= 0) close(probe);
    return probe < 0;
  });
}

}  // namespace

ScopedUserFolders::ScopedUserFolders() {
  // The sysfs and system folders get only a variable here; a test that needs them creates them.
  for (const std::string& folder : {appdata(), home(), registry(), runtime()}) {
    std::filesystem::create_directories(folder);
  }
  Set("HOME", home());
  Set("QUIL_SYSFS_ROOT", sysfs());
  // What a root process writes for every account lands here, never in the machine's folders.
  Set("QUIL_SYSTEM_ROOT", system_root());
  Repoint();
  Set("QUIL_PROGRAM_DIR", std::nullopt);
  adb_port_ = FreeLoopbackPort();
  if (adb_port_ > 0) Set("ADB_SERVER_SOCKET", "tcp:localhost:" + std::to_string(adb_port_));
}

void ScopedUserFolders::Repoint() {
  // Each call adds to the saved values, but undoing them in reverse still ends at those from
  // before the fixture.
  Set("QUIL_APPDATA", appdata());
  Set("QUIL_REGISTRY", registry());
  Set("QUIL_RUNTIME_DIR", runtime());
}

// Runs before the members are destroyed, so the temp folder still exists while the server shuts
// down.
ScopedUserFolders::~ScopedUserFolders() { EndAdbServer(adb_port_); }

std::string ScopedUserFolders::UseProgramFolder() {
  const std::string program = *this / "program";
  std::filesystem::create_directories(program);
  Set("QUIL_PROGRAM_DIR", program);
  return program;
}

bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ShellOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    // Appends by count, so NUL bytes in the output are kept.
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
