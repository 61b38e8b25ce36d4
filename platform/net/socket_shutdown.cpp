/*
 * Translates Winsock directions to native ones; an unrecognised value shuts down both.
 */
#include "platform/net/socket_shutdown.h"

#include <sys/socket.h>

namespace plat {

int shutdown(int socket, int how) {
  const int native = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(socket, native) == 0 ? 0 : -1;
}

}  // namespace plat
