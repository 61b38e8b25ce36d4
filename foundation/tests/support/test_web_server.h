// A small web server on 127.0.0.1 (a free port) for tests: http, or https with a certificate
// and key given as PEM files. Paths answer with the replies set for them ("404 not found"
// otherwise; a reply set for a path with its query answers that request first); every
// request is recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TestWebServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // Content-Length announced when not negative (lets a reply promise more than it sends).
    long long declared_length = -1;
    // Holds the answer back until the server stops.
    bool stall = false;
    // Sends the body one byte every trickle_ms (0: at once).
    int trickle_ms = 0;
    // Chunked transfer encoding: no Content-Length.
    bool chunked = false;
  };
  struct Request {
    std::string method;
    std::string uri;  // as sent: path and query
    std::string content_type;
    std::string body;
  };

  TestWebServer();
  TestWebServer(const std::string& cert_file, const std::string& key_file);
  ~TestWebServer();
  TestWebServer(const TestWebServer&) = delete;
  TestWebServer& operator=(const TestWebServer&) = delete;

  // "http://127.0.0.1:<port>" (or https) + path.
  std::string Url(const std::string& path) const;
  void SetReply(const std::string& path, Reply reply);
  std::vector<Request> Requests() const;

  struct State;

 private:
  void Start(bool secure, const std::string& cert_file, const std::string& key_file);

  std::shared_ptr<State> state_;
  struct Server;
  std::unique_ptr<Server> server_;
  bool secure_ = false;
  unsigned short port_ = 0;
};

// Writes a self-signed certificate for 127.0.0.1 and its key (openssl); false on failure.
bool MakeSelfSignedCertificate(const std::string& cert_file, const std::string& key_file);
