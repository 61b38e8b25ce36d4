// Shutting a connected socket down, as Winsock's shutdown: a read or write blocked on it in
// another thread returns at once. The socket stays open until its owner closes it.
#pragma once

namespace plat {

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// 0, or SOCKET_ERROR (-1) for a socket that is not connected.
int shutdown(int socket, int how);

}  // namespace plat
