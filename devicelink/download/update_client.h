// The phone-side store app's update check: the signed, gzipped and scrambled request, its
// POST to the update-check service, the reply's decoding, and the file fetch of a new package.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

inline constexpr char kUpdateCheckPath[] = "/api/op.rec.app.checkUpdate";
inline constexpr char kStoreAppPackage[] = "com.wendal.appcenter";
inline constexpr char kUpdateCaller[] = "dhlgzw.th.jd";
inline constexpr char kUpdateUuid[] = "730518kvzp";
inline constexpr char kUpdateChannel[] = "pcembed";
inline constexpr char kUpdateSignSalt[] = "947";
inline constexpr int kUpdateProductId = 2002;
inline constexpr int kUpdateScrambleFlag = 31;
inline constexpr long kUpdateCheckTimeoutMs = 15000;
inline constexpr long kFetchConnectTimeoutMs = 15000;
inline constexpr long kFetchTimeoutMs = 60000;
// A reply longer than this is refused as it arrives (the service's answer is a few hundred
// bytes).
inline constexpr std::size_t kMaxUpdateReplyBytes = 1024 * 1024;
// A fetched file larger than this fails, as it arrives.
inline constexpr std::int64_t kMaxFetchBytes = std::int64_t{256} << 20;
// JSON of the service nested deeper than this does not parse.
inline constexpr int kMaxReplyNesting = 64;

struct StoreAppUpdateInfo {
  std::int64_t is_need_update = 0;
  std::string download_url;
  std::int64_t size = 0;
  int version_code = 0;
};

// The request's "data" object for a version name.
Json::Value MakeUpdateCheckData(const std::string& version_name);
// The posted body: the envelope (id, "md5", sign, client, data) as compact JSON, gzipped and
// scrambled with the request key. Empty when compression fails.
std::string BuildUpdateCheckRequest(int version_code, const Json::Value& data);
// The sign: MD5 (lowercase hex) of the caller, each data member in key order as
// key=<compact JSON> followed by the salt.
std::string SignUpdateCheckData(const Json::Value& data);

// POSTs the body to the UpdateCheck endpoint; true with the reply for HTTP 200 within
// kMaxUpdateReplyBytes. cancel, when given, aborts the request once it reads true.
bool PostUpdateCheck(const std::string& body, std::string* reply,
                     const std::atomic<bool>* cancel = nullptr);
// Unscrambles and gunzips the reply and returns its "data" member as compact JSON; empty for
// a reply shorter than the scrambler's head, a failed check, a bad or oversized gzip body,
// JSON that does not parse (or nests deeper than kMaxReplyNesting), or a "data" that is
// neither null nor an object.
std::string DecodeUpdateReply(const std::string& bytes);
// Reads "isNeedUpdate" and the "app" object's "downloadUrl", "size" and "versionCode"; a number
// out of its field's range is left out.
void ParseUpdateReply(const std::string& text, StoreAppUpdateInfo* record);
// Builds, posts, decodes and parses; false when the body is empty or the POST fails.
bool CheckStoreAppUpdate(const std::string& version_name, StoreAppUpdateInfo* record,
                         const std::atomic<bool>* cancel = nullptr);

// Downloads url into path (created or truncated); true only for HTTP 200 with at most
// max_bytes. A fetch that fails deletes its file. cancel, when given, aborts the transfer once
// it reads true.
bool HttpFetchToFile(const std::string& url, const std::wstring& path,
                     const std::atomic<bool>* cancel = nullptr,
                     std::int64_t max_bytes = kMaxFetchBytes);
