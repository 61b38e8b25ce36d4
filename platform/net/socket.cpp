/*
 * Wraps Linux stream sockets in Winsock-style calls: a failing call turns errno into a Winsock
 * code through Fail or FailSocket, stores it as the last error and returns SOCKET_ERROR or
 * INVALID_SOCKET. Both connect functions share Connect, which works without blocking to honour its
 * time-out and then hands over a blocking socket. The exact-length receives loop over the single
 * receives and turn the last error into an HRESULT, so nothing may overwrite that error in
 * between.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file/fd_io.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

int WsaError(int error) {
  switch (error) {
    case EINTR: return WSAEINTR;
    case EINVAL: return WSAEINVAL;
    case EAGAIN: return WSAETIMEDOUT;  // a receive or send time-out
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EADDRINUSE: return WSAEADDRINUSE;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED:
    case EPIPE: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED:
    case ENOENT: return WSAECONNREFUSED;  // a Unix socket path nobody serves
    default: return WSASYSCALLFAILURE;
  }
}

int Fail(int error) {
  SetLastError(static_cast<DWORD>(WsaError(error)));
  return SOCKET_ERROR;
}

// The error arrives by value, so an errno passed in survives the close.
SOCKET FailSocket(int error, int fd) {
  if (fd >= 0) close(fd);
  Fail(error);
  return INVALID_SOCKET;
}

// Waits for events on the socket; 1, 0 on time-out, -1 with errno.
int PollFor(int fd, short events, DWORD timeout_ms) {
  pollfd entry{fd, events, 0};
  // poll takes a negative time-out as no limit, so INFINITE becomes -1 and longer finite waits are
  // capped at the largest int.
  const int timeout = timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, 0x7FFFFFFF));
  for (;;) {
    const int ready = poll(&entry, 1, timeout);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

SOCKET Connect(int domain, const sockaddr* address, socklen_t length, DWORD timeout_ms) {
  const int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return FailSocket(errno, -1);
  // A Unix socket with a full backlog answers EAGAIN at once: try again until the time-out.
  const DWORD start = GetTickCount();
  int connected;
  while ((connected = connect(fd, address, length)) != 0 && errno == EAGAIN) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20,
    // or 32 ms.
    if (timeout_ms != INFINITE && GetTickCount() - start >= timeout_ms) return FailSocket(ETIMEDOUT, fd);
    Sleep(10);
  }
  if (connected != 0) {
    // EINPROGRESS means the connection is still being made; PollFor then waits for its outcome.
    if (errno != EINPROGRESS) return FailSocket(errno, fd);
    const int ready = PollFor(fd, POLLOUT, timeout_ms);
    if (ready <= 0) return FailSocket(ready == 0 ? ETIMEDOUT : errno, fd);
    // The socket also becomes ready when the connection attempt fails, so SO_ERROR has to be read
    // to tell success from refusal.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return FailSocket(errno, fd);
    if (error != 0) return FailSocket(error, fd);
  }
  // Back to blocking mode, so that SendSome and ReceiveSome wait and the socket's send and receive
  // time-outs apply.
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return FailSocket(errno, fd);
  return fd;
}

bool UnixAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  // The path must leave room for its terminating zero: sun_path has 108 bytes on Linux, so 107
  // characters fit.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int SetTimeout(SOCKET socket, int option, DWORD milliseconds) {
  // 1500 ms becomes 1 s and 500000 microseconds.
  timeval value{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
  return setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) == 0 ? 0 : Fail(errno);
}

}  // namespace

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

HRESULT SocketErrorToHResult(int wsa_error) {
  if (wsa_error == WSAECONNABORTED) return QUIL_E_CONNECTION_ABORTED;
  if (wsa_error == WSAECONNRESET) return QUIL_E_CONNECTION_RESET;
  return E_FAIL;
}

SOCKET ConnectTcp(WORD port, DWORD timeout_ms, const char* host) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // inet_pton takes a numeric address and resolves no names, so "localhost" fails with WSAEINVAL.
  if (!host || inet_pton(AF_INET, host, &address.sin_addr) != 1) return FailSocket(EINVAL, -1);
  const SOCKET connected = Connect(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout_ms);
  // Request and reply protocols: a short write must not wait for the peer's delayed ACK.
  const int on = 1;
  if (connected >= 0) setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connected;
}

SOCKET ListenTcp(WORD port, WORD* bound_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailSocket(errno, -1);
  const int on = 1;
  // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // bind picks the port when 0 was asked for; getsockname writes the chosen one back into address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return FailSocket(errno, fd);
  }
  if (bound_port) *bound_port = ntohs(address.sin_port);
  return fd;
}

SOCKET ConnectUnix(const std::string& path, DWORD timeout_ms) {
  sockaddr_un address;
  if (!UnixAddress(path, &address)) return FailSocket(EINVAL, -1);
  return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout_ms);
}

SOCKET ListenUnix(const std::string& path) {
  sockaddr_un address;
  if (!UnixAddress(path, &address)) return FailSocket(EINVAL, -1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailSocket(errno, -1);
  // bind fails with EADDRINUSE if the path exists, even when no process listens there any more.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
    return FailSocket(errno, fd);
  }
  return fd;
}

SOCKET AcceptConnection(SOCKET listener, DWORD timeout_ms) {
  const int ready = PollFor(listener, POLLIN, timeout_ms);
  if (ready <= 0) return FailSocket(ready == 0 ? ETIMEDOUT : errno, -1);
  for (;;) {
    // The close-on-exec flag is not inherited from the listener and has to be asked for again.
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) return FailSocket(errno, -1);
  }
}

int closesocket(SOCKET socket) { return close(socket) == 0 ? 0 : Fail(errno); }

int SetReceiveTimeout(SOCKET socket, DWORD milliseconds) { return SetTimeout(socket, SO_RCVTIMEO, milliseconds); }

int SetSendTimeout(SOCKET socket, DWORD milliseconds) { return SetTimeout(socket, SO_SNDTIMEO, milliseconds); }

int SendSome(SOCKET socket, const void* data, int length) {
  if (length < 0 || (!data && length > 0)) return Fail(EINVAL);
  for (;;) {
    // With MSG_NOSIGNAL a closed peer gives EPIPE, reported as WSAECONNABORTED, instead of a
    // signal.
    const ssize_t sent = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno != EINTR) return Fail(errno);
  }
}

int ReceiveSome(SOCKET socket, void* buffer, int length) {
  if (length < 0 || (!buffer && length > 0)) return Fail(EINVAL);
  for (;;) {
    const ssize_t received = recv(socket, buffer, static_cast<size_t>(length), 0);
    // A receive of length 0 also returns 0 and says nothing about the peer, so it leaves the last
    // error alone.
    if (received == 0 && length > 0) SetLastError(static_cast<DWORD>(WSAECONNABORTED));
    if (received >= 0) return static_cast<int>(received);
    if (errno != EINTR) return Fail(errno);
  }
}

int ReceiveArrived(SOCKET socket, void* buffer, int length) {
  if (length < 0 || (!buffer && length > 0)) return Fail(EINVAL);
  for (;;) {
    const ssize_t received = recv(socket, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (received == 0 && length > 0) SetLastError(static_cast<DWORD>(WSAECONNABORTED));
    if (received >= 0) return static_cast<int>(received);
    // Handled before Fail, which would report EAGAIN as WSAETIMEDOUT.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));
      return SOCKET_ERROR;
    }
    if (errno != EINTR) return Fail(errno);
  }
}

int WaitReadable(SOCKET socket, DWORD timeout_ms) {
  const int ready = PollFor(socket, POLLIN, timeout_ms);
  return ready < 0 ? Fail(errno) : ready;
}

HRESULT SendExactly(SOCKET socket, const void* data, size_t length) {
  // A null pointer is accepted when there is nothing to send.
  if (data || length == 0) {
    if (WriteExactly(socket, data, length)) return S_OK;
    Fail(errno);
  } else {
    Fail(EINVAL);
  }
  return SocketErrorToHResult(WSAGetLastError());
}

HRESULT ReceiveWithin(SOCKET socket, void* buffer, size_t length, const ReceiveWaits& waits) {
  auto* bytes = static_cast<char*>(buffer);
  for (size_t got = 0; got < length;) {
    // The piece is capped at 1 GiB to fit the int length of ReceiveArrived.
    const int piece = static_cast<int>(std::min<size_t>(length - got, 0x40000000));
    const int received = ReceiveArrived(socket, bytes + got, piece);
    if (received > 0) {
      got += static_cast<size_t>(received);
      continue;
    }
    // A return of 0 has already set WSAECONNABORTED, so both cases can be mapped from the last
    // error.
    if (received == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return SocketErrorToHResult(WSAGetLastError());
    // Reached when nothing has arrived. With first_ms 5000, gap_ms 1000 and a deadline 300 ms
    // away, the wait is 300 ms, before the first byte or after it.
    DWORD wait = got == 0 ? waits.first_ms : waits.gap_ms;
    if (waits.deadline != 0) {
      const UINT64 now = GetTickCount64();
      // Checked before the subtraction below, which would wrap once the deadline has passed. Bytes
      // that have already arrived are still taken after the deadline.
      if (now >= waits.deadline) return E_FAIL;
      wait = static_cast<DWORD>(std::min<UINT64>(wait, waits.deadline - now));
    }
    const int ready = WaitReadable(socket, wait);
    if (ready == 0) return E_FAIL;
    if (ready < 0) return SocketErrorToHResult(WSAGetLastError());
  }
  return S_OK;
}

HRESULT ReceiveExactly(SOCKET socket, void* buffer, size_t length) {
  auto* bytes = static_cast<char*>(buffer);
  while (length > 0) {
    // The socket's receive time-out applies to each receive, not to the whole length; on failure
    // the buffer may hold part of the data.
    const int received = ReceiveSome(socket, bytes, static_cast<int>(std::min<size_t>(length, 0x40000000)));
    if (received <= 0) return SocketErrorToHResult(WSAGetLastError());
    bytes += received;
    length -= static_cast<size_t>(received);
  }
  return S_OK;
}

}  // namespace plat
