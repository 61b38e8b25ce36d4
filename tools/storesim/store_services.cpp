// The JSON and page services of the simulated store.
#include <Poco/DigestEngine.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/String.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "devicelink/download/gzip_codec.h"
#include "devicelink/download/scramble.h"
#include "tools/storesim/store_exchange.h"

namespace storesim {
namespace {

constexpr char kJson[] = "application/json";

std::string Md5Hex(const std::string& text) {
  Poco::MD5Engine engine;
  engine.update(text);
  return Poco::DigestEngine::digestToHex(engine.digest());
}

// Compact JSON, since no indent is passed. This overload serves whole reply objects, while the one
// below takes a single value of an object.
std::string ToJson(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

// Writes one value as it would stand inside an object: text comes out in quotes, a number bare.
// The sign check depends on exactly this form.
std::string ToJson(const Poco::Dynamic::Var& value) {
  std::ostringstream out;
  Poco::JSON::Stringifier::stringify(value, out);
  return out.str();
}

// Gives null both for malformed text and for valid JSON whose root is not an object, because
// extract throws on the wrong type. Callers must test the result before using it.
Poco::JSON::Object::Ptr ParseObject(const std::string& text) {
  try {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

void StoreServer::CheckVersion(Exchange& ex) {
  Poco::JSON::Object reply;
  reply.set("version", catalogue_.program_version);
  reply.set("updateFlag", catalogue_.program_update_flag);
  if (!catalogue_.program_file.empty()) {
    // The error_code overload keeps a missing program file from throwing; the size is then
    // announced as 0.
    std::error_code error;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(catalogue_.folder + catalogue_.program_file, error));
    reply.set("downloadUrl", FileUrl(ex, catalogue_.program_file));
    // A size or MD5 given in the catalogue wins over the one taken from the file, so the reply can
    // announce values that differ from the file served. The size goes out as text either way.
    reply.set("size", catalogue_.program_size.empty() ? std::to_string(error ? 0 : size) : catalogue_.program_size);
    reply.set("md5", catalogue_.program_md5.empty() ? FileMd5(catalogue_.folder + catalogue_.program_file)
                                                    : catalogue_.program_md5);
  }
  Reply(ex, 200, kJson, ToJson(reply));
}

void StoreServer::AppDetail(Exchange& ex) {
  const CatalogueApp* app = catalogue_.FindByPackage(ex.Param("package_name"));
  // An unknown package is still status 200, but with an empty body instead of an empty object.
  if (!app) return Reply(ex, 200, kJson, "");
  Poco::JSON::Object reply;
  reply.set("apk_size", app->size);
  reply.set("appname", app->label);
  reply.set("icon", app->icon.empty() ? "" : FileUrl(ex, app->icon));
  reply.set("package_name", app->package_name);
  reply.set("version_name", app->version_name);
  reply.set("downloadUrl", FileUrl(ex, app->file));
  reply.set("version_code", app->version_code);
  Reply(ex, 200, kJson, ToJson(reply));
}

void StoreServer::RecommendApps(Exchange& ex) {
  Poco::JSON::Array list;
  for (const auto& app : catalogue_.apps) {
    Poco::JSON::Object entry;
    entry.set("appId", std::to_string(app.app_id));
    entry.set("appSize", std::to_string(app.size));
    entry.set("appName", app.label);
    entry.set("packageName", app.package_name);
    list.add(entry);
  }
  Poco::JSON::Object reply;
  reply.set("recommendApp", list);
  Reply(ex, 200, kJson, ToJson(reply));
}

// Body {"data":[{"packageName":..,"versonCode":..,"signkey":..,"appType":..},...]}.
void StoreServer::AppUpdateCheck(Exchange& ex) {
  const auto request = ParseObject(ex.body);
  const auto data = request ? request->getArray("data") : nullptr;
  // Reached for an unparsable body as well as for a missing or non-array "data". An empty array
  // passes and gives an empty result list.
  if (!data) return Reply(ex, 400, kJson, R"({"error":"no data"})");
  Poco::JSON::Array results;
  for (std::size_t i = 0; i < data->size(); ++i) {
    const auto entry = data->getObject(static_cast<unsigned>(i));
    if (!entry) continue;
    const CatalogueApp* app = catalogue_.FindByPackage(entry->optValue<std::string>("packageName", ""));
    // Packages outside the catalogue are left out, so the results can be fewer than the entries
    // sent and must be matched by packageName, not by position.
    if (!app) continue;
    // An entry without a usable number counts as version 0, so an app with version code 1 is
    // offered to it. The comparison below is strict: catalogue 12 against phone 12 is no update,
    // against phone 11 it is.
    const int phone_version = entry->optValue<int>("versonCode", 0);
    Poco::JSON::Object result;
    result.set("latestFileId", app->file_id);
    result.set("canUpdate", app->version_code > phone_version);
    result.set("isPubkeyConflict", false);
    result.set("softwareId", app->app_id);
    result.set("minSdk", app->min_sdk);
    result.set("latestApkVersion", app->version_name);
    result.set("packageName", app->package_name);
    results.add(result);
  }
  Poco::JSON::Object reply;
  reply.set("appUpdateResult", results);
  Reply(ex, 200, kJson, ToJson(reply));
}

void StoreServer::UpdateDownload(Exchange& ex) {
  // atoll gives 0 for text that does not start with a number, so such a request is looked up as
  // file id 0. A failed lookup still answers 200, with "nofind" in place of the URL.
  const CatalogueApp* app = catalogue_.FindByFileId(std::atoll(ex.Param("fileId").c_str()));
  Poco::JSON::Object reply;
  reply.set("downloadUrl", app ? FileUrl(ex, app->file) : "nofind");
  reply.set("iconUrl", app && !app->icon.empty() ? FileUrl(ex, app->icon) : "");
  Reply(ex, 200, kJson, ToJson(reply));
}

// The envelope arrives gzipped and scrambled with the request key; its "sign" is the MD5 of
// the caller, each "data" member in key order as key=json, and the salt. The reply goes back
// gzipped and scrambled with the response key.
void StoreServer::StoreAppUpdateCheck(Exchange& ex) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(ex.body.data());
  const int length = static_cast<int>(ex.body.size());
  // The extra byte keeps the buffer non-empty even for an empty body. room goes in as the buffer's
  // size and afterwards holds the number of plain bytes, which is what gets unzipped.
  std::vector<std::uint8_t> plain(ex.body.size() + 1);
  int room = static_cast<int>(plain.size());
  if (UnscrambleWithKey(kScrambleRequestKey, &room, plain.data(), bytes, length) != kScrambleOk) {
    return Reply(ex, 400, "text/plain", "bad scramble");
  }
  std::string text;
  if (!GzipDecompress(std::string(plain.begin(), plain.begin() + room), &text)) {
    return Reply(ex, 400, "text/plain", "bad gzip");
  }
  const auto envelope = ParseObject(text);
  const auto data = envelope ? envelope->getObject("data") : nullptr;
  const auto client = envelope ? envelope->getObject("client") : nullptr;
  if (!data || !client) return Reply(ex, 400, "text/plain", "bad envelope");
  std::vector<std::string> names;
  data->getNames(names);
  // Both sides must join the members in the same order, so the order in which the client wrote
  // them must not matter.
  std::sort(names.begin(), names.end());
  std::string sign_input = client->optValue<std::string>("caller", "");
  // The salt follows each member, not just the last. With S for the salt, caller "c" and data
  // {"b":2,"a":"x"} give ca="x"Sb=2S. Values are written anew from the parsed data, so the client
  // has to sign the compact form, without spaces between tokens.
  for (const auto& name : names) sign_input += name + "=" + ToJson(data->get(name)) + "947";
  // Md5Hex gives lowercase digits and the comparison is exact, so an uppercase sign is refused.
  if (envelope->optValue<std::string>("sign", "") != Md5Hex(sign_input)) {
    Record("update_checks.log", "bad sign " + text);
    return Reply(ex, 403, "text/plain", "bad sign");
  }
  // Cuts trailing newlines: if the last other character is at index 9, the first 10 characters are
  // kept.
  Record("update_checks.log", text.substr(0, text.find_last_not_of('\n') + 1));

  // The bad answer is built here, after the request has passed its checks and been logged. The
  // mode is set back first so that Reply gets a normal exchange. The explicit length 5 is needed
  // because the last byte is zero, where a plain literal would end after 4.
  if (ex.behaviour.mode == Mode::kBad) {
    ex.behaviour.mode = Mode::kNormal;
    return Reply(ex, 200, "application/octet-stream", std::string("m90\x1f\x00", 5));
  }
  Poco::JSON::Object inner;
  const int asked = data->optValue<int>("versionCode", 0);
  const auto& store_app = catalogue_.store_app;
  // Without a store app the flag is 0 and "app" is absent. With one, "app" is sent even when no
  // update is needed: version 50 asked from 50 gives flag 0, from 49 gives 1.
  inner.set("isNeedUpdate", store_app && store_app->version_code > asked ? 1 : 0);
  if (store_app) {
    Poco::JSON::Object app;
    app.set("downloadUrl", FileUrl(ex, store_app->file) + "?fileId=" +
                               std::to_string(store_app->file_id) + "&md5=" + store_app->md5);
    app.set("size", store_app->size);
    app.set("versionCode", store_app->version_code);
    inner.set("app", app);
  }
  Poco::JSON::Object reply;
  reply.set("code", 0);
  reply.set("data", inner);
  std::string zipped;
  GzipCompress(ToJson(reply), &zipped);
  std::vector<std::uint8_t> out(zipped.size() + kScrambleOverhead);
  // As with room above, the size passed in is the space available, and the value left in it is the
  // length sent.
  int out_size = static_cast<int>(out.size());
  ScrambleWithKey(kScrambleResponseKey, static_cast<std::uint32_t>(std::time(nullptr)), &out_size,
                  out.data(), 31, reinterpret_cast<const std::uint8_t*>(zipped.data()),
                  static_cast<int>(zipped.size()));
  Reply(ex, 200, "application/octet-stream", std::string(out.begin(), out.begin() + out_size));
}

// Body {"vid":..,"pid":..,"key":".."}; older callers quote with single quotes.
void StoreServer::Identify(Exchange& ex) {
  auto request = ParseObject(ex.body);
  // Quotes are swapped only after a failed parse, because doing it to valid JSON would break any
  // text containing an apostrophe.
  if (!request) {
    std::string fixed = ex.body;
    std::replace(fixed.begin(), fixed.end(), '\'', '"');
    request = ParseObject(fixed);
  }
  int result = 0;
  if (request) {
    const int vid = request->optValue<int>("vid", -1);
    for (const auto& [known_vid, answer] : catalogue_.identify) {
      // The search runs on after a match, so if a vid is listed twice the last answer counts. An
      // unknown vid or unreadable body leaves 0.
      if (known_vid == vid) result = answer;
    }
  }
  Reply(ex, 200, kJson, "{\"result\":" + std::to_string(result) + "}");
}

// Body {"vid":..,"pid":..,"osname":"..","os":..,"id":18,"sign":".."}; the sign is the MD5 of
// the query text with the signing key.
void StoreServer::DriverSearch(Exchange& ex) {
  const auto request = ParseObject(ex.body);
  if (!request) return Reply(ex, 200, kJson, R"({"Result":0})");
  const int vid = request->optValue<int>("vid", 0);
  const int pid = request->optValue<int>("pid", 0);
  // The text is rebuilt from the parsed fields, with 0 or empty for missing ones: vid 1, pid 2, os
  // 3, osname X start it as vid=1&pid=2&os=3&osname=X. The id is fixed at 18 whatever the body
  // says.
  const std::string query = "vid=" + std::to_string(vid) + "&pid=" + std::to_string(pid) +
                            "&os=" + std::to_string(request->optValue<int>("os", 0)) +
                            "&osname=" + request->optValue<std::string>("osname", "") +
                            "&id=18&key=qlendrova$5826";
  const CatalogueDriver* driver = catalogue_.FindDriver(vid, pid);
  // An unknown device and a wrong sign get the same answer, so a test cannot tell them apart by
  // the reply.
  if (!driver || request->optValue<std::string>("sign", "") != Md5Hex(query)) {
    return Reply(ex, 200, kJson, R"({"Result":0})");
  }
  Poco::JSON::Object reply;
  reply.set("Result", 1);
  reply.set("url", FileUrl(ex, driver->file));
  reply.set("md5", driver->md5);
  reply.set("service", driver->service);
  reply.set("size", std::to_string(driver->size));
  Reply(ex, 200, kJson, ToJson(reply));
}

// The model may come in the query or the body; the first phone whose model occurs there (or
// one without a model) answers.
void StoreServer::PhonePicture(Exchange& ex) {
  const std::string asked = Poco::toLower(ex.request.getURI() + " " + ex.body);
  for (const auto& phone : catalogue_.phones) {
    // Catalogue order decides: a model "ab1" listed before "ab12" also answers for "ab12". An
    // entry without a model matches everything, so those after it are not reached.
    if (!phone.model.empty() && asked.find(Poco::toLower(phone.model)) == std::string::npos) continue;
    Poco::JSON::Object reply;
    reply.set("imgWidth", phone.width);
    reply.set("imgHeight", phone.height);
    reply.set("imgTopMargin", phone.top);
    reply.set("imgUrl", FileUrl(ex, phone.picture));
    reply.set("mobileShowName", phone.model.empty() ? "Android" : phone.model);
    return Reply(ex, 200, kJson, ToJson(reply));
  }
  Reply(ex, 200, kJson, "{}");
}

// The statistics base of this same server, in the brackets the sender looks for.
void StoreServer::StatisticsConfig(Exchange& ex) {
  // The path here has to agree with the prefix that Statistics strips.
  Reply(ex, 200, "text/plain", "[" + ex.base + "/tally/]");
}

void StoreServer::Statistics(Exchange& ex) {
  // Drops the first 7 characters unchecked, so /tally/a?b=1 is logged as a?b=1. A shorter URI
  // would make substr throw.
  Record("statistics.log", ex.request.getURI().substr(std::string("/tally/").size()));
  Reply(ex, 200, "text/plain", "ok");
}

void StoreServer::Upload(Exchange& ex, const std::string& kind, const std::string& name) {
  // Saved before logging because the log line carries the resulting path.
  const std::string path = SaveUpload(kind, name, ex.body);
  Record("uploads.log", kind + " " + std::to_string(ex.body.size()) + " " + path);
  Reply(ex, 200, "text/plain", "ok");
}

void StoreServer::Feedback(Exchange& ex) {
  SaveUpload("feedback", "feedback.json", ex.body);
  Record("feedback.log", ex.body);
  Reply(ex, 200, kJson, R"({"result":"Success"})");
}

}  // namespace storesim
