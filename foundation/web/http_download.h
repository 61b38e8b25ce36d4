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
  // most read_timeout. With from > 0 the GET asks for the bytes from there on ("Range"), and
  // 206 and 416 are answers too: Status() tells which came. Throws Poco::Exception for another
  // scheme, a refused redirect, another status or a failure.
  void Open(const std::string& url, const Poco::Timespan& read_timeout, std::int64_t from = 0);
  // The answer's status: 200, or with a range asked for also 206 or 416.
  int Status() const;
  // The announced Content-Length; -1 when the answer gives none.
  std::int64_t ContentLength() const;
  // Of a 206 answer's "Content-Range: bytes <first>-<last>/<total>": first and total; -1 when
  // the answer gives none or an unreadable one (total "*" is unknown: -1).
  std::int64_t RangeFirst() const;
  std::int64_t RangeTotal() const;
  // Reads up to size bytes as they arrive; 0 only at the body's proper end. Throws
  // Poco::Exception for a body cut short, a read that timed out or a failure.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
