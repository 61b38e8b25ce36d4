// HTTP GET and POST over Poco Net (http and https), URI encoding and decoding, and the
// network-presence probe. Failures come back as false or an untouched output; no helper
// throws.
//
// https: the peer's certificate must chain to a trusted authority and name the host. Trusted
// are the system's authorities and, when $QUIL_CA_FILE names a PEM file, the certificates in
// it (how the local stand-in web services' self-signed certificate is trusted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <Poco/AutoPtr.h>

namespace Poco {
class URI;
namespace Net {
class Context;
class HTTPClientSession;
}  // namespace Net
}  // namespace Poco

// A session for an http or https URI (null for another scheme), without a total deadline:
// its caller bounds it.
std::unique_ptr<Poco::Net::HTTPClientSession> OpenHttpSession(const Poco::URI& uri);

// Every request ends by its deadline: the timeout given (microseconds), else this one. It
// bounds the whole request (connect, send, every read), however slowly the peer answers.
constexpr std::int64_t kHttpDefaultDeadlineUs = 60LL * 1000 * 1000;
// A body larger than this (or than the limit given) fails the request.
constexpr std::size_t kHttpMaxBodyBytes = 16 * 1024 * 1024;

// POST of body to the URL. asJson sends Content-Type "application/json". A 2xx answer's body
// replaces response; any other answer, a short or too large body, the deadline or a failure
// leaves response as it is.
void HttpPost(std::string& response, const std::string& url, const std::string& body, bool asJson,
              std::int64_t timeout, std::size_t max_body = kHttpMaxBodyBytes);

// POST of length bytes that read_piece supplies (it fills up to size bytes and returns the
// count, 0 at the end), sent as they come, with Content-Type content_type; the request target
// is the whole URL. True for a 2xx answer within the deadline, its body in response (when
// given); false when fewer or more bytes came than announced.
bool HttpPostPieces(const std::string& url, std::int64_t length, const std::string& content_type,
                    const std::function<std::size_t(char*, std::size_t)>& read_piece,
                    std::int64_t timeout, std::string* response);

// GET of the URL (percent-encoded where it holds bytes a URL cannot). True with the body in
// response for a 2xx answer; false, response untouched, for any other status (401 included),
// a short or too large body, the deadline or a failure.
bool HttpGet(const std::string& url, std::string& response, std::int64_t timeout = 0,
             std::size_t max_body = kHttpMaxBodyBytes);

// True for a link this program fetches: one that begins "http://" or "https://".
bool IsWebUrl(const std::wstring& url);

// Percent-encodes the bytes a URL cannot hold (blanks, control and non-ASCII bytes, '"', '<',
// '>', '\', '^', '`', '{', '|', '}', a '%' that starts no escape, and the characters of
// also_escape); escapes already present and the URL's structure stay as they are.
std::string EncodeUrlBytes(const std::string& url, std::string_view also_escape = "");

// Percent-encodes text (UTF-8) with the extra reserved characters and puts it into out as wide
// text; out is left as it is on failure.
void UriEncode(const std::string& reserved, std::wstring& out, const std::string& text);

// Percent-decodes text into out ('+' stays '+'); out is left as it is for a malformed escape.
void UriDecode(const std::string& text, std::string& out);

// The PEM file of the extra trusted authorities ($QUIL_CA_FILE); empty when none is named.
std::string TrustedCaFile();
// The TLS client context with the trust above.
Poco::AutoPtr<Poco::Net::Context> HttpsClientContext();

// True when the IPv4 routing table holds a route to 0.0.0.0.
bool HasDefaultRoute();
