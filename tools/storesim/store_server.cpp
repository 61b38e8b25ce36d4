/*
 * Runs the simulated store on loopback over HTTP, HTTPS or both. Each request gets its own
 * handler, which calls Handle; that parses the request into an Exchange, logs it, picks a
 * behaviour and passes it to Control or Dispatch. Whole answers leave through Reply and file
 * contents through SendBody, and both act out the behaviour. Requests run on pool threads at the
 * same time, so the rules have a lock of their own and the record folder is used under
 * record_lock_. Stop has to wake held requests before it can join the threads.
 */
#include "tools/storesim/store_server.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <array>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tools/storesim/store_exchange.h"

namespace storesim {
namespace {

// Also the unit of slowness: a slow download waits once per block, so 1 MiB at the default 200 ms
// is four waits, about 0.8 s.
constexpr std::size_t kBlock = 256 * 1024;
// The generated content repeats with a prime period, so no block size lines up with it.
constexpr std::size_t kPatternPeriod = 65521;

// Fills the table on first use and keeps it; initialisation of a function static is thread-safe,
// so parallel downloads can share it. The fixed seed gives the same bytes in each run.
const std::array<unsigned char, kPatternPeriod>& Pattern() {
  static const auto pattern = [] {
    std::array<unsigned char, kPatternPeriod> bytes{};
    // The start value must not be 0, because shifts and XORs of 0 would give 0 forever.
    std::uint32_t x = 2463534242u;
    for (auto& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<unsigned char>(x);
    }
    return bytes;
  }();
  return pattern;
}

// Holds a plain pointer, so the server object must outlive its handlers; Stop sees to that by
// joining the pool.
class Handler : public Poco::Net::HTTPRequestHandler {
 public:
  Handler(StoreServer* server, bool secure) : server_(server), secure_(secure) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request,
                     Poco::Net::HTTPServerResponse& response) override {
    server_->Handle(request, response, secure_);
  }

 private:
  StoreServer* server_;
  bool secure_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  Factory(StoreServer* server, bool secure) : server_(server), secure_(secure) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    // The HTTP server deletes the handler once the request is done.
    return new Handler(server_, secure_);
  }

 private:
  StoreServer* server_;
  bool secure_;
};

// The store and marketplace endpoints may carry a folder ("/store/", "/market/"); the paths
// the callers append follow it, possibly after a doubled slash.
std::string NormalisePath(std::string path) {
  for (const char* prefix : {"/store/", "/market/"}) {
    // Keeps the prefix's final slash so the path still starts with one: "/store//checkVersion.htm"
    // becomes "//checkVersion.htm" here and "/checkVersion.htm" after the loop below.
    if (path.rfind(prefix, 0) == 0) path = path.substr(std::string(prefix).size() - 1);
  }
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out.empty() ? "/" : out;
}

// Copies the repeating pattern in runs that end at the period. For offset 65520 and count 3 the
// first run takes the last byte of the table and the second takes two bytes from its start.
void FillGenerated(char* out, std::int64_t offset, std::int64_t count) {
  const auto& pattern = Pattern();
  auto at = static_cast<std::size_t>(offset % static_cast<std::int64_t>(kPatternPeriod));
  while (count > 0) {
    const auto step = std::min<std::int64_t>(count, static_cast<std::int64_t>(kPatternPeriod - at));
    std::memcpy(out, pattern.data() + at, static_cast<std::size_t>(step));
    out += step;
    count -= step;
    at = 0;
  }
}

}  // namespace

// Gives the byte that FillGenerated writes at this offset, so a receiver can check generated
// content without a copy of it. Offset 65521 yields the same byte as offset 0. The offset must not
// be negative.
unsigned char GeneratedByte(std::int64_t offset) {
  return Pattern()[static_cast<std::size_t>(offset) % kPatternPeriod];
}

// Members are destroyed in reverse order, so with the pool declared first both servers are gone
// before the threads they use.
struct StoreServer::Servers {
  Poco::ThreadPool pool{4, 64};
  std::unique_ptr<Poco::Net::HTTPServer> http;
  std::unique_ptr<Poco::Net::HTTPServer> https;
};

StoreServer::StoreServer(const ServerOptions& options)
    : options_(options), catalogue_(LoadCatalogue(options.catalogue_folder)) {
  for (const auto& [prefix, behaviour] : options_.rules) modes_.Set(prefix, behaviour);
  if (!options_.record_folder.empty()) {
    // Uploads hold crash dumps and pictures: the records are the user's alone.
    std::filesystem::create_directories(options_.record_folder);
    std::filesystem::permissions(options_.record_folder, std::filesystem::perms::owner_all);
    // Record and SaveUpload append names directly to this string and rely on the slash.
    if (options_.record_folder.back() != '/') options_.record_folder += '/';
  }
}

StoreServer::~StoreServer() { Stop(); }

void StoreServer::Start() {
  servers_ = std::make_unique<Servers>();
  // Makes a new object per call because each HTTPServer takes ownership of the one it gets.
  auto params = [] {
    auto* p = new Poco::Net::HTTPServerParams;
    p->setKeepAlive(false);
    p->setMaxThreads(64);
    p->setMaxQueued(256);
    return p;
  };
  // A negative port leaves the listener out. Port 0 lets the system choose a free one, which is
  // why the actual number is read back from the socket.
  if (options_.http_port >= 0) {
    Poco::Net::ServerSocket socket(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(options_.http_port)), 128);
    http_port_ = socket.address().port();
    servers_->http = std::make_unique<Poco::Net::HTTPServer>(new Factory(this, false), servers_->pool,
                                                             socket, params());
    servers_->http->start();
  }
  if (options_.https_port >= 0) {
    // VERIFY_NONE means that clients are not asked for a certificate.
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_SERVER_USE, options_.key_file, options_.cert_file, "",
        Poco::Net::Context::VERIFY_NONE);
    Poco::Net::SecureServerSocket socket(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(options_.https_port)), 128,
        context);
    https_port_ = socket.address().port();
    servers_->https = std::make_unique<Poco::Net::HTTPServer>(new Factory(this, true),
                                                              servers_->pool, socket, params());
    servers_->https->start();
  }
}

// Does nothing when the server is not running, so the destructor may call it again after an
// explicit stop. The order matters: modes_.Stop() wakes requests parked in WaitRelease, and
// without it the joins below would wait for them forever.
void StoreServer::Stop() {
  if (!servers_) return;
  modes_.Stop();
  if (servers_->http) servers_->http->stopAll(true);
  if (servers_->https) servers_->https->stopAll(true);
  servers_->pool.joinAll();
  servers_.reset();
}

void StoreServer::Handle(Poco::Net::HTTPServerRequest& request,
                         Poco::Net::HTTPServerResponse& response, bool secure) {
  Exchange ex{request, response};
  try {
    const Poco::URI uri(request.getURI());
    ex.path = NormalisePath(uri.getPath());
    ex.query = uri.getQueryParameters();
    ex.base = std::string(secure ? "https://" : "http://") +
              (request.getHost().empty() ? "127.0.0.1" : request.getHost());
    Poco::StreamCopier::copyToString(request.stream(), ex.body);
  } catch (const std::exception&) {
    // The behaviour is still the default here, so a request that cannot be parsed gets a plain 400
    // whatever rules are set, and it is not logged.
    Reply(ex, 400, "text/plain", "bad request");
    return;
  }
  Record("requests.log", request.getMethod() + " " + request.getURI());
  // Closing after the answer is what shows a client that a cut body will not be completed.
  response.setKeepAlive(false);

  ex.behaviour = modes_.For(ex.path);
  if (options_.test_control) {
    // Query parameters override the prefix rule field by field. An unknown mode name leaves the
    // rule's mode in place, while sim=normal lifts it for this one request.
    if (const std::string sim = ex.Param("sim"); !sim.empty()) ParseMode(sim, &ex.behaviour.mode);
    if (const std::string delay = ex.Param("delay"); !delay.empty()) {
      ex.behaviour.delay_ms = std::atoi(delay.c_str());
    }
    if (const std::string key = ex.Param("key"); !key.empty()) ex.behaviour.key = key;
  }

  try {
    // Tested ahead of the fail mode, so a fail rule on "/" can still be removed through the
    // control path.
    if (ex.path.rfind("/_sim/", 0) == 0) {
      if (!options_.test_control) return Reply(ex, 404, "text/plain", "not found");
      Control(ex);
    } else if (ex.behaviour.mode == Mode::kFail) {
      Reply(ex, 500, "text/plain", "simulated failure");
    } else {
      Dispatch(ex);
    }
  } catch (const std::exception& error) {
    // After the headers have gone out no second answer is possible; the body then simply ends
    // early.
    if (!response.sent()) Reply(ex, 500, "text/plain", error.what());
  }
}

// The first matching line answers. Paths arrive normalised, without the store or marketplace
// folder, so whole-string comparison is enough except for the groups matched by prefix.
void StoreServer::Dispatch(Exchange& ex) {
  const std::string& p = ex.path;
  if (p.rfind("/hostile/", 0) == 0) return HostilePage(ex);
  if (p == "/checkVersion.htm") return CheckVersion(ex);
  if (p == "/GetAppDetailByPackageName.do") return AppDetail(ex);
  if (p == "/v2/frame.htm") return StorePage(ex, "store", ex.Param("type"));
  if (p == "/go/act/other/ebooks.php") return StorePage(ex, "ebooks", "ebook");
  if (p == "/v2/ebooksettings.htm") return EBookSettings(ex);
  if (p == "/pcFeedBack.htm") return Feedback(ex);
  if (p == "/v2/doGetRecommendApp.do") return RecommendApps(ex);
  if (p == "/v2/check_update.htm") return AppUpdateCheck(ex);
  if (p == "/updatedownload") return UpdateDownload(ex);
  if (p == "/api/op.rec.app.checkUpdate") return StoreAppUpdateCheck(ex);
  if (p == "/judgePhone.htm") return Identify(ex);
  if (p == "/search_driver.htm") return DriverSearch(ex);
  if (p == "/getPictureOfMobile.htm") return PhonePicture(ex);
  if (p == "/uploadPicture.htm") return Upload(ex, "picture", ex.Param("filename"));
  if (p == "/saveDumpFile.htm") return Upload(ex, "crash", ex.Param("filename"));
  if (p == "/go/act/other/tallyrecurlconfig.php") return StatisticsConfig(ex);
  if (p.rfind("/tally/", 0) == 0) return Statistics(ex);
  if (p.rfind("/files/", 0) == 0 || p.rfind("/gen/", 0) == 0) return Download(ex);
  Reply(ex, 404, "text/plain", "not found");
}

// /_sim/mode?prefix=/gen&mode=slow&delay=50, /_sim/release?key=k, /_sim/requests.
void StoreServer::Control(Exchange& ex) {
  if (ex.path == "/_sim/mode") {
    Behaviour behaviour;
    if (!ParseMode(ex.Param("mode"), &behaviour.mode)) return Reply(ex, 400, "text/plain", "bad mode");
    if (!ex.Param("delay").empty()) behaviour.delay_ms = std::atoi(ex.Param("delay").c_str());
    behaviour.key = ex.Param("key");
    // Without a prefix the rule applies from "/" down. Mode normal deletes the rule stored for
    // exactly this prefix, as ModeTable::Set does.
    modes_.Set(ex.Param("prefix").empty() ? "/" : ex.Param("prefix"), behaviour);
    return Reply(ex, 200, "text/plain", "ok");
  }
  if (ex.path == "/_sim/release") {
    modes_.Release(ex.Param("key"));
    return Reply(ex, 200, "text/plain", "ok");
  }
  // Needs no work of its own: Handle has already logged the request line, including the data in
  // its query.
  if (ex.path == "/_sim/leak") return Reply(ex, 200, "text/plain", "ok");
  if (ex.path == "/_sim/ebook") {
    ebook_visible_ = ex.Param("visible") != "false";
    return Reply(ex, 200, "text/plain", "ok");
  }
  if (ex.path == "/_sim/requests") {
    // Shares the lock with Record, so the log is not read halfway through a line being added.
    std::lock_guard guard(record_lock_);
    std::ifstream log(options_.record_folder + "requests.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return Reply(ex, 200, "text/plain", text);
  }
  Reply(ex, 404, "text/plain", "not found");
}

// Services answer whole bodies; the behaviour decides how.
void StoreServer::Reply(Exchange& ex, int status, const std::string& content_type,
                        const std::string& body_in) {
  // A copy, because the bad mode swaps the text.
  std::string body = body_in;
  std::int64_t declared = static_cast<std::int64_t>(body.size());
  switch (ex.behaviour.mode) {
    case Mode::kSlow:
      std::this_thread::sleep_for(std::chrono::milliseconds(ex.behaviour.delay_ms));
      break;
    case Mode::kCut:
      // Here the full body is sent but 64 bytes too many are announced: a client told to expect 74
      // bytes receives 10 and then the end of the connection.
      declared = static_cast<std::int64_t>(body.size()) + 64;
      break;
    case Mode::kBad:
      // Error answers keep their text, and the length is taken again to fit whichever body is
      // sent.
      if (status == 200) body = "<<not what you asked for>>";
      declared = static_cast<std::int64_t>(body.size());
      break;
    case Mode::kHold:
      modes_.WaitRelease(ex.behaviour.key);
      break;
    default:
      break;
  }
  ex.response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
  ex.response.setContentType(content_type);
  ex.response.setContentLength64(declared);
  ex.response.send() << body << std::flush;
}

void StoreServer::Download(Exchange& ex) {
  std::string file;
  std::int64_t total = 0;
  if (ex.path.rfind("/gen/", 0) == 0) {
    // /gen/<size>/<name>
    const std::string rest = ex.path.substr(5);
    // "/gen/1000/a.bin" asks for 1000 generated bytes; the name after the size is ignored, and
    // text that is not a number counts as 0.
    total = std::atoll(rest.substr(0, rest.find('/')).c_str());
  } else {
    const std::string relative = ex.path.substr(7);
    // Refuses two dots anywhere, which keeps parent-folder steps out of the joined path and also
    // turns away a name like "a..b.apk".
    if (relative.find("..") != std::string::npos) return Reply(ex, 404, "text/plain", "not found");
    file = catalogue_.folder + relative;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return Reply(ex, 404, "text/plain", "not found");
    total = static_cast<std::int64_t>(size);
  }
  std::int64_t first = 0;
  std::int64_t last = total - 1;
  const std::string range = ex.request.get("Range", "");
  if (range.rfind("bytes=", 0) == 0) {
    const std::string bounds = range.substr(6);
    const auto dash = bounds.find('-');
    first = std::atoll(bounds.substr(0, dash).c_str());
    if (dash != std::string::npos && dash + 1 < bounds.size()) {
      // Both bounds are inclusive, and the end is clamped to the file. With 150 bytes,
      // "bytes=100-199" becomes 100 to 149, a length of 50; "bytes=100-" gives the same.
      last = std::min(last, static_cast<std::int64_t>(std::atoll(bounds.substr(dash + 1).c_str())));
    }
    if (first > last || first >= total) {
      ex.response.set("Content-Range", "bytes */" + std::to_string(total));
      ex.response.setStatus(Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
      ex.response.setContentLength(0);
      ex.response.send();
      return;
    }
    ex.response.setStatus(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
    ex.response.set("Content-Range", "bytes " + std::to_string(first) + "-" +
                                         std::to_string(last) + "/" + std::to_string(total));
  }
  ex.response.set("Accept-Ranges", "bytes");
  ex.response.setContentType("application/octet-stream");
  SendBody(ex, first, last - first + 1, total, file);
}

void StoreServer::SendBody(Exchange& ex, std::int64_t first, std::int64_t length, std::int64_t,
                           const std::string& file) {
  // The full length is announced even when the cut mode will stop halfway, so the client can tell
  // that bytes are missing.
  ex.response.setContentLength64(length);
  std::ostream& out = ex.response.send();
  std::ifstream in;
  if (!file.empty()) {
    in.open(file, std::ios::binary);
    in.seekg(first);
  }
  const Behaviour& behaviour = ex.behaviour;
  // Cut and hold stop after half the body.
  const std::int64_t half = length / 2;
  std::vector<char> block(kBlock);
  std::int64_t sent = 0;
  bool held = false;
  while (sent < length && out.good()) {
    if (behaviour.mode == Mode::kSlow) {
      std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.delay_ms));
    }
    std::int64_t step = std::min<std::int64_t>(static_cast<std::int64_t>(kBlock), length - sent);
    if ((behaviour.mode == Mode::kCut || behaviour.mode == Mode::kHold) && sent < half) {
      // Shortens the step so that one ends exactly at half, which the equality test below depends
      // on. For 1000000 bytes the steps are 262144 and 237856, making 500000. A one-byte body has
      // half 0 and is sent whole.
      step = std::min(step, half - sent);
    }
    if (file.empty()) {
      // The offset counts from the start of the whole content, so a resumed range continues the
      // same byte sequence.
      FillGenerated(block.data(), first + sent, step);
    } else {
      in.read(block.data(), step);
    }
    // The length stays right and the content turns to zeros, which a size check misses and a
    // checksum can catch.
    if (behaviour.mode == Mode::kBad) std::fill(block.begin(), block.begin() + step, '\0');
    out.write(block.data(), step);
    sent += step;
    if (sent == half && half > 0) {
      if (behaviour.mode == Mode::kCut) break;
      if (behaviour.mode == Mode::kHold && !held) {
        // Flushed before waiting, so the first half is handed to the connection while the request
        // is held.
        out.flush();
        held = true;
        // False means the server is stopping without a release; the rest is then not sent.
        if (!modes_.WaitRelease(behaviour.key)) break;
      }
    }
  }
  out.flush();
}

void StoreServer::Record(const std::string& log, const std::string& line) {
  // An empty record folder switches the log off.
  if (options_.record_folder.empty()) return;
  std::lock_guard guard(record_lock_);
  std::ofstream(options_.record_folder + log, std::ios::app) << line << '\n';
}

// Uploads land in <record>/uploads/<kind>/ under their own name made safe, numbered when
// the name is empty or taken.
std::string StoreServer::SaveUpload(const std::string& kind, const std::string& name,
                                    const std::string& body) {
  std::string safe;
  // The cast matters because isalnum is undefined for negative char values. In the default C
  // locale each byte of a non-ASCII character turns into an underscore.
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  // A name made of dots alone, such as "..", would point to a folder, so it is replaced as well.
  if (safe.empty() || safe.find_first_not_of('.') == std::string::npos) safe = "upload";
  // Held until the file is written, so two uploads of the same name cannot both find the path
  // free.
  std::lock_guard guard(record_lock_);
  const std::string folder = options_.record_folder + "uploads/" + kind + "/";
  std::filesystem::create_directories(folder);
  std::string path = folder + safe;
  if (std::filesystem::exists(path)) path = folder + std::to_string(++upload_count_) + "-" + safe;
  std::ofstream(path, std::ios::binary) << body;
  return path;
}

// Download undoes this by cutting off "/files/" and joining the rest to the catalogue folder. The
// name is inserted without URL encoding.
std::string StoreServer::FileUrl(const Exchange& ex, const std::string& file) const {
  return ex.base + "/files/" + file;
}

}  // namespace storesim
