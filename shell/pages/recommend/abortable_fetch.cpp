/*
 * Runs a blocking HTTP GET that another thread can cut short. Get publishes its own session in
 * session_ under the mutex while the request runs, and Abort uses that pointer to break the wait.
 * aborted_ stays set once raised, so a new fetch needs a new object.
 */
#include "shell/pages/recommend/abortable_fetch.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <istream>
#include <memory>

#include "foundation/web/http_utils.h"

bool CAbortableFetch::Get(const std::string& url, std::string* body, std::size_t max_body) {
  // Declared outside the try so that the session still exists when the catch block clears
  // session_; otherwise Abort could reach a destroyed one.
  std::unique_ptr<Poco::Net::HTTPClientSession> session;
  try {
    const Poco::URI uri(EncodeUrlBytes(url));
    session = OpenHttpSession(uri);
    if (!session) return false;
    session->setTimeout(Poco::Timespan(kTimeoutSeconds, 0));
    {
      std::lock_guard lock(mutex_);
      // Tested under the lock that publishes the session, so an Abort is either seen here or finds
      // session_ set.
      if (aborted_) return false;
      session_ = session.get();
    }
    std::string target = uri.getPathEtc();
    if (target.empty()) target = "/";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    const int status = response.getStatus();
    std::string received;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      received.append(buffer, static_cast<std::size_t>(in.gcount()));
      if (received.size() > max_body) break;
    }
    // A length the server announced must match exactly: 500 bytes of an announced 800 fail. A
    // chunked reply announces none and passes on the other two tests.
    const bool whole = !in.bad() && received.size() <= max_body &&
                       (response.getContentLength() == Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH ||
                        static_cast<std::size_t>(response.getContentLength()) == received.size());
    std::lock_guard lock(mutex_);
    session_ = nullptr;
    if (aborted_ || !whole || status < 200 || status > 299) return false;
    *body = std::move(received);
    return true;
  } catch (...) {
    std::lock_guard lock(mutex_);
    session_ = nullptr;
    return false;
  }
}

void CAbortableFetch::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  if (session_) {
    try {
      session_->abort();
    } catch (...) {
    }
  }
}
