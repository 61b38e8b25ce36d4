// Stream sockets: TCP on loopback (the phone agent through adb's forward, the adb server) and
// Unix stream sockets. Sends never raise SIGPIPE. Failures set the last error to a Winsock
// code (WSAGetLastError); SocketErrorToHResult gives the system's result for it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/win_types.h"

namespace plat {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Winsock error codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSASYSCALLFAILURE = 10107;

int WSAGetLastError();

// WSAECONNABORTED -> QUIL_E_CONNECTION_ABORTED, WSAECONNRESET -> QUIL_E_CONNECTION_RESET,
// anything else -> E_FAIL.
HRESULT SocketErrorToHResult(int wsa_error);

// A TCP connection to host:port (an IPv4 address, "127.0.0.1" by default), given up after
// timeout_ms; INVALID_SOCKET on failure (WSAECONNREFUSED, WSAETIMEDOUT, ...).
SOCKET ConnectTcp(WORD port, DWORD timeout_ms, const char* host = "127.0.0.1");

// A listening TCP socket on 127.0.0.1:port (0: any free port); *bound_port receives the port.
SOCKET ListenTcp(WORD port, WORD* bound_port);

// A connection to, or a listening socket on, a Unix stream socket path. ListenUnix replaces
// a file left at the path.
SOCKET ConnectUnix(const std::string& path, DWORD timeout_ms);
SOCKET ListenUnix(const std::string& path);

// The next connection, waiting at most timeout_ms (INFINITE: no limit); INVALID_SOCKET with
// WSAETIMEDOUT when none came.
SOCKET AcceptConnection(SOCKET listener, DWORD timeout_ms);

int closesocket(SOCKET socket);

// SO_RCVTIMEO / SO_SNDTIMEO in milliseconds (0: no limit). 0 or SOCKET_ERROR.
int SetReceiveTimeout(SOCKET socket, DWORD milliseconds);
int SetSendTimeout(SOCKET socket, DWORD milliseconds);

// One send / one receive, like Winsock's send and recv: the bytes moved, or SOCKET_ERROR.
// A receive past its time-out fails with WSAETIMEDOUT. A receive that returns 0 (the peer
// closed) sets the last error to WSAECONNABORTED, so callers can map it like a failure.
int SendSome(SOCKET socket, const void* data, int length);
int ReceiveSome(SOCKET socket, void* buffer, int length);
// One receive of what has arrived, without waiting: the bytes moved, 0 when the peer closed
// (WSAECONNABORTED), or SOCKET_ERROR, with WSAEWOULDBLOCK when nothing has arrived yet. A
// stream that keeps coming is read without a wait before each receive.
int ReceiveArrived(SOCKET socket, void* buffer, int length);

// Waits until the socket can be read (data or the peer's close): 1, 0 after timeout_ms, or
// SOCKET_ERROR.
int WaitReadable(SOCKET socket, DWORD timeout_ms);

// Exactly length bytes or a failure: S_OK, else the HRESULT of the Winsock error (a peer that
// closed first: QUIL_E_CONNECTION_ABORTED; a stall past the receive time-out: E_FAIL).
HRESULT SendExactly(SOCKET socket, const void* data, size_t length);
HRESULT ReceiveExactly(SOCKET socket, void* buffer, size_t length);

// The waits of ReceiveWithin: for the first byte, for each later piece, and the time (by
// GetTickCount64) after which nothing more is awaited; 0: no deadline.
struct ReceiveWaits {
  DWORD first_ms = 0;
  DWORD gap_ms = 0;
  UINT64 deadline = 0;
};
// Exactly length bytes within the waits: what has arrived is taken at once, the waits bound only
// the gaps. S_OK; E_FAIL when a wait ran out or the deadline passed; else the HRESULT of the
// Winsock error (a peer that closed first: QUIL_E_CONNECTION_ABORTED, WSAECONNABORTED set).
HRESULT ReceiveWithin(SOCKET socket, void* buffer, size_t length, const ReceiveWaits& waits);

}  // namespace plat
