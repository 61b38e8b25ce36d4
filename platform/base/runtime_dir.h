// The runtime folder where the programs of one user meet: published windows and named
// objects. $QUIL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quil, else /tmp/quil-<uid>.
#pragma once

#include <string>

namespace plat {

// The folder (without a trailing '/'), created with mode 0700 when missing, and made private
// when it is this user's but open to others. Empty when it cannot be created or is refused
// (a link, not a folder, another owner); GetRuntimeRefusal then says why.
std::string GetRuntimeDir();
// The runtime folder a program of another account uid uses when it was started for that
// account (CreateProcessAsDesktopUser): /run/user/<uid>/quil when the account has its
// /run/user folder, else /tmp/quil-<uid>. Not checked or made here.
std::string RuntimeDirOfUser(unsigned uid);
// The XDG_RUNTIME_DIR of that account ("/run/user/<uid>", owned by it), or empty.
std::string XdgRuntimeDirOfUser(unsigned uid);

// Checks a folder inside the runtime folder the same way (creating it when missing).
bool CheckPrivateFolder(const std::string& path);

// Checks an object file opened with O_NOFOLLOW: a regular file of this user, made private
// (0600) when open to others.
bool CheckPrivateFile(int fd, const std::string& path);

// Why the runtime folder, a folder in it or an object file was last refused on this thread:
// a sentence that names the path, for the caller to report. Empty when nothing was refused.
std::string GetRuntimeRefusal();
void SetRuntimeRefusal(std::string reason);

}  // namespace plat
