// Tests of stream sockets.
#include "platform/net/socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"

using namespace plat;

namespace {

// A loopback listener and one accepted connection to it.
struct Connection {
  // Connecting before accepting on one thread works because the system completes the handshake for
  // a listening socket. ListenTcp gets port 0 and writes the port it chose into port, which
  // ConnectTcp then needs.
  Connection() {
    listener = ListenTcp(0, &port);
    client = ConnectTcp(port, 2000);
    server = AcceptConnection(listener, 2000);
  }
  ~Connection() {
    // A test that closes one of these sockets itself must set the member to INVALID_SOCKET, or it
    // would be closed a second time here.
    for (SOCKET s : {client, server, listener}) {
      if (s != INVALID_SOCKET) closesocket(s);
    }
  }
  WORD port = 0;
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
};

// Closes a socket so the peer sees a reset instead of an orderly end.
void Reset(SOCKET& socket) {
  // Linger on with a time of zero makes closesocket drop unsent data and send a reset. Without it
  // the peer would see an ordinary end of stream.
  const linger abort_close{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  closesocket(socket);
  socket = INVALID_SOCKET;
}

}  // namespace

TEST(Socket, ExactReadsGatherPiecesAcrossSends) {
  Connection c;
  ASSERT_NE(c.server, INVALID_SOCKET);
  std::string body(2500, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::thread sender([&] {
    // Three sends of 1024, 1024 and 452 bytes with pauses between them, so the one read of 2500
    // has to gather several arrivals.
    for (size_t at = 0; at < body.size(); at += 1024) {
      EXPECT_EQ(SendExactly(c.server, body.data() + at, std::min<size_t>(1024, body.size() - at)), S_OK);
      Sleep(20);
    }
  });
  std::string received(2500, 'x');
  EXPECT_EQ(ReceiveExactly(c.client, received.data(), received.size()), S_OK);
  sender.join();
  EXPECT_EQ(received, body);
  // A wait of 0 ms finds nothing left: the read took exactly what was sent.
  EXPECT_EQ(WaitReadable(c.client, 0), 0);
}

TEST(Socket, AStalledPeerEndsTheReadAtTheTimeOutWithEFail) {
  Connection c;
  ASSERT_EQ(SetReceiveTimeout(c.client, 200), 0);
  // Only 3 of the 8 bytes wanted ever arrive, so the read has to end by its 200 ms limit.
  SendExactly(c.server, "abc", 3);
  char buffer[8];
  const DWORD start = GetTickCount();
  EXPECT_EQ(ReceiveExactly(c.client, buffer, sizeof buffer), E_FAIL);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // The bound is 150 and not 200 to leave room for coarse ticks. Unsigned subtraction stays right
  // when the tick count wraps.
  EXPECT_GE(GetTickCount() - start, 150u);
  // The three bytes were consumed by the failed read, so a caller can't start the same read again
  // and expect them.
  EXPECT_EQ(WaitReadable(c.client, 100), 0);
}

// A read within waits: pieces with gaps arrive whole; a silent peer, or one that trickles bytes past
// the deadline, ends it with E_FAIL; a peer that closes first aborts it.
TEST(Socket, AReadWithinItsWaitsEndsAtTheFirstWaitOrTheDeadline) {
  {
    Connection c;
    std::thread sender([&] {
      for (const char* piece : {"ab", "cd", "ef"}) {
        EXPECT_EQ(SendExactly(c.server, piece, 2), S_OK);
        Sleep(20);
      }
    });
    char buffer[6];
    EXPECT_EQ(ReceiveWithin(c.client, buffer, sizeof buffer, {60000, 60000}), S_OK);
    // The thread uses c.server, so it must be joined before the block ends and c closes its
    // sockets.
    sender.join();
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abcdef");
  }
  {
    Connection c;
    char buffer[4];
    // The peer sends nothing, so the first wait of 100 ms ends the read; the second wait of 60000
    // never comes into play.
    EXPECT_EQ(ReceiveWithin(c.client, buffer, sizeof buffer, {100, 60000}), E_FAIL);
  }
  {
    Connection c;
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      while (!stop && SendExactly(c.server, "x", 1) == S_OK) Sleep(20);
    });
    std::vector<char> buffer(100000);
    // The third value is a point on the GetTickCount64 clock, not a duration. One byte about every
    // 20 ms keeps both long waits from running out, and some ten bytes of 100000 arrive in 200 ms,
    // so only the deadline can end this read.
    EXPECT_EQ(ReceiveWithin(c.client, buffer.data(), buffer.size(), {60000, 60000, GetTickCount64() + 200}), E_FAIL);
    // Set before the join, since the thread otherwise goes on as long as its sends succeed.
    stop = true;
    trickle.join();
  }
  {
    Connection c;
    SendExactly(c.server, "ab", 2);
    closesocket(c.server);
    c.server = INVALID_SOCKET;
    char buffer[4];
    EXPECT_EQ(ReceiveWithin(c.client, buffer, sizeof buffer, {60000, 60000}), QUIL_E_CONNECTION_ABORTED);
  }
}

TEST(Socket, PeerCloseAbortsAndResetIsReset) {
  char buffer[16];
  {
    Connection c;
    SendExactly(c.server, "partial", 7);
    closesocket(c.server);
    c.server = INVALID_SOCKET;
    EXPECT_EQ(WaitReadable(c.client, 2000), 1);
    // Seven of 16 bytes followed by an orderly end is still a failure: an exact read never passes
    // off a short result as success.
    EXPECT_EQ(ReceiveExactly(c.client, buffer, sizeof buffer), QUIL_E_CONNECTION_ABORTED);
    // ReceiveSome reports the same end as 0 bytes, and the last error maps to the abort code.
    EXPECT_EQ(ReceiveSome(c.client, buffer, sizeof buffer), 0);
    EXPECT_EQ(SocketErrorToHResult(WSAGetLastError()), QUIL_E_CONNECTION_ABORTED);
  }
  {
    Connection c;
    Reset(c.server);
    EXPECT_EQ(ReceiveExactly(c.client, buffer, sizeof buffer), QUIL_E_CONNECTION_RESET);
  }
  {
    // Writing to a peer that is gone fails without SIGPIPE ending this process.
    Connection c;
    closesocket(c.server);
    c.server = INVALID_SOCKET;
    const std::string block(1 << 16, 'b');
    HRESULT hr = S_OK;
    // The first sends may succeed, because the system buffers them before it learns that the peer
    // is gone. Up to 50 blocks of 65536 bytes give the error time to show, and which of the two
    // codes comes depends on timing.
    for (int i = 0; i < 50 && hr == S_OK; ++i) hr = SendExactly(c.client, block.data(), block.size());
    EXPECT_TRUE(hr == QUIL_E_CONNECTION_ABORTED || hr == QUIL_E_CONNECTION_RESET) << std::hex << hr;
  }
  // A time-out maps to plain E_FAIL, which keeps it apart from the codes for a lost connection.
  EXPECT_EQ(SocketErrorToHResult(WSAETIMEDOUT), E_FAIL);
}

TEST(Socket, ConnectFailuresAndAcceptTimeOut) {
  WORD port = 0;
  SOCKET listener = ListenTcp(0, &port);
  ASSERT_NE(listener, INVALID_SOCKET);
  EXPECT_EQ(AcceptConnection(listener, 50), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // Closing the listener leaves a port number that was just in use and now refuses connections.
  closesocket(listener);
  EXPECT_EQ(ConnectTcp(port, 1000), INVALID_SOCKET);  // nobody listens there now
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  EXPECT_EQ(ConnectTcp(port, 1000, "not an address"), INVALID_SOCKET);
}

TEST(Socket, UnixStreamSockets) {
  TempFolder folder;
  const std::string path = folder / "s.sock";
  // No socket file exists yet, and the result is the same refusal as for a TCP port without a
  // listener.
  EXPECT_EQ(ConnectUnix(path, 100), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  SOCKET listener = ListenUnix(path);
  ASSERT_NE(listener, INVALID_SOCKET);
  // Accepting runs on its own thread while this one connects; get() then waits for the accepted
  // socket, so listener isn't touched by both at once.
  auto accepted = std::async(std::launch::async, [&] { return AcceptConnection(listener, 2000); });
  SOCKET client = ConnectUnix(path, 2000);
  SOCKET server = accepted.get();
  ASSERT_NE(client, INVALID_SOCKET);
  ASSERT_NE(server, INVALID_SOCKET);
  EXPECT_EQ(SendExactly(client, "QWM1", 4), S_OK);
  char magic[4];
  EXPECT_EQ(ReceiveExactly(server, magic, 4), S_OK);
  EXPECT_EQ(std::string(magic, 4), "QWM1");
  closesocket(client);
  // The peer closed before sending any of the 4 bytes, which also counts as an abort.
  EXPECT_EQ(ReceiveExactly(server, magic, 4), QUIL_E_CONNECTION_ABORTED);
  closesocket(server);
  closesocket(listener);
  listener = ListenUnix(path);  // the file left behind is replaced
  EXPECT_NE(listener, INVALID_SOCKET);
  closesocket(listener);
}
