// One GET of a file over http or https, read exactly as the answer frames its body: a body
// with a Content-Length ends at that length, a chunked body only at its final chunk; a
// connection that ends before either is a failure, never a shorter file. Redirects are
// followed a few times, never from https to http.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Poco {
class Timespan;
}

class CHttpDownload {
 public:
  CHttpDownload();
  ~CHttpDownload();
  CHttpDownload(const CHttpDownload&) = delete;
  CHttpDownload& operator=(const CHttpDownload&) = delete;

  // Sends the GET (following redirects) and reads the answer's head; every read waits at
  // most read_timeout. Throws Poco::Exception for another scheme, a refused redirect, a
  // status other than 200 or a failure.
  void Open(const std::string& url, const Poco::Timespan& read_timeout);
  // The announced Content-Length; -1 when the answer gives none.
  std::int64_t ContentLength() const;
  // Reads up to size bytes as they arrive; 0 only at the body's proper end. Throws
  // Poco::Exception for a body cut short, a read that timed out or a failure.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
