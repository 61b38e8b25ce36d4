/*
 * Runs the phonesim program for a test and drives it through files: each simulated phone is a
 * folder under state()/phones, and the helpers add, change or read files there. The constructor
 * sets the environment, starts the process and takes the port from its first output line, which
 * then goes to adb's clients in ADB_SERVER_SOCKET. The remaining code builds a test APK through a
 * shell script and picks the agent's ports.
 */
#include "devicelink/tests/support/phone_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

PhoneSim::PhoneSim() {
  environment_.Set("QUIL_RUNTIME_DIR", folder_ / "runtime");
  environment_.Set("QUIL_APPDATA", folder_ / "appdata");
  environment_.Set("QUIL_REGISTRY", folder_ / "registry");
  fs::create_directories(state() + "/phones");
  process_ = std::make_unique<PeerProcess>(L"phonesim --state \"" + folder_.wide("state") + L"\" --port 0");
  const std::string line = process_->ReadLine();
  // Started with port 0, the simulator reports its port in a line such as "PORT 40123", whose
  // number begins at offset 5. After any other line port_ stays 0 and started() is false.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  environment_.Set("ADB_SERVER_SOCKET", "tcp:127.0.0.1:" + std::to_string(port_));
}

// The process is killed before the members go, so it no longer runs when the environment and the
// temporary folder holding its state are destroyed.
PhoneSim::~PhoneSim() { process_->Kill(); }

void PhoneSim::AddPhone(const std::string& serial, const std::string& connection) {
  fs::create_directories(state() + "/phones/" + serial + "/fs");
  WritePhoneFile(serial, "connection", connection + "\n");
}

void PhoneSim::RemovePhone(const std::string& serial) { fs::remove_all(state() + "/phones/" + serial); }

void PhoneSim::WritePhoneFile(const std::string& serial, const std::string& name, const std::string& content) {
  const fs::path path = state() + "/phones/" + serial + "/" + name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as "", the same as an empty one; PhoneFileExists tells them apart.
std::string PhoneSim::ReadPhoneFile(const std::string& serial, const std::string& name) const {
  std::ifstream in(state() + "/phones/" + serial + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool PhoneSim::PhoneFileExists(const std::string& serial, const std::string& name) const {
  return fs::exists(state() + "/phones/" + serial + "/" + name);
}

void PhoneSim::SetPackage(const std::string& serial, const std::string& package, const std::string& version_code,
                          const std::string& version_name) {
  WritePhoneFile(serial, "packages/" + package,
                 "versionCode=" + version_code + "\nversionName=" + version_name + "\nlabel=" + package + "\n");
}

void PhoneSim::AddRunningAgent(const std::string& serial, int pull_piece) {
  WritePhoneFile(serial, "packages/com.daskapp.assistant", "versionCode=13\nversionName=1.13\n");
  WritePhoneFile(serial, "agent_running", "1");
  if (pull_piece > 0) WritePhoneFile(serial, "agent_pull_piece", std::to_string(pull_piece));
}

void PhoneSim::WriteFilledPhoneFile(const std::string& serial, const std::string& name, std::uint64_t bytes,
                                    char fill) {
  const fs::path path = state() + "/phones/" + serial + "/" + name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string block(1 << 20, fill);
  // One 1 MiB block is written again and again, so the file is never held in memory whole: 2.5 MiB
  // goes out as 1, 1 and 0.5. Zero bytes leave an empty file.
  for (std::uint64_t left = bytes; left > 0;) {
    const std::uint64_t piece = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
}

std::string PhoneSim::Log() const {
  std::ifstream in(state() + "/log");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void PhoneSim::ClearLog() { std::ofstream(state() + "/log", std::ios::trunc); }

std::string BuildTestApk(const std::string& folder, const std::string& name, const std::string& package,
                         const std::string& version_code, const std::string& version_name, int payload_bytes) {
  const std::string path = folder + "/" + name;
  const std::string command = "bash '" QUIL_SOURCE_DIR "/tools/apk/make_apk.sh' '" + path + "' " + package + " " +
                              version_code + " '" + version_name + "' Label '' " + std::to_string(payload_bytes) +
                              " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? path : "";
}

namespace {

bool PortIsFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

}  // namespace

AgentPortChoice::AgentPortChoice(bool fixed_ports) {
  if (fixed_ports) {
    environment_.Set("QUIL_AGENT_PORT", std::nullopt);
    // flock waits here until any other test process lets go. The lock lasts while a descriptor of
    // this open file remains, so O_CLOEXEC keeps programs started by the test from holding it on.
    lock_ = open("/tmp/quil-agent-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    return;
  }
  // The process id goes into the seed so that tests started in the same second draw different
  // ports.
  std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Bases run from 20000 to 59990 in steps of ten, so the three ports of two different bases
    // never overlap.
    const int base = 20000 + (std::rand() % 4000) * 10;
    if (PortIsFree(base) && PortIsFree(base + 1) && PortIsFree(base + 2)) {
      first_ = base;
      break;
    }
  }
  environment_.Set("QUIL_AGENT_PORT", std::to_string(first_));
}

AgentPortChoice::~AgentPortChoice() {
  if (lock_ >= 0) close(lock_);
}
