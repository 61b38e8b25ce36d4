/*
 * Runs an HTTP request from start to end and hands back a body only when the whole exchange
 * succeeded. The public GET and POST calls describe their request in an Exchange and pass it to
 * Fetch, which opens a session, sends, reads the answer and checks it. Beside each Fetch runs a
 * watch thread that shares the socket number with it under a mutex and shuts the socket down at
 * the deadline. The URL coders, the TLS context and the route probe are small helpers around that
 * path.
 */
#include "foundation/web/http_utils.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/net/net_route.h"
#include "platform/net/socket_shutdown.h"

namespace {

constexpr std::size_t kCopyStep = 8192;

// Ends a request at its deadline: the connection is shut down, so a read or write in progress
// returns at once however slowly the peer trickles bytes. Owned by the request's thread; the
// watch thread touches only the socket number it was given after the connect.
class DeadlineWatch {
 public:
  explicit DeadlineWatch(std::chrono::steady_clock::time_point deadline)
      : deadline_(deadline), thread_([this] { Watch(); }) {}
  // Sets done_ under the mutex so the watch thread cannot miss it between testing the predicate
  // and going to sleep, then joins, since the thread uses this object's members until it ends.
  ~DeadlineWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  // A connect may finish after the deadline. Watch has then already run with socket_ at -1 and
  // shut nothing down, so the shutdown falls to this call.
  void Attach(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = socket;
    if (expired_) plat::shutdown(socket_, plat::SD_BOTH);
  }
  bool expired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns true when the destructor set done_ first, false at the deadline. The mutex is held
    // again in both cases, so marking the expiry and reading socket_ are one step as Attach sees
    // it.
    if (wake_.wait_until(lock, deadline_, [this] { return done_; })) return;
    expired_ = true;
    if (socket_ >= 0) plat::shutdown(socket_, plat::SD_BOTH);
  }

  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool expired_ = false;
  int socket_ = -1;
  // Declared last: members are built in this order, and the thread uses the mutex, the condition
  // and the flags as soon as it starts.
  std::thread thread_;
};

// A client session that hands its connection to the deadline watch once it is made.
template <class Base>
class WatchedSession : public Base {
 public:
  template <class... Args>
  explicit WatchedSession(DeadlineWatch* watch, Args&&... args)
      : Base(std::forward<Args>(args)...), watch_(watch) {}

 protected:
  // Poco calls this when a request needs a connection. The base call comes first because there is
  // no connected socket to watch before it; sessions from OpenHttpSession carry a null watch.
  void connect(const Poco::Net::SocketAddress& address) override {
    Base::connect(address);
    if (watch_) watch_->Attach(this->socket().impl()->sockfd());
  }

 private:
  DeadlineWatch* watch_;
};

// Only http and https are fetched. Without a watch the session has no total deadline.
std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri,
                                                          DeadlineWatch* watch) {
  if (uri.getScheme() == "http") {
    return std::make_unique<WatchedSession<Poco::Net::HTTPClientSession>>(watch, uri.getHost(),
                                                                          uri.getPort());
  }
  if (uri.getScheme() == "https") {
    return std::make_unique<WatchedSession<Poco::Net::HTTPSClientSession>>(
        watch, uri.getHost(), uri.getPort(), HttpsClientContext());
  }
  return nullptr;
}

// body and read_piece point to the caller's objects, which must live until Fetch returns.
// read_piece takes precedence over body; with neither, no body is sent. HttpPost and HttpGet fill
// the first five fields by position, so their order matters.
struct Exchange {
  std::string method;
  const std::string* body = nullptr;
  bool as_json = false;
  std::int64_t timeout = 0;
  std::size_t max_body = kHttpMaxBodyBytes;
  // A body sent piece by piece as read_piece gives it, of this length and content type, with
  // the whole URL as the request target.
  const std::function<std::size_t(char*, std::size_t)>* read_piece = nullptr;
  std::int64_t piece_length = 0;
  std::string piece_content_type;
};

bool SendPieces(const Exchange& exchange, std::ostream& out) {
  char buffer[kCopyStep];
  std::int64_t sent = 0;
  for (std::size_t count; (count = (*exchange.read_piece)(buffer, sizeof buffer)) > 0;) {
    out.write(buffer, static_cast<std::streamsize>(count));
    if (!out) return false;
    sent += static_cast<std::int64_t>(count);
  }
  // With 10000 announced, pieces of 8192 and 1808 add up and pass; a source that ends after 8192
  // fails here, before an answer is awaited.
  return sent == exchange.piece_length;
}

// Reads the body, at most max_body bytes; false beyond it.
bool ReadBody(std::istream& in, std::size_t max_body, std::string* body) {
  char buffer[kCopyStep];
  for (;;) {
    in.read(buffer, sizeof buffer);
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count == 0) break;
    // Tested before appending, so the limit is not overrun: with 10000 allowed and 8192 held, 1808
    // more bytes pass and 1809 fail.
    if (body->size() + count > max_body) return false;
    body->append(buffer, count);
  }
  // An istream turns an exception from its buffer into the bad state instead of passing it on, so
  // a failed read shows only here.
  return !in.bad();
}

// Runs one request; true with the body for a complete 2xx answer that came within the
// deadline and within the size limit.
bool Fetch(const std::string& url, const Exchange& exchange, std::string* body) {
  try {
    const std::string encoded_url = EncodeUrlBytes(url);
    const Poco::URI uri(encoded_url);
    const std::int64_t total = exchange.timeout > 0 ? exchange.timeout : kHttpDefaultDeadlineUs;
    // Declared before the watch, so the watch ends before the connection closes.
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    DeadlineWatch watch(std::chrono::steady_clock::now() + std::chrono::microseconds(total));
    session = OpenSession(uri, &watch);
    if (!session || uri.getHost().empty()) return false;
    // Limits each single socket operation, including the connect, which the watch cannot cut short
    // because it has no socket yet.
    session->setTimeout(Poco::Timespan(total));
    std::string path = exchange.read_piece ? encoded_url : uri.getPathAndQuery();
    if (path.empty()) path = "/";
    Poco::Net::HTTPRequest request(exchange.method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    if (exchange.read_piece) {
      request.setContentLength64(exchange.piece_length);
      request.setContentType(exchange.piece_content_type);
      if (!SendPieces(exchange, session->sendRequest(request))) return false;
    } else if (exchange.body) {
      request.setContentLength(static_cast<std::streamsize>(exchange.body->size()));
      if (exchange.as_json) request.setContentType("application/json");
      session->sendRequest(request) << *exchange.body;
    } else {
      session->sendRequest(request);
    }
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    const int status = response.getStatus();
    if (status < 200 || status > 299) return false;
    if (response.hasContentLength() &&
        response.getContentLength64() > static_cast<std::int64_t>(exchange.max_body)) {
      return false;
    }
    std::string received;
    // A shutdown by the watch can look like an ordinary end of the body, so expired() is asked
    // even after a read that succeeded.
    if (!ReadBody(in, exchange.max_body, &received) || watch.expired()) return false;
    // If 1000 bytes were announced and 600 came, the connection closed early, which ReadBody alone
    // takes for the end.
    if (response.hasContentLength() &&
        static_cast<std::int64_t>(received.size()) < response.getContentLength64()) {
      return false;
    }
    *body = std::move(received);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> OpenHttpSession(const Poco::URI& uri) {
  return OpenSession(uri, nullptr);
}

std::string TrustedCaFile() {
  std::wstring ca_file;
  plat::GetEnvironmentVariable(L"QUIL_CA_FILE", &ca_file);
  return plat::WideToUtf8(ca_file);
}

// Each call builds a new context, so an https session reads QUIL_CA_FILE afresh. The 9 is the
// limit on the certificate chain's depth, and the final true loads the system's authorities
// besides those of the file.
Poco::Net::Context::Ptr HttpsClientContext() {
  return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", TrustedCaFile(),
                                Poco::Net::Context::VERIFY_RELAXED, 9, true);
}

void HttpPost(std::string& response, const std::string& url, const std::string& body, bool asJson,
              std::int64_t timeout, std::size_t max_body) {
  std::string received;
  if (Fetch(url, {Poco::Net::HTTPRequest::HTTP_POST, &body, asJson, timeout, max_body},
            &received)) {
    response = std::move(received);
  }
}

bool HttpGet(const std::string& url, std::string& response, std::int64_t timeout,
             std::size_t max_body) {
  std::string received;
  if (!Fetch(url, {Poco::Net::HTTPRequest::HTTP_GET, nullptr, false, timeout, max_body},
             &received)) {
    return false;
  }
  response = std::move(received);
  return true;
}

bool HttpPostPieces(const std::string& url, std::int64_t length, const std::string& content_type,
                    const std::function<std::size_t(char*, std::size_t)>& read_piece,
                    std::int64_t timeout, std::string* response) {
  Exchange exchange{Poco::Net::HTTPRequest::HTTP_POST, nullptr, false, timeout};
  exchange.read_piece = &read_piece;
  exchange.piece_length = length;
  exchange.piece_content_type = content_type;
  std::string received;
  if (!Fetch(url, exchange, &received)) return false;
  if (response != nullptr) *response = std::move(received);
  return true;
}

bool IsWebUrl(const std::wstring& url) { return url.starts_with(L"http://") || url.starts_with(L"https://"); }

std::string EncodeUrlBytes(const std::string& url, std::string_view also_escape) {
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // Keeps "%20" but lets "%zz" become "%25zz". Encoding a result again therefore changes nothing
    // unless also_escape names '%'; this matters because Fetch encodes its URL even when the
    // caller has already done so.
    const bool escape = c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]);
    if (c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos ||
        also_escape.find(static_cast<char>(c)) != std::string_view::npos || (c == '%' && !escape)) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void UriEncode(const std::string& reserved, std::wstring& out, const std::string& text) {
  try {
    std::string encoded;
    Poco::URI::encode(text, reserved, encoded);
    out = plat::Utf8ToWide(encoded);
  } catch (...) {
  }
}

void UriDecode(const std::string& text, std::string& out) {
  try {
    // Decoding throws at a malformed escape such as "%4"; this local keeps the part decoded so far
    // out of the caller's string.
    std::string decoded;
    Poco::URI::decode(text, decoded, false);
    out = std::move(decoded);
  } catch (...) {
  }
}

bool HasDefaultRoute() {
  std::vector<plat::MIB_IPFORWARDROW> table;
  if (plat::GetIpForwardTable(&table) != plat::NO_ERROR) return false;
  for (const auto& row : table) {
    if (row.dwForwardDest == 0) return true;
  }
  return false;
}
