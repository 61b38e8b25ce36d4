// The simulated phones, read from the phone state folder on every request, so tests change a
// phone while the simulator runs:
//
//   <state>/phones/<serial>/      a plugged phone (no folder: unplugged)
//     connection                  "device" (also when missing), "unauthorized" or "offline"
//     props                       "key=value" lines, what getprop answers ("sys.boot_completed"
//                                 is "1" unless they name it)
//     storage                     "internal_free=N", "internal_total=N", "external_free=N" and
//                                 "external_total=N" (bytes): what the agent reports and what
//                                 installs may fill (a missing free figure: room; a missing
//                                 total: 0)
//     screen.png                  the phone's screen (see framebuffer_service.h)
//     install_location            what "pm set-install-location" stored (0 when missing)
//     install_failure             when present, "pm install" answers "Failure [<its text>]"
//     install_answer_hold         while present, "pm install" installs and holds its answer
//     uninstall_failure           when not empty, "pm uninstall" answers "Failure [<its text>]"
//     shell_delay_ms              every shell command waits this long first; "hang": never answers
//     pull_stall                  when present, a pull sends its first piece and then nothing more
//     packages/<name>             an installed app: "versionCode=", "versionName=", "label=" lines,
//                                 and optionally "system=1" (a system app) and "signature="
//     fs/                         the phone's files ("/sdcard/a" is fs/sdcard/a); the media lists
//                                 are made from them (media_library.h)
//   <state>/log                   every request the simulator served, one line each
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

struct PackageInfo {
  std::string name;
  std::string version_code;
  std::string version_name;
  std::string label;
  bool system = false;
  // The signing key the agent reports ("sigs"); the package name's own when not set.
  std::string signature;
};

class Phone {
 public:
  Phone(std::string state_folder, std::string serial);

  const std::string& serial() const { return serial_; }
  bool plugged() const;
  // "device", "unauthorized" or "offline".
  std::string connection() const;
  std::string Prop(const std::string& key) const;
  std::map<std::string, std::string> Props() const;
  // Free bytes where the install location puts apps (external for 2); nullopt: no limit.
  std::optional<uint64_t> FreeBytesForInstall() const;
  int InstallLocation() const;
  void SetInstallLocation(int location) const;
  std::optional<std::string> InstallFailure() const;
  std::string UninstallFailure() const { return ReadSetting("uninstall_failure"); }
  // Milliseconds a shell command waits first; -1: it never answers.
  int ShellDelayMs() const;
  // A pull stops after its first piece (until the client goes).
  bool PullStalls() const;
  // An install's answer waits, after the app is installed, while the setting is there (a
  // phone that installed and has not said so yet).
  bool HoldsInstallAnswer() const;

  std::vector<PackageInfo> Packages() const;
  std::optional<PackageInfo> Package(const std::string& name) const;
  void WritePackage(const PackageInfo& info) const;
  bool RemovePackage(const std::string& name) const;

  // The PC path of a phone path, or empty when it would leave the phone's files.
  std::string HostPath(const std::string& phone_path) const;

  std::string folder() const { return folder_; }

 private:
  std::string ReadSetting(const std::string& name) const;

  std::string folder_;
  std::string serial_;
};

// The plugged phones, by serial.
std::vector<Phone> ListPhones(const std::string& state_folder);
std::optional<Phone> FindPhone(const std::string& state_folder, const std::string& serial);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

}  // namespace phonesim
