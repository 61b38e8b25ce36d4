// A fresh temp folder for one test that also stands in for the user's folders: the data
// folder ($QUIL_APPDATA), the home folder ($HOME), the registry ($QUIL_REGISTRY), the runtime
// folder ($QUIL_RUNTIME_DIR) and the sysfs root ($QUIL_SYSFS_ROOT) all point into it.
// Everything is removed and the variables restored at the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ScopedUserFolders {
 public:
  ScopedUserFolders();
  ~ScopedUserFolders();
  ScopedUserFolders(const ScopedUserFolders&) = delete;
  ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

  // The temp folder without a trailing '/', and paths inside it.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::wstring wide(const std::string& name) const;

  // The data folder ("appdata/") and the home folder ("home").
  std::string appdata() const { return *this / "appdata/"; }
  std::string home() const { return *this / "home"; }
  std::string sysfs() const { return *this / "sys"; }

 private:
  void Set(const char* name, const std::string& value);

  std::string path_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs a shell command line (test fixtures only); true when it exited with 0.
bool RunShell(const std::string& command);

// The text of a file ("" when missing).
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
