// An ordinary account for a test run as root, the shell quoting its command lines need, and
// the processes of a program.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/tests/support/temp_folder.h"

// text quoted for a POSIX shell.
std::string Quote(const std::string& text);

// Processes whose program is path, also once its file was deleted (the kernel then names it
// "path (deleted)").
std::vector<pid_t> ProcessesOf(const std::string& path);

// An ordinary account of its own for a test run as root, with its home in a folder it owns
// below a folder of root's in /home (which it can reach and no other account can write); what
// runs as it ends with it. Without root the test's own account stands in, in a test folder.
class PersonAccount {
 public:
  PersonAccount();
  ~PersonAccount();
  PersonAccount(const PersonAccount&) = delete;
  PersonAccount& operator=(const PersonAccount&) = delete;

  bool Ready() const { return geteuid() != 0 || uid_ != 0; }
  // root's folder that holds the home (the test's own folder without root).
  const std::string& folder() const { return folder_; }
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_ ? uid_ : geteuid(); }
  // A command line as the person runs it: their account, their home, none of the test's
  // variables.
  std::string As(const std::string& command) const;
  // Makes what root wrote in the person's folder theirs.
  void Own(const std::string& path) const;
  // The processes of the account (none for the test's own).
  std::vector<pid_t> Processes() const;

 private:
  TempFolder temp_;
  std::string folder_;
  std::string home_;
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};
