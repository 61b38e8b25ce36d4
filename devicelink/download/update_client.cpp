/*
 * Takes an update check from JSON to the wire and back: the request data is signed, put in an
 * envelope, gzipped and scrambled, posted through Perform, and the reply goes through the inverse
 * steps until its fields land in a StoreAppUpdateInfo. Incoming bytes go to small sinks on the
 * caller's stack, so Perform has to be done with them before the function returns. The file fetch
 * uses the same settings, cancel hook and pair of result codes. The one state shared between calls
 * is the atomic request id counter.
 */
#include "devicelink/download/update_client.h"

#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <memory>
#include <vector>

#include "devicelink/download/curl_client.h"
#include "devicelink/download/gzip_codec.h"
#include "devicelink/download/scramble.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/base/guid.h"
#include "platform/thread/thread.h"

namespace {

// Zero means not seeded yet; SeedRequestId relies on that value.
std::atomic<std::int32_t> g_request_id{0};

// Seeds the id counter from a fresh GUID the first time.
void SeedRequestId() {
  if (g_request_id.load() != 0) return;
  plat::GUID guid;
  // Without a GUID the counter stays 0 and the first id is simply 1.
  if (plat::CoCreateGuid(&guid) != plat::S_OK) return;
  const std::uint32_t seed = guid.Data1 + guid.Data2 + guid.Data3;
  std::int32_t zero = 0;
  // Two threads can both see zero; the exchange lets one seed in, so the loser can't overwrite a
  // counter that is already handing out ids.
  g_request_id.compare_exchange_strong(zero, static_cast<std::int32_t>(seed));
}

std::string Compact(const Json::Value& value) {
  Json::FastWriter writer;
  std::string text = writer.write(value);
  // FastWriter ends its text with a newline, which would otherwise enter the signed string and
  // change the MD5.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The reply as it arrives, refused (curl stops) past its cap.
struct ReplySink {
  std::string* reply;
  std::size_t cap;
};

// curl takes a return value other than the offered byte count as a write error and ends the
// transfer. A reply of exactly cap bytes still passes; one byte more is refused, and the chunk
// that crosses the cap is not stored in part.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<ReplySink*>(target);
  if (sink->reply->size() + size * count > sink->cap) return 0;
  sink->reply->append(data, size * count);
  return size * count;
}

// The file as it arrives, refused (curl stops) past its cap.
struct FileSink {
  plat::HANDLE file;
  std::int64_t written;
  std::int64_t cap;
};

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<FileSink*>(target);
  const auto bytes = static_cast<std::int64_t>(size * count);
  if (sink->written + bytes > sink->cap) return 0;
  plat::DWORD written = 0;
  // A failed disk write also returns 0, so it ends the transfer just as an oversized file does.
  if (!plat::WriteFile(sink->file, data, static_cast<plat::DWORD>(bytes), &written)) return 0;
  sink->written += bytes;
  return size * count;
}

// Parses JSON of the service: bounded nesting, no exception out.
bool ParseReplyJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxReplyNesting;
  builder["collectComments"] = false;
  // jsoncpp throws when the nesting passes stackLimit instead of returning false, so the catch
  // turns that into an ordinary parse failure.
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
  } catch (...) {
    return false;
  }
}

// Runs as curl's progress callback, where a nonzero result aborts the transfer; the byte counts
// are ignored.
int CheckCancel(void* target, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(target);
  return cancel && cancel->load() ? 1 : 0;
}

void SetCancel(HttpRequestSettings* settings, const std::atomic<bool>* cancel) {
  if (!cancel) return;
  settings->progress_callback = &CheckCancel;
  // The cast only fits the flag into an untyped pointer; CheckCancel makes it const again and just
  // reads it. The flag must outlive the request.
  settings->progress_target = const_cast<std::atomic<bool>*>(cancel);
}

}  // namespace

Json::Value MakeUpdateCheckData(const std::string& version_name) {
  Json::Value data(Json::objectValue);
  data["versionCode"] = 1;
  data["productId"] = kUpdateProductId;
  data["versionName"] = version_name;
  data["packageName"] = kStoreAppPackage;
  data["ch"] = kUpdateChannel;
  return data;
}

std::string SignUpdateCheckData(const Json::Value& data) {
  std::string input = kUpdateCaller;
  // jsoncpp keeps members in ascending byte order.
  for (const auto& name : data.getMemberNames()) {
    // Values keep their JSON form, so strings are signed with their quotes: ch gives
    // ch="pcembed"947, and productId gives productId=2002947. The salt follows each member, not
    // just the last.
    input += name + "=" + Compact(data[name]) + kUpdateSignSalt;
  }
  std::string sign;
  Md5Hex(input, sign);
  return sign;
}

std::string BuildUpdateCheckRequest(int version_code, const Json::Value& data) {
  SeedRequestId();
  Json::Value envelope(Json::objectValue);
  envelope["id"] = g_request_id.fetch_add(1) + 1;
  envelope["encrypt"] = "md5";
  // The sign covers the same data object that is embedded below; changing data between the two
  // steps would make them disagree.
  envelope["sign"] = SignUpdateCheckData(data);
  Json::Value client(Json::objectValue);
  client["caller"] = kUpdateCaller;
  client["uuid"] = kUpdateUuid;
  client["versionCode"] = version_code;
  client["ex"]["ch"] = kUpdateChannel;
  envelope["client"] = client;
  envelope["data"] = data;
  Json::FastWriter writer;
  std::string zipped;
  if (!GzipCompress(writer.write(envelope), &zipped)) return {};
  std::vector<std::uint8_t> body(zipped.size() + kScrambleOverhead);
  // Goes in as the buffer's capacity and comes back as the scrambled length.
  int room = static_cast<int>(body.size());
  if (Scramble(&room, body.data(), kUpdateScrambleFlag,
               reinterpret_cast<const std::uint8_t*>(zipped.data()), static_cast<int>(zipped.size())) < 0) {
    return {};
  }
  return std::string(body.begin(), body.begin() + room);
}

bool PostUpdateCheck(const std::string& body, std::string* reply, const std::atomic<bool>* cancel) {
  HttpRequestSettings settings;
  settings.url = EndpointUrl(kEndpointUpdateCheck, kUpdateCheckPath);
  settings.body = body.data();
  // Gzipped, scrambled bytes can contain zeros, so the length has to come from the string and not
  // from a terminator.
  settings.body_length = static_cast<long>(body.size());
  ReplySink sink{reply, kMaxUpdateReplyBytes};
  settings.write_callback = &AppendToString;
  settings.write_target = &sink;
  settings.connect_timeout_ms = kUpdateCheckTimeoutMs;
  settings.timeout_ms = kUpdateCheckTimeoutMs;
  SetCancel(&settings, cancel);
  long http_code = 0;
  int curl_code = 0;
  Perform(settings, &http_code, &curl_code);
  // A cancelled request and a reply over the cap both end up here as curl errors, and reply may
  // then hold a partial body.
  if (curl_code != 0) {
    TraceLog("curl Performe failed.");
    TraceLog("url:%s.", settings.url.c_str());
    return false;
  }
  if (http_code != 200) {
    TraceLog("httprequest failed:response code:%ld.", http_code);
    return false;
  }
  return true;
}

std::string DecodeUpdateReply(const std::string& bytes) {
  // Shorter than the scrambler's head and check bytes: no reply at all.
  if (bytes.size() < static_cast<std::size_t>(kScrambleOverhead)) return {};
  std::vector<std::uint8_t> plain(bytes.size() - kScrambleOverhead);
  // This room fits only messages with the "m90" head. Unscramble's fallback needs len - 2 bytes,
  // so a 50-byte reply without the head finds 40 bytes where 48 are needed and is refused.
  int room = static_cast<int>(plain.size());
  if (Unscramble(&room, plain.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 static_cast<int>(bytes.size())) < 0) {
    return {};
  }
  std::string text;
  if (!GzipDecompress(std::string(plain.begin(), plain.begin() + room), &text)) return {};
  text = UTF8ToAnsiString(text);
  Json::Value root;
  if (!ParseReplyJson(text, &root) || !root.isObject()) return {};
  // A missing "data" reads as null and is returned as the text null, which ParseUpdateReply then
  // ignores because it is not an object.
  const Json::Value& data = root["data"];
  if (!data.isNull() && !data.isObject()) return {};
  Json::FastWriter writer;
  return writer.write(data);
}

// Fields that are absent or of the wrong type keep what the record already held, so callers pass a
// fresh record to get the defaults. A malformed "app" still leaves is_need_update set.
void ParseUpdateReply(const std::string& text, StoreAppUpdateInfo* record) {
  Json::Value root;
  if (!ParseReplyJson(text, &root) || !root.isObject()) return;
  // isIntegral() holds for values that asInt64() and asInt() throw on: ranges are checked.
  if (root["isNeedUpdate"].isInt64()) record->is_need_update = root["isNeedUpdate"].asInt64();
  const Json::Value& app = root["app"];
  // Looking up a key in a string, number or array makes jsoncpp throw; in null it just yields
  // null, so a missing "app" may go on.
  if (!app.isNull() && !app.isObject()) return;
  if (app["downloadUrl"].isString()) record->download_url = app["downloadUrl"].asString();
  if (app["size"].isInt64()) record->size = app["size"].asInt64();
  const Json::Value& version = app["versionCode"];
  if (version.isInt()) {
    record->version_code = version.asInt();
  } else if (version.isString()) {
    // The version may also come as text: "702876" gives 702876, and text with no leading number
    // gives 0.
    record->version_code = std::atoi(version.asCString());
  }
}

bool CheckStoreAppUpdate(const std::string& version_name, StoreAppUpdateInfo* record,
                         const std::atomic<bool>* cancel) {
  const std::string body = BuildUpdateCheckRequest(1, MakeUpdateCheckData(version_name));
  if (body.empty()) return false;
  std::string reply;
  if (!PostUpdateCheck(body, &reply, cancel)) return false;
  // A reply that can't be decoded leaves the record unchanged and the result still true: true
  // means the POST succeeded, not that the record was filled.
  ParseUpdateReply(DecodeUpdateReply(reply), record);
  return true;
}

bool HttpFetchToFile(const std::string& url, const std::wstring& path, const std::atomic<bool>* cancel,
                     std::int64_t max_bytes) {
  // Truncates an existing file before the transfer starts, so a failed fetch also loses the
  // earlier copy.
  const plat::HANDLE file = plat::CreateFile(path, plat::GENERIC_WRITE, plat::FILE_SHARE_READ, plat::CREATE_ALWAYS);
  if (file == plat::INVALID_HANDLE_VALUE) {
    TraceLog("fail to creat file.");
    return false;
  }
  FileSink sink{file, 0, max_bytes};
  HttpRequestSettings settings;
  settings.url = url;
  settings.write_callback = &WriteToFile;
  settings.write_target = &sink;
  settings.connect_timeout_ms = kFetchConnectTimeoutMs;
  settings.timeout_ms = kFetchTimeoutMs;
  // The sink applies the same limit to the bytes that really arrive.
  settings.max_file_size = max_bytes;
  SetCancel(&settings, cancel);
  long http_code = 0;
  int curl_code = 0;
  Perform(settings, &http_code, &curl_code);
  // Closed before the file is deleted below or opened by the caller.
  plat::CloseHandle(file);
  if (curl_code == 0 && http_code == 200) return true;
  // An HTTP error such as 404 can complete without a curl error, leaving the error page's body in
  // the file.
  plat::DeleteFile(path);
  if (curl_code == 0) {
    TraceLog("httprequest failed:response code:%ld.", http_code);
  } else {
    TraceLog("curl Performe failed:");
    TraceLog("url:%s.", url.c_str());
  }
  return false;
}
