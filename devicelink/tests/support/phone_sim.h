// A running tools/phonesim for one test: its own state folder (inside the test's temporary
// folder), Debian's adb pointed at it through ADB_SERVER_SOCKET, and helpers that write the
// phones' state and read the simulator's request log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/tests/support/peer_process.h"
#include "platform/tests/support/scoped_environment.h"
#include "platform/tests/support/temp_folder.h"

class PhoneSim {
 public:
  // Starts the simulator; also points QUIL_RUNTIME_DIR, QUIL_APPDATA and QUIL_REGISTRY into
  // the temporary folder and adb's clients at the simulator, until it ends.
  PhoneSim();
  ~PhoneSim();

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  const TempFolder& folder() const { return folder_; }
  std::string state() const { return folder_ / "state"; }

  // A plugged phone in the given connection state.
  void AddPhone(const std::string& serial, const std::string& connection = "device");
  void RemovePhone(const std::string& serial);
  // Writes a file of the phone's state folder ("props", "connection", "fs/sdcard/a", ...).
  void WritePhoneFile(const std::string& serial, const std::string& name, const std::string& content);
  std::string ReadPhoneFile(const std::string& serial, const std::string& name) const;
  bool PhoneFileExists(const std::string& serial, const std::string& name) const;
  void SetPackage(const std::string& serial, const std::string& package, const std::string& version_code,
                  const std::string& version_name);
  // The phone agent installed and running, answering pulls in pieces of pull_piece bytes (0: the
  // simulator's default).
  void AddRunningAgent(const std::string& serial, int pull_piece = 0);
  // A phone file of bytes bytes, all the same character.
  void WriteFilledPhoneFile(const std::string& serial, const std::string& name, std::uint64_t bytes, char fill);

  // The request log, and its lines that contain text.
  std::string Log() const;
  void ClearLog();

 private:
  TempFolder folder_;
  ScopedEnvironment environment_;
  std::unique_ptr<PeerProcess> process_;
  int port_ = 0;
};

// A real APK built with tools/apk/make_apk.sh in folder; its path, "" when it was not built.
std::string BuildTestApk(const std::string& folder, const std::string& name, const std::string& package,
                         const std::string& version_code, const std::string& version_name, int payload_bytes = 0);
template <typename Folder>  // TempFolder, ScopedUserFolders
std::string BuildTestApk(const Folder& folder, const std::string& name, const std::string& package,
                         const std::string& version_code, const std::string& version_name, int payload_bytes = 0) {
  return BuildTestApk(folder.path(), name, package, version_code, version_name, payload_bytes);
}

// The agent's ports for one test, chosen before the simulator starts: three free ports in a row
// (QUIL_AGENT_PORT, so tests run side by side), or the fixed ports 12001-12003, which every test
// on the machine shares: those tests hold a file lock that all test processes take.
class AgentPortChoice {
 public:
  explicit AgentPortChoice(bool fixed_ports);
  ~AgentPortChoice();
  AgentPortChoice(const AgentPortChoice&) = delete;
  AgentPortChoice& operator=(const AgentPortChoice&) = delete;

  int first() const { return first_; }

 private:
  ScopedEnvironment environment_;
  int lock_ = -1;
  int first_ = 12001;
};
