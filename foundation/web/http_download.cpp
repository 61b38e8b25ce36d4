/*
 * Downloads a body over http or https and undoes its transfer framing itself, on raw reads of
 * Poco's connection. Open comes first: it sends the request, follows redirects and records status,
 * length, range and framing in State, which the accessors report. Read then hands out body bytes
 * until it returns 0, with NextChunk stepping over the chunk lines in between. Errors come as
 * exceptions, so a body cut short is not mistaken for a complete one when its length or chunks are
 * known.
 */
#include "foundation/web/http_download.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <algorithm>
#include <limits>

#include "foundation/web/http_utils.h"

namespace {

// Five redirects are followed; a sixth redirect answer falls through to the status check in Open
// and throws.
constexpr int kMaxRedirects = 5;
// A chunk-size or trailer line longer than this is no HTTP.
constexpr std::size_t kMaxLineLength = 4096;
// 15 hex digits are 60 bits, so the size can't overflow a signed 64-bit number.
constexpr int kMaxChunkSizeDigits = 15;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The session's own buffered reads of the raw connection, past the head.
class RawReader {
 public:
  virtual ~RawReader() = default;
  // What has arrived, at most size bytes (waits for the first); 0 when the peer closed.
  virtual int ReadSome(char* buffer, int size) = 0;
  // One byte, or -1 when the peer closed.
  virtual int GetByte() = 0;
};

// Poco keeps read and get protected in its session classes; deriving from either class makes them
// reachable through one interface for both http and https.
template <class Base>
class RawSession : public Base, public RawReader {
 public:
  using Base::Base;
  int ReadSome(char* buffer, int size) override { return this->read(buffer, size); }
  int GetByte() override { return this->get(); }
};

// Null for an empty host or another scheme, which Open turns into an exception. This also covers
// redirect targets.
std::unique_ptr<Poco::Net::HTTPClientSession> MakeSession(const Poco::URI& uri) {
  if (uri.getHost().empty()) return nullptr;
  if (uri.getScheme() == "http") {
    return std::make_unique<RawSession<Poco::Net::HTTPClientSession>>(uri.getHost(), uri.getPort());
  }
  if (uri.getScheme() == "https") {
    return std::make_unique<RawSession<Poco::Net::HTTPSClientSession>>(
        uri.getHost(), uri.getPort(), HttpsClientContext());
  }
  return nullptr;
}

[[noreturn]] void ThrowCut() { throw Poco::Net::HTTPException("body cut short"); }

// A decimal number of at most 18 digits, all of text; -1 otherwise.
std::int64_t ParseCount(const std::string& text) {
  // 18 digits always fit into 64 bits, so the loop needs no overflow check. Signs and spaces are
  // refused too.
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "bytes <first>-<last>/<total>": first and total (-1 where unreadable).
void ParseContentRange(const std::string& text, std::int64_t* first, std::int64_t* total) {
  *first = -1;
  *total = -1;
  if (text.rfind("bytes ", 0) != 0) return;
  const std::size_t dash = text.find('-', 6);
  const std::size_t slash = text.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return;
  *first = ParseCount(text.substr(6, dash - 6));
  *total = ParseCount(text.substr(slash + 1));
}

}  // namespace

struct CHttpDownload::State {
  std::unique_ptr<Poco::Net::HTTPClientSession> session;
  // Not owned: it is the object in session seen through its other base class, and valid only as
  // long as session holds it.
  RawReader* raw = nullptr;
  int status = 0;
  // -1 when the answer gives no length or is chunked; Read then relies on chunks or on the end of
  // the connection.
  std::int64_t length = -1;
  std::int64_t range_first = -1;
  std::int64_t range_total = -1;
  bool chunked = false;
  // Bytes left of the body (length known) or of the current chunk.
  std::int64_t left = 0;
  // A chunk's data has ended: its line end comes next.
  bool chunk_ended = false;
  bool done = false;

  // One line without its line end; false when the peer closed before any byte of it.
  bool ReadLine(std::string* line) {
    line->clear();
    for (;;) {
      const int c = raw->GetByte();
      if (c < 0) {
        // A close between lines is left to the caller to judge, since it is allowed after the
        // final chunk; a close within a line is an error.
        if (line->empty()) return false;
        ThrowCut();
      }
      if (c == '\n') break;
      if (line->size() >= kMaxLineLength) throw Poco::Net::HTTPException("line too long");
      *line += static_cast<char>(c);
    }
    // Accepts a bare "\n" as well as "\r\n".
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }

  // Reads hex digits up to the first other character: "1A" and "1A;x" both give 26.
  std::int64_t ReadChunkSize() {
    std::string line;
    if (!ReadLine(&line)) ThrowCut();
    std::int64_t size = 0;
    int digits = 0;
    for (const char c : line) {
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
      if (value < 0) {
        // Only ';', a space or a tab may follow the digits. Resetting the count makes a line such
        // as "1Ag" fail below instead of passing as 26.
        if (c != ';' && c != ' ' && c != '\t') digits = 0;
        break;
      }
      if (++digits > kMaxChunkSizeDigits) throw Poco::Net::HTTPException("chunk too large");
      size = size * 16 + value;
    }
    if (digits == 0) throw Poco::Net::HTTPException("bad chunk size");
    return size;
  }

  // The line end after a chunk's data, then the next chunk's size; at the final chunk its
  // trailer lines (a peer that closes after the final chunk is done too).
  void NextChunk() {
    std::string line;
    // The line end after the data belongs to the framing; without this step it would be read as an
    // empty size line.
    if (chunk_ended) {
      if (!ReadLine(&line)) ThrowCut();
      if (!line.empty()) throw Poco::Net::HTTPException("bad chunk end");
      chunk_ended = false;
    }
    left = ReadChunkSize();
    if (left > 0) return;
    while (ReadLine(&line) && !line.empty()) {
    }
    done = true;
  }
};

CHttpDownload::CHttpDownload() : state_(std::make_unique<State>()) {}

CHttpDownload::~CHttpDownload() = default;

// A from above 0 asks for the rest of the file, as "bytes=100-" for 100. The server may ignore
// that and answer 200 with the whole body, so the caller must check Status before appending to
// what it has.
void CHttpDownload::Open(const std::string& url, const Poco::Timespan& read_timeout, std::int64_t from) {
  Poco::URI uri(EncodeUrlBytes(url));
  for (int redirects = 0;; ++redirects) {
    // Each hop gets its own session, as a redirect may change host, port or scheme.
    auto session = MakeSession(uri);
    if (!session) throw Poco::InvalidArgumentException("only http and https are fetched");
    session->setTimeout(read_timeout);
    const std::string target = uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery();
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    if (from > 0) request.set("Range", "bytes=" + std::to_string(from) + "-");
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    session->receiveResponse(response);
    const int status = response.getStatus();
    if (IsRedirect(status) && response.has("Location") && redirects < kMaxRedirects) {
      Poco::URI next(uri);
      // Location may be relative, so it is resolved against the current address.
      next.resolve(EncodeUrlBytes(response.get("Location")));
      // A redirect may go from http to https but not back, which would carry the rest of the
      // exchange unencrypted.
      if (uri.getScheme() == "https" && next.getScheme() != "https") {
        throw Poco::Net::HTTPException("redirect from https to " + next.getScheme() + " refused");
      }
      uri = next;
      continue;
    }
    // 206 and 416 are accepted only if a range was asked for. 416 does not throw, so the caller
    // can see from Status that nothing lies past its offset.
    const bool ranged = from > 0 && (status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT ||
                                     status == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
    if (status != Poco::Net::HTTPResponse::HTTP_OK && !ranged) {
      throw Poco::Net::HTTPException("HTTP status " + std::to_string(status));
    }
    state_->status = status;
    if (status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT) {
      ParseContentRange(response.get("Content-Range", ""), &state_->range_first, &state_->range_total);
    }
    state_->chunked = response.getChunkedTransferEncoding();
    // With chunked transfer a Content-Length does not describe the framing and is ignored.
    state_->length = !state_->chunked && response.hasContentLength()
                         ? response.getContentLength64()
                         : -1;
    state_->left = std::max<std::int64_t>(state_->length, 0);
    // Taken before session is moved from; the move passes on ownership and the object stays where
    // it is.
    state_->raw = dynamic_cast<RawReader*>(session.get());
    state_->session = std::move(session);
    return;
  }
}

int CHttpDownload::Status() const { return state_->status; }

std::int64_t CHttpDownload::ContentLength() const { return state_->length; }

std::int64_t CHttpDownload::RangeFirst() const { return state_->range_first; }

std::int64_t CHttpDownload::RangeTotal() const { return state_->range_total; }

// May return fewer bytes than asked for. With a size above 0, a return of 0 means the end of the
// body.
std::size_t CHttpDownload::Read(char* buffer, std::size_t size) {
  State& state = *state_;
  if (!state.raw) throw Poco::IllegalStateException("not open");
  if (state.done || size == 0) return 0;
  // A framed body has a known end, by length or by chunks; otherwise it ends when the peer closes.
  const bool framed = state.chunked || state.length >= 0;
  if (state.chunked && state.left == 0) {
    state.NextChunk();
    if (state.done) return 0;
  } else if (framed && state.left == 0) {
    state.done = true;
    return 0;
  }
  std::int64_t want = static_cast<std::int64_t>(std::min<std::size_t>(
      size, static_cast<std::size_t>(std::numeric_limits<int>::max())));
  // Stops at the end of the body or chunk, so framing bytes never land in the buffer. A chunk of
  // 26 bytes read with a buffer of 10 takes at least three calls: at best 10, 10 and 6.
  if (framed) want = std::min(want, state.left);
  const int got = state.raw->ReadSome(buffer, static_cast<int>(want));
  if (got <= 0) {
    // Bytes are still due here, so a close means a truncated body.
    if (framed) ThrowCut();
    state.done = true;  // the body ends where the connection ends
    return 0;
  }
  if (framed) {
    state.left -= got;
    // Only noted here; the next Read consumes the line end, so this call returns its data without
    // waiting for more.
    if (state.chunked && state.left == 0) state.chunk_ended = true;
  }
  return static_cast<std::size_t>(got);
}
