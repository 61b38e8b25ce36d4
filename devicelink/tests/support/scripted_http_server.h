// A web server on 127.0.0.1 (a free port) that answers each path with bytes written exactly as
// a test gives them: a head and a body, at once or one byte at a time, then it closes the
// connection. So a test can send what no well-behaved server would (a chunked body without
// its final chunk, a redirect to another scheme, a trickle). http, or https with the local
// web services' test certificate. One connection at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ScriptedHttpServer {
 public:
  struct Reply {
    std::string head;  // status line and header lines, each ending in "\r\n"; the blank line is added
    std::string body;
    int trickle_ms = 0;  // > 0: the body one byte every trickle_ms
  };

  explicit ScriptedHttpServer(bool secure = false);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // "http://127.0.0.1:<port>" (or https) + path.
  std::string Url(const std::string& path) const;
  // Paths without a reply answer 404.
  void SetReply(const std::string& path, Reply reply);
  // The reply to a request of path that carries a Range header (else SetReply's).
  void SetRangeReply(const std::string& path, Reply reply);
  // The paths asked for, in order.
  std::vector<std::string> Requests() const;
  // The Range header of each request, in order ("" when it had none).
  std::vector<std::string> Ranges() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
