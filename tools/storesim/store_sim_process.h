// Runs the storesim program for a test: its own record folder, free ports (http and https
// with the build's test certificate), stopped and reaped when the object goes.
#pragma once

#include <string>
#include <vector>

namespace storesim {

class StoreSimProcess {
 public:
  struct Options {
    bool https = false;
    std::string catalogue;  // empty: the build's catalogue
    std::vector<std::string> modes;  // "PREFIX=MODE[:DELAY_MS]"
    bool test_control = true;        // the control URLs and misbehaviour queries answer
  };

  // Starts the program and waits until it answers; Running() tells whether it did.
  StoreSimProcess();
  explicit StoreSimProcess(const Options& options);
  ~StoreSimProcess();
  StoreSimProcess(const StoreSimProcess&) = delete;
  StoreSimProcess& operator=(const StoreSimProcess&) = delete;

  bool Running() const { return pid_ > 0 && http_port_ > 0; }
  std::string HttpBase() const;   // "http://127.0.0.1:<port>"
  std::string HttpsBase() const;  // "https://127.0.0.1:<port>"
  std::string RecordFolder() const { return folder_ + "/record/"; }
  // The build's test certificate (the authority a client must trust for HttpsBase).
  static std::string CertificateFile();
  static std::string CatalogueFolder();

  // The record folder's file content ("statistics.log", "requests.log", ...).
  std::string ReadRecord(const std::string& name) const;
  // Lets a held request go on (mode "hold" with this key).
  bool Release(const std::string& key) const;
  // Every path under prefix behaves as mode ("normal", "fail", "slow", "cut", "bad", "hold").
  bool SetMode(const std::string& prefix, const std::string& mode) const;
  // What "/v2/ebooksettings.htm" answers from now on.
  bool SetEBookVisible(bool visible) const;
  // Stops it now (SIGTERM, then reaped).
  void Stop();

 private:
  bool Control(const std::string& target) const;

  int pid_ = -1;
  int http_port_ = 0;
  int https_port_ = 0;
  std::string folder_;
};

// The bytes storesim serves for "/gen/<size>/<name>", from offset.
std::string GeneratedContent(long long offset, long long size);

}  // namespace storesim
