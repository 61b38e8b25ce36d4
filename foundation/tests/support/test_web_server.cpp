/*
 * Runs a local HTTP or HTTPS server that answers with prepared replies and records what it was
 * asked. Start builds the socket, the thread pool and a factory, which makes one handler per
 * request. Handlers run on pool threads and meet the test's own calls in the shared State, under
 * its lock. Destruction first wakes handlers that are waiting, then stops the server and joins the
 * pool.
 */
#include "test_web_server.h"

#include <Poco/Event.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <cstdlib>
#include <map>
#include <mutex>

// Shared by the server object, the factory and the handlers, so it lives as long as the last of
// them. The lock guards replies and requests. The event is manual reset: once set it stays set and
// releases every waiting handler.
struct TestWebServer::State {
  std::mutex lock;
  std::map<std::string, Reply> replies;
  std::vector<Request> requests;
  Poco::Event stopping{Poco::Event::EVENT_MANUALRESET};
};

namespace {

class Handler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit Handler(std::shared_ptr<TestWebServer::State> state) : state_(std::move(state)) {}

  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    TestWebServer::Request seen{request.getMethod(), request.getURI(), request.getContentType(), {}};
    Poco::StreamCopier::copyToString(request.stream(), seen.body);
    // Without a question mark, find returns npos and the path is the whole URI.
    const std::string path = seen.uri.substr(0, seen.uri.find('?'));
    TestWebServer::Reply reply{404, "not found"};
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->requests.push_back(seen);
      // An exact URI wins over the bare path: /a?x=1 is looked up first, then /a, and otherwise
      // the 404 stays. The reply is copied, so the lock is not held while sending.
      auto found = state_->replies.find(seen.uri);
      if (found == state_->replies.end()) found = state_->replies.find(path);
      if (found != state_->replies.end()) reply = found->second;
    }
    // Holds the answer back for up to 20 seconds or until shutdown, then sends it anyway.
    if (reply.stall) state_->stopping.tryWait(20000);
    response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
    response.setKeepAlive(false);
    if (reply.chunked) {
      response.setChunkedTransferEncoding(true);
    } else {
      // A declared length of zero or more replaces the real one, so a test can announce more or
      // fewer bytes than it sends.
      response.setContentLength64(reply.declared_length >= 0
                                      ? reply.declared_length
                                      : static_cast<long long>(reply.body.size()));
    }
    std::ostream& out = response.send();
    if (reply.trickle_ms <= 0) {
      out << reply.body << std::flush;
      return;
    }
    for (const char byte : reply.body) {
      // The wait is both the delay between bytes and the stop check: 10 bytes at 50 ms take about
      // half a second. A client that has gone ends the loop through the failed stream.
      if (!(out << byte << std::flush) || state_->stopping.tryWait(reply.trickle_ms)) return;
    }
  }

 private:
  std::shared_ptr<TestWebServer::State> state_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit Factory(std::shared_ptr<TestWebServer::State> state) : state_(std::move(state)) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    // The HTTP server deletes the handler after the request.
    return new Handler(state_);
  }

 private:
  std::shared_ptr<TestWebServer::State> state_;
};

}  // namespace

struct TestWebServer::Server {
  // Declared before http so that it is destroyed after the server that uses it.
  Poco::ThreadPool pool{2, 8};
  std::unique_ptr<Poco::Net::HTTPServer> http;
};

TestWebServer::TestWebServer() { Start(false, "", ""); }

TestWebServer::TestWebServer(const std::string& cert_file, const std::string& key_file) {
  Start(true, cert_file, key_file);
}

void TestWebServer::Start(bool secure, const std::string& cert_file, const std::string& key_file) {
  state_ = std::make_shared<State>();
  server_ = std::make_unique<Server>();
  secure_ = secure;
  // Port 0 lets the system choose a free port, which is read back from the bound socket below.
  const Poco::Net::SocketAddress address("127.0.0.1", 0);
  Poco::Net::ServerSocket socket;
  if (secure) {
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_SERVER_USE, key_file, cert_file, "", Poco::Net::Context::VERIFY_NONE);
    socket = Poco::Net::SecureServerSocket(address, 64, context);
  } else {
    socket = Poco::Net::ServerSocket(address);
  }
  port_ = socket.address().port();
  auto params = new Poco::Net::HTTPServerParams;
  params->setKeepAlive(false);
  server_->http = std::make_unique<Poco::Net::HTTPServer>(new Factory(state_), server_->pool, socket, params);
  server_->http->start();
}

TestWebServer::~TestWebServer() {
  // Must come first, or joining would wait for a stalled handler to use up its 20 seconds.
  state_->stopping.set();
  server_->http->stopAll(true);
  server_->pool.joinAll();
}

std::string TestWebServer::Url(const std::string& path) const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestWebServer::SetReply(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->replies[path] = std::move(reply);
}

std::vector<TestWebServer::Request> TestWebServer::Requests() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->requests;
}

bool MakeSelfSignedCertificate(const std::string& cert_file, const std::string& key_file) {
  // The key has no passphrase, so the server can load it unattended. The alternative name holds
  // the IP address because clients check the host against it.
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                              " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key_file +
                              "' -out '" + cert_file + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}
