// CAdbSocket's exchanges against an agent of the test's own on a loopback port: an answer that
// comes after its wait is never read as the answer to the next request on that connection.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devicelink/adb/adb_socket.h"
#include "foundation/base/byte_order.h"
#include "platform/net/socket.h"
#include "platform/thread/thread.h"

namespace {

// Answers every request on one connection with the same frame, each after delay_ms.
class LateAgent {
 public:
  // The listener is bound before the thread starts, so port() is valid as soon as the object
  // exists and a client may connect before Serve reaches its accept.
  LateAgent(int delay_ms, std::string answer) : delay_ms_(delay_ms), answer_(std::move(answer)) {
    listener_ = plat::ListenTcp(0, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // Joins before closing the listener because Serve still uses it. Serve leaves its loop only when
  // a receive or send fails, so a test has to close its connection before the agent goes out of
  // scope, or the join waits on.
  ~LateAgent() {
    thread_.join();
    plat::closesocket(listener_);
  }
  plat::WORD port() const { return port_; }
  // Answers sent so far (the peer may have closed before they arrived).
  int answered() const { return answered_.load(); }

 private:
  // Frames have the same shape both ways: a four-byte big-endian length, then that many bytes. One
  // connection is served, then the thread ends.
  void Serve() {
    const plat::SOCKET connection = plat::AcceptConnection(listener_, 10000);
    if (connection == plat::INVALID_SOCKET) return;
    for (;;) {
      unsigned char head[4];
      if (plat::FAILED(plat::ReceiveExactly(connection, head, sizeof head))) break;
      std::string request(ReadUInt32BE(head), '\0');
      if (!request.empty() && plat::FAILED(plat::ReceiveExactly(connection, request.data(), request.size()))) break;
      plat::Sleep(static_cast<plat::DWORD>(delay_ms_));
      // Counted before the send, so the count rises even when the client has already given up on
      // the connection and the send fails.
      ++answered_;
      unsigned char length[4];
      // An empty answer still goes out as a frame: four zero bytes and no body.
      WriteUInt32BE(length, static_cast<std::uint32_t>(answer_.size()));
      if (plat::FAILED(plat::SendExactly(connection, length, sizeof length)) ||
          plat::FAILED(plat::SendExactly(connection, answer_.data(), answer_.size()))) {
        break;
      }
    }
    plat::closesocket(connection);
  }

  int delay_ms_;
  std::string answer_;
  plat::WORD port_ = 0;
  plat::SOCKET listener_ = plat::INVALID_SOCKET;
  // Atomic because Serve's thread raises it while the test's thread polls it.
  std::atomic<int> answered_{0};
  std::thread thread_;
};

using Call = std::function<plat::HRESULT(CAdbSocket&, plat::SOCKET)>;

}  // namespace

TEST(AgentExchange, AnAnswerAfterItsWaitIsNeverReadForTheNextRequest) {
  // The calls below capture these by reference and share them, so they are declared outside the
  // table and outlive each case.
  std::string text;
  std::unique_ptr<char[]> body;
  const std::string chunk = "chunk";
  const struct {
    const char* name;
    Call call;
  } cases[] = {
      {"getstorageinfo", [&](CAdbSocket& s, plat::SOCKET c) { return s.GetPhoneMemory(c, &text); }},
      {"gettopapps", [&](CAdbSocket& s, plat::SOCKET c) { return s.GetTopApps(c, &text); }},
      {"getmedia", [&](CAdbSocket& s, plat::SOCKET c) { return s.GetMediaById(c, &text, 5); }},
      {"getapp", [&](CAdbSocket& s, plat::SOCKET c) { return s.GetAppsList(c, true, &text); }},
      {"delfile", [&](CAdbSocket& s, plat::SOCKET c) { return s.DelPhoneFileByPath(R"({"cmd":"delfile"})", &text, c); }},
      {"pullfile", [&](CAdbSocket& s, plat::SOCKET c) { return s.PullFile2Pxy("/sdcard/a.jpg", c, 0, &body); }},
      {"getthumblst", [&](CAdbSocket& s, plat::SOCKET c) { return s.GetThumbBitmap(R"({"cmd":"getthumblst"})", c, &body); }},
      {"pushfile",
       [&](CAdbSocket& s, plat::SOCKET c) {
         return s.SendFile2Pxy(c, chunk.size(), 0, 0, "a.txt", chunk.data(), static_cast<plat::DWORD>(chunk.size()), &text);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LateAgent agent(800, R"({"late":1})");
    const plat::SOCKET connection = plat::ConnectTcp(agent.port(), 5000);
    ASSERT_NE(connection, plat::INVALID_SOCKET);
    // Both waits are 200 against the agent's delay of 800, so every call gives up long before its
    // answer is sent.
    CAdbSocket socket(200, 200);
    EXPECT_TRUE(plat::FAILED(c.call(socket, connection)));
    // The check takes only the connection, so being out of step belongs to the socket and not to
    // the CAdbSocket that timed out on it.
    EXPECT_FALSE(CAdbSocket::IsInStep(connection));
    // Even once the late answer was sent, the connection gives nothing more.
    for (int i = 0; i < 500 && agent.answered() == 0; ++i) plat::Sleep(20);
    // The cases share text, so it is emptied here: the check below then shows what this one
    // request delivered.
    text.clear();
    EXPECT_TRUE(plat::FAILED(socket.GetTopApps(connection, &text)));
    EXPECT_EQ(text, "");
    plat::closesocket(connection);
  }
}

// The counterpart of the late case: an empty answer fails the call with E_FAIL, yet its frame was
// read whole, so the connection stays usable.
TEST(AgentExchange, AnswersInTimeAndEmptyAnswersKeepTheConnectionInStep) {
  for (const std::string& answer : {std::string(R"({"result":0})"), std::string()}) {
    SCOPED_TRACE(answer.empty() ? "empty answer" : "answer");
    LateAgent agent(0, answer);
    const plat::SOCKET connection = plat::ConnectTcp(agent.port(), 5000);
    ASSERT_NE(connection, plat::INVALID_SOCKET);
    CAdbSocket socket(5000, 5000);
    // The second round is the real proof, since it would fail if the first had left bytes unread
    // or marked the connection.
    for (int i = 0; i < 2; ++i) {
      std::string text;
      EXPECT_EQ(socket.GetTopApps(connection, &text), answer.empty() ? plat::E_FAIL : plat::S_OK);
      EXPECT_EQ(text, answer);
      EXPECT_TRUE(CAdbSocket::IsInStep(connection));
    }
    plat::closesocket(connection);
  }
}
