#include "devicelink/tests/support/phone_sim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

PhoneSim::PhoneSim() {
  setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
  setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
  setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
  fs::create_directories(state() + "/phones");
  process_ = std::make_unique<PeerProcess>(L"phonesim --state \"" + folder_.wide("state") + L"\" --port 0");
  const std::string line = process_->ReadLine();
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  setenv("ADB_SERVER_SOCKET", ("tcp:127.0.0.1:" + std::to_string(port_)).c_str(), 1);
}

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

std::string PhoneSim::Log() const {
  std::ifstream in(state() + "/log");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void PhoneSim::ClearLog() { std::ofstream(state() + "/log", std::ios::trunc); }

std::string BuildTestApk(const TempFolder& folder, const std::string& name, const std::string& package,
                         const std::string& version_code, const std::string& version_name, int payload_bytes) {
  const std::string path = folder / name;
  const std::string command = "bash '" QUIL_SOURCE_DIR "/tools/apk/make_apk.sh' '" + path + "' " + package + " " +
                              version_code + " '" + version_name + "' Label '' " + std::to_string(payload_bytes) +
                              " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? path : "";
}

AgentPortsLock::AgentPortsLock() {
  fd_ = open("/tmp/quil-agent-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

AgentPortsLock::~AgentPortsLock() {
  if (fd_ >= 0) close(fd_);
}
