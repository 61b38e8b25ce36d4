// Which process listens on a local TCP port (in place of the IP helper's TCP table with owner
// process ids): the listening rows of /proc/net/tcp and /proc/net/tcp6, then the process that
// holds that socket.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

// The id of a process of this user that holds a socket listening on the port (IPv4 or IPv6),
// or 0 when there is none or the tables cannot be read.
DWORD FindTcpListenerProcessId(WORD port);

}  // namespace plat
