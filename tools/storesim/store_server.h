// The simulated web services on loopback: one Poco HTTP server for http and, when a
// certificate is given, one for https, both answering every path the system calls.
// Requests are logged, statistics and uploads recorded under the record folder.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/storesim/catalogue.h"
#include "tools/storesim/sim_modes.h"

namespace Poco::Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

namespace storesim {

struct ServerOptions {
  std::string catalogue_folder;
  std::string record_folder;
  int http_port = 0;    // 0: any free port; -1: no http server
  int https_port = -1;  // -1: no https server
  std::string cert_file;
  std::string key_file;
  // prefix=mode[:delay] rules from the command line.
  std::vector<std::pair<std::string, Behaviour>> rules;
  // The control URLs (/_sim/...) and the per-request misbehaviour queries (sim=, delay=, key=)
  // answer only for tests that ask for them.
  bool test_control = false;
};

class StoreServer {
 public:
  explicit StoreServer(const ServerOptions& options);
  ~StoreServer();
  StoreServer(const StoreServer&) = delete;
  StoreServer& operator=(const StoreServer&) = delete;

  void Start();
  void Stop();
  int HttpPort() const { return http_port_; }
  int HttpsPort() const { return https_port_; }

  void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
              bool secure);

  struct Exchange;

 private:
  void Dispatch(Exchange& ex);
  void Control(Exchange& ex);
  void CheckVersion(Exchange& ex);
  void AppDetail(Exchange& ex);
  void StorePage(Exchange& ex, const std::string& title, const std::string& type);
  void EBookSettings(Exchange& ex);
  void HostilePage(Exchange& ex);
  void RecommendApps(Exchange& ex);
  void AppUpdateCheck(Exchange& ex);
  void UpdateDownload(Exchange& ex);
  void StoreAppUpdateCheck(Exchange& ex);
  void Identify(Exchange& ex);
  void DriverSearch(Exchange& ex);
  void PhonePicture(Exchange& ex);
  void StatisticsConfig(Exchange& ex);
  void Statistics(Exchange& ex);
  void Upload(Exchange& ex, const std::string& kind, const std::string& name);
  void Feedback(Exchange& ex);
  void Download(Exchange& ex);

  void Reply(Exchange& ex, int status, const std::string& content_type, const std::string& body);
  void SendBody(Exchange& ex, std::int64_t first, std::int64_t length, std::int64_t total,
                const std::string& file);
  void Record(const std::string& log, const std::string& line);
  std::string SaveUpload(const std::string& kind, const std::string& name, const std::string& body);
  std::string FileUrl(const Exchange& ex, const std::string& file) const;

  ServerOptions options_;
  Catalogue catalogue_;
  ModeTable modes_;
  std::mutex record_lock_;
  int upload_count_ = 0;
  std::atomic<bool> ebook_visible_{true};
  struct Servers;
  std::unique_ptr<Servers> servers_;
  int http_port_ = -1;
  int https_port_ = -1;
};

// Byte i of the generated download "/gen/<size>/<name>".
unsigned char GeneratedByte(std::int64_t offset);

}  // namespace storesim
