// The runtime folder where the programs of one user meet: published windows and named
// objects. $QUIL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quil, else /tmp/quil-<uid>.
#pragma once

#include <string>

namespace plat {

// The folder (without a trailing '/'), created with mode 0700 when missing. Empty when it
// cannot be created or is not a private folder of this user (a link, another owner).
std::string GetRuntimeDir();

}  // namespace plat
