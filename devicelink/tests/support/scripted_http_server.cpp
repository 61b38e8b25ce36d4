/*
 * Runs a small scripted web server on one background thread. The thread waits for a connection,
 * reads the request's head and body, notes the path and Range header, picks a reply and writes it
 * before it takes the next connection. The test's thread and the server's thread share one State,
 * whose lock guards the reply maps and the request lists, so replies may be set while the server
 * runs. The constructor opens the listener before it starts the thread, and the destructor raises
 * a flag and joins.
 */
#include "devicelink/tests/support/scripted_http_server.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "tools/storesim/store_sim_process.h"

namespace {

// Checked before each read of up to 1024 bytes, so a head may end up to 1023 bytes above this.
constexpr std::size_t kMaxHead = 16384;
// 50 ms: the longest an idle thread takes to notice the stop flag.
const Poco::Timespan kPollStep(0, 50 * 1000);

std::string KeyFile() {
  std::string cert = storesim::StoreSimProcess::CertificateFile();
  // "/a/b/cert.pem" gives "/a/b/key.pem". Without a slash, rfind's npos plus 1 wraps to 0 and the
  // bare "key.pem" is left.
  return cert.substr(0, cert.rfind('/') + 1) + "key.pem";
}

}  // namespace

struct ScriptedHttpServer::State {
  bool secure = false;
  std::unique_ptr<Poco::Net::ServerSocket> listener;
  std::atomic<bool> stopping{false};
  mutable std::mutex lock;
  std::map<std::string, Reply> replies;
  std::map<std::string, Reply> range_replies;
  // Filled together with ranges under the lock, so one index means one request in both. A
  // connection whose head did not come is entered with an empty path.
  std::vector<std::string> requests;
  std::vector<std::string> ranges;
  std::thread thread;

  // The request's path, or empty when the head did not come; its Range header into *range.
  std::string ReadPath(Poco::Net::StreamSocket& socket, std::string* range) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
      if (!socket.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ)) return {};
      const int got = socket.receiveBytes(buffer, sizeof buffer);
      if (got <= 0) return {};
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // "GET /a.apk HTTP/1.1" has its spaces at 3 and 10, so the path is the 6 characters from 4.
    const std::size_t start = head.find(' ');
    const std::size_t end = head.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) return {};
    const std::size_t range_at = head.find("\r\nRange: ");
    if (range_at != std::string::npos) {
      const std::size_t value = range_at + 9;
      *range = head.substr(value, head.find("\r\n", value) - value);
    }
    // The request's body is read too (a peer closed with unread bytes resets the connection).
    const std::size_t length_at = head.find("Content-Length: ");
    if (length_at != std::string::npos) {
      const std::size_t body_length = std::stoul(head.substr(length_at + 16));
      const std::size_t body_start = head.find("\r\n\r\n") + 4;
      std::size_t have = head.size() - body_start;
      while (have < body_length) {
        // A body that stalls for 10 seconds ends the reading but keeps the path, unlike a head
        // that stalls.
        if (!socket.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ)) break;
        const int got = socket.receiveBytes(buffer, sizeof buffer);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
      }
    }
    return head.substr(start + 1, end - start - 1);
  }

  bool Send(Poco::Net::StreamSocket& socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int count = socket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (count <= 0) return false;
      sent += static_cast<std::size_t>(count);
    }
    return true;
  }

  void Serve(Poco::Net::StreamSocket socket) {
    std::string range;
    const std::string path = ReadPath(socket, &range);
    Reply reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", "", 0};
    {
      // The reply is copied under the lock and sent after it is released, so a slow trickle does
      // not block the test's calls. The request is noted before the answer goes out, so a client
      // that has its answer finds its request listed.
      std::lock_guard guard(lock);
      requests.push_back(path);
      ranges.push_back(range);
      const auto ranged = range.empty() ? range_replies.end() : range_replies.find(path);
      const auto found = replies.find(path);
      if (ranged != range_replies.end()) {
        reply = ranged->second;
      } else if (found != replies.end()) {
        reply = found->second;
      }
    }
    if (!Send(socket, reply.head + "Connection: close\r\n\r\n")) return;
    if (reply.trickle_ms <= 0) {
      Send(socket, reply.body);
    } else {
      for (const char byte : reply.body) {
        // Looking at the flag before each byte keeps the destructor from waiting for a long
        // trickle to finish.
        if (stopping.load() || !Send(socket, std::string(1, byte))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickle_ms));
      }
    }
    socket.shutdown();
  }

  void Run() {
    while (!stopping.load()) {
      try {
        if (!listener->poll(kPollStep, Poco::Net::Socket::SELECT_READ)) continue;
        Serve(listener->acceptConnection());
      } catch (...) {
        // A peer that went away or a failed handshake ends only its connection.
      }
    }
  }
};

ScriptedHttpServer::ScriptedHttpServer(bool secure) : state_(std::make_shared<State>()) {
  state_->secure = secure;
  // Port 0 lets the system choose a free port, which Url() reads back from the listener.
  const Poco::Net::SocketAddress address("127.0.0.1", 0);
  if (secure) {
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_SERVER_USE, KeyFile(), storesim::StoreSimProcess::CertificateFile(),
        "", Poco::Net::Context::VERIFY_NONE);
    state_->listener = std::make_unique<Poco::Net::SecureServerSocket>(address, 16, context);
  } else {
    state_->listener = std::make_unique<Poco::Net::ServerSocket>(address, 16);
  }
  // Started last, because Run() uses the listener at once. The thread holds its own reference to
  // the state.
  state_->thread = std::thread([state = state_] { state->Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  state_->stopping.store(true);
  state_->thread.join();
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  return std::string(state_->secure ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(state_->listener->address().port()) + path;
}

void ScriptedHttpServer::SetReply(const std::string& path, Reply reply) {
  std::lock_guard guard(state_->lock);
  state_->replies[path] = std::move(reply);
}

void ScriptedHttpServer::SetRangeReply(const std::string& path, Reply reply) {
  std::lock_guard guard(state_->lock);
  state_->range_replies[path] = std::move(reply);
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
  std::lock_guard guard(state_->lock);
  return state_->requests;
}

std::vector<std::string> ScriptedHttpServer::Ranges() const {
  std::lock_guard guard(state_->lock);
  return state_->ranges;
}
