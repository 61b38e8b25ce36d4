#include "foundation/web/http_utils.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/code_page.h"
#include "platform/net_route.h"

namespace {

constexpr std::size_t kCopyStep = 8192;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Poco::Net::Context::Ptr ClientContext() {
  return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", TrustedCaFile(),
                                Poco::Net::Context::VERIFY_RELAXED, 9, true);
}

}  // namespace

std::string TrustedCaFile() {
  const char* ca_file = std::getenv("QUIL_CA_FILE");
  return ca_file ? ca_file : "";
}

// Percent-encodes the bytes a URL cannot hold (blanks, controls, non-ASCII, the unsafe
// characters, a '%' that starts no escape); existing escapes and the URL's structure stay.
std::string EncodeUrlText(const std::string& url) {
  static const std::string kUnsafe = "\"<>\\^`{|}";
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    const bool escape = c == '%' && i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]);
    if (c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != std::string::npos ||
        (c == '%' && !escape)) {
      static const char kDigits[] = "0123456789ABCDEF";
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::unique_ptr<Poco::Net::HTTPClientSession> OpenHttpSession(const Poco::URI& uri) {
  if (uri.getScheme() == "http") {
    return std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
  }
  if (uri.getScheme() == "https") {
    return std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(), ClientContext());
  }
  return nullptr;
}

namespace {

struct Exchange {
  std::string method;
  const std::string* body = nullptr;
  bool as_json = false;
  std::int64_t timeout = 0;
};

// Runs one request; true with the body for a complete 2xx answer.
bool Fetch(const std::string& url, const Exchange& exchange, std::string* body) {
  try {
    const Poco::URI uri(EncodeUrlText(url));
    auto session = OpenHttpSession(uri);
    if (!session || uri.getHost().empty()) return false;
    if (exchange.timeout > 0) session->setTimeout(Poco::Timespan(exchange.timeout));
    std::string path = uri.getPathAndQuery();
    if (path.empty()) path = "/";
    Poco::Net::HTTPRequest request(exchange.method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    if (exchange.body) {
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
    std::string received;
    Poco::StreamCopier::copyToString(in, received, kCopyStep);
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

void HttpPost(std::string& response, const std::string& url, const std::string& body, bool asJson,
              std::int64_t timeout) {
  std::string received;
  if (Fetch(url, {Poco::Net::HTTPRequest::HTTP_POST, &body, asJson, timeout}, &received)) {
    response = std::move(received);
  }
}

bool HttpGet(const std::string& url, std::string& response, std::int64_t timeout) {
  std::string received;
  if (!Fetch(url, {Poco::Net::HTTPRequest::HTTP_GET, nullptr, false, timeout}, &received)) {
    return false;
  }
  response = std::move(received);
  return true;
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
