// HTTP GET and POST over Poco Net (http and https), URI encoding and decoding, and the
// network-presence probe. Failures come back as false or an untouched output; no helper
// throws.
//
// https: the peer's certificate must chain to a trusted authority and name the host. Trusted
// are the system's authorities and, when $QUIL_CA_FILE names a PEM file, the certificates in
// it (how the local stand-in web services' self-signed certificate is trusted).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Poco {
class URI;
namespace Net {
class HTTPClientSession;
}
}  // namespace Poco

// POST of body to the URL. asJson sends Content-Type "application/json". A positive timeout
// (microseconds) becomes the session's time-out. A 2xx answer's body replaces response;
// any other answer, a short body or a failure leaves response as it is.
void HttpPost(std::string& response, const std::string& url, const std::string& body, bool asJson,
              std::int64_t timeout);

// GET of the URL (percent-encoded where it holds bytes a URL cannot). True with the body in
// response for a 2xx answer; false, response untouched, for any other status (401 included),
// a short body or a failure. A positive timeout (microseconds) becomes the session's time-out.
bool HttpGet(const std::string& url, std::string& response, std::int64_t timeout = 0);

// Percent-encodes text (UTF-8) with the extra reserved characters and puts it into out as wide
// text; out is left as it is on failure.
void UriEncode(const std::string& reserved, std::wstring& out, const std::string& text);

// Percent-decodes text into out ('+' stays '+'); out is left as it is for a malformed escape.
void UriDecode(const std::string& text, std::string& out);

// The URL with the bytes a URL cannot hold percent-encoded (existing escapes stay).
std::string EncodeUrlText(const std::string& url);
// The PEM file of the extra trusted authorities ($QUIL_CA_FILE); empty when none is named.
std::string TrustedCaFile();
// A session to the URI's host: plain for http, TLS with the trust above for https; null for
// any other scheme (only http and https are fetched).
std::unique_ptr<Poco::Net::HTTPClientSession> OpenHttpSession(const Poco::URI& uri);

// True when the IPv4 routing table holds a route to 0.0.0.0.
bool HasDefaultRoute();
