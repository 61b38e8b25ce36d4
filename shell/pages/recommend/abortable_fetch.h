// A GET that another thread can end at once: closing the recommended-apps dialog aborts the
// request its worker waits on, so the dialog goes without waiting for a slow web service.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace Poco::Net {
class HTTPClientSession;
}

class CAbortableFetch {
 public:
  static constexpr int kTimeoutSeconds = 20;
  static constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

  // The body of a 2xx answer to a GET of the URL (http or https), at most max_body bytes;
  // false for anything else, after Abort, or when Abort ends it.
  bool Get(const std::string& url, std::string* body, std::size_t max_body = kMaxBody);
  // Ends the request in flight and refuses later ones.
  void Abort();

 private:
  std::mutex mutex_;
  bool aborted_ = false;
  Poco::Net::HTTPClientSession* session_ = nullptr;
};
