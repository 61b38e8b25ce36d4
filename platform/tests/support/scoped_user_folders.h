// The one fixture for a test's folders and environment: a fresh temp folder that also stands
// in for the user's folders. The data folder ($QUIL_APPDATA), the home folder ($HOME), the
// registry ($QUIL_REGISTRY), the runtime folder ($QUIL_RUNTIME_DIR), the sysfs root
// ($QUIL_SYSFS_ROOT) and the root of the system's shared folders ($QUIL_SYSTEM_ROOT) all
// point into it; $QUIL_PROGRAM_DIR is unset (the program folder is the
// test bin folder) unless UseProgramFolder gives it one. adb's clients meet a server of the
// test's own ($ADB_SERVER_SOCKET, a free loopback port), never the person's on 5037; a server
// started there is ended with the folders. Everything is removed and the variables restored at
// the end. Programs the test starts inherit the variables.
#pragma once

#include <optional>
#include <string>

#include "platform/tests/support/scoped_environment.h"
#include "platform/tests/support/temp_folder.h"

class ScopedUserFolders {
 public:
  ScopedUserFolders();
  ~ScopedUserFolders();
  ScopedUserFolders(const ScopedUserFolders&) = delete;
  ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

  // The temp folder without a trailing '/', and paths inside it.
  const std::string& path() const { return folder_.path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }
  std::wstring wide(const std::string& name) const { return folder_.wide(name); }

  std::string appdata() const { return *this / "appdata/"; }  // with its trailing '/'
  std::string home() const { return *this / "home"; }
  std::string registry() const { return *this / "registry"; }
  std::string runtime() const { return *this / "runtime"; }
  std::string sysfs() const { return *this / "sys"; }
  std::string system_root() const { return *this / "system"; }

  // Makes "<path>/program" (created) the program folder and returns it.
  std::string UseProgramFolder();

  // Points the data, registry and runtime variables at this folder again, for a fixture whose
  // later members (a PhoneSim) pointed them elsewhere.
  void Repoint();

  // Sets (or, with nullopt, unsets) another variable for the test; restored at the end.
  void Set(const char* name, const std::optional<std::string>& value) { environment_.Set(name, value); }

  // The loopback port of the test's own adb server.
  int adb_port() const { return adb_port_; }

 private:
  TempFolder folder_;
  ScopedEnvironment environment_;
  int adb_port_ = 0;
};

// Runs a shell command line (test fixtures only); true when it exited with 0.
bool RunShell(const std::string& command);
// Runs a shell command line; what it wrote to stdout.
std::string ShellOutput(const std::string& command);

// The text of a file ("" when missing).
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
