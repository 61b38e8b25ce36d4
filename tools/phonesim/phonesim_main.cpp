// phonesim: a simulated phone behind a simulated adb server, for tests that run Debian's adb
// client against it (ADB_SERVER_SOCKET=tcp:127.0.0.1:<port>).
//   phonesim --state FOLDER [--port N] [--adb-version N]
// Prints "PORT <n>" when it listens, then serves until it is killed. The phone state folder
// is described in phone_state.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "tools/phonesim/phone_agent.h"
#include "tools/phonesim/sim_server.h"

namespace {

// The version of the adb client on this machine ("Version 1.0.41" -> 41), so the client never
// restarts the server over a version mismatch.
int ClientVersion() {
  FILE* pipe = popen("adb version 2>/dev/null", "r");
  int version = 41;
  if (!pipe) return version;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(line, "Android Debug Bridge version %d.%d.%d", &major, &minor, &patch) == 3) version = patch;
  }
  pclose(pipe);
  return version;
}

}  // namespace

int main(int argc, char** argv) {
  std::string state;
  int port = 0;
  int version = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--state")) state = argv[i + 1];
    if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--adb-version")) version = std::atoi(argv[i + 1]);
  }
  if (state.empty()) {
    std::fprintf(stderr, "usage: phonesim --state FOLDER [--port N] [--adb-version N]\n");
    return 2;
  }
  std::filesystem::create_directories(state + "/phones");
  phonesim::SimServer server(state, version > 0 ? version : ClientVersion());
  for (const int agent_port : phonesim::AgentPorts()) {
    server.RegisterPhoneService(agent_port, [agent_port](const phonesim::Phone& phone, int fd) {
      if (phonesim::AgentListensOn(phone, agent_port)) {
        phonesim::ServeAgent(phone, fd);
      } else {
        close(fd);
      }
    });
  }
  server.SetActivityStarted([](const phonesim::Phone& phone, const std::string& component) {
    if (component.rfind(std::string(phonesim::kAgentPackage) + "/", 0) == 0) phonesim::StartAgent(phone);
  });
  const int bound = server.Listen(port);
  if (bound < 0) {
    std::fprintf(stderr, "phonesim: cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("PORT %d\n", bound);
  std::fflush(stdout);
  server.Run();
}
