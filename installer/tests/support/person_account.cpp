/*
 * Gives a test run as root a throwaway account with its own home, builds command lines that run as
 * it, and finds processes by program or by account. The constructor makes the folders, then the
 * account, then hands the home over; the destructor kills what still runs before it removes the
 * account and the folders. An empty name_ means no account was made, and the methods then use the
 * test's own account or do nothing.
 */
#include "installer/tests/support/person_account.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/tests/support/wait_until.h"

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<pid_t> ProcessesOf(const std::string& path) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end during the scan or hide its link; the error code then leaves the image
    // empty instead of throwing.
    std::error_code error;
    const std::string image = fs::read_symlink(entry.path() / "exe", error).string();
    if (image == path || image == path + " (deleted)") found.push_back(std::stoi(name));
  }
  return found;
}

PersonAccount::PersonAccount() {
  if (geteuid() != 0) {
    folder_ = temp_.path();
  } else {
    char folder[] = "/home/quil-person-XXXXXX";
    folder_ = mkdtemp(folder);
    // mkdtemp creates the folder with mode 0700, which would keep the account from reaching its
    // home.
    chmod(folder_.c_str(), 0755);
  }
  home_ = folder_ + "/home";
  for (const char* sub : {".local/share", ".config", ".cache"}) fs::create_directories(home_ + "/" + sub);
  if (geteuid() != 0) return;
  static int accounts = 0;
  // The pid separates test processes and the counter separates accounts within one: the second
  // account of process 812 is quilperson812x2.
  name_ = "quilperson" + std::to_string(getpid()) + "x" + std::to_string(++accounts);
  if (std::system(("useradd -M -N -d " + Quote(home_) + " -s /bin/sh " + name_).c_str()) != 0) {
    name_.clear();
    return;
  }
  const passwd* entry = getpwnam(name_.c_str());
  uid_ = entry ? entry->pw_uid : 0;
  gid_ = entry ? entry->pw_gid : 0;
  Own(home_);
}

PersonAccount::~PersonAccount() {
  if (!name_.empty()) {
    // The account goes once nothing runs as it any more.
    WaitUntil([&] {
      // Listed afresh on each try, as a process may fork between the listing and the kill.
      for (const pid_t pid : Processes()) kill(pid, SIGKILL);
      return Processes().empty();
    });
    std::system(("userdel " + name_).c_str());
    fs::remove_all("/tmp/quil-" + std::to_string(uid_));
  }
  if (geteuid() == 0) fs::remove_all(folder_);
}

std::string PersonAccount::As(const std::string& command) const {
  std::string environment = "env -i HOME=" + Quote(home_) + " PATH=/usr/bin:/bin LANG=C.UTF-8";
  for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) environment += std::string(" ") + keep + "=" + Quote(value);
  }
  // command is appended unquoted, so callers quote its arguments; in "a && b" only a gets this
  // environment and account.
  if (name_.empty()) return environment + " " + command;
  return "setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) + " --clear-groups " +
         environment + " USER=" + name_ + " LOGNAME=" + name_ + " " + command;
}

void PersonAccount::Own(const std::string& path) const {
  // The colon with no group after it also sets the account's login group.
  if (!name_.empty()) std::system(("chown -R " + name_ + ": " + Quote(path)).c_str());
}

std::vector<pid_t> PersonAccount::Processes() const {
  std::vector<pid_t> found;
  if (name_.empty()) return found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    struct stat info {};
    if (name.find_first_not_of("0123456789") == std::string::npos && stat(entry.path().c_str(), &info) == 0 &&
        info.st_uid == uid_) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}
