/*
 * Starts storesim as a child process with a temporary folder of its own and lets a test steer it
 * over HTTP. The constructor forks, then polls a file in that folder until the child has written
 * its two port numbers there. From then on the URLs and control requests use those ports, and
 * records are read straight from the folder. Stop ends and reaps the child, and the destructor
 * removes the folder after that.
 */
#include "tools/storesim/store_sim_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "tools/storesim/store_server.h"

namespace storesim {
namespace {

std::string BinFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

}  // namespace

std::string StoreSimProcess::CertificateFile() { return BinFolder() + "storesim-data/cert.pem"; }
std::string StoreSimProcess::CatalogueFolder() { return BinFolder() + "storesim-data/catalogue/"; }

StoreSimProcess::StoreSimProcess() : StoreSimProcess(Options{}) {}

StoreSimProcess::StoreSimProcess(const Options& options) {
  char pattern[] = "/tmp/storesim-XXXXXX";
  // Leaves pid_ at -1 and folder_ empty, so Running() is false and the destructor has nothing to
  // stop or delete.
  if (!::mkdtemp(pattern)) return;
  folder_ = pattern;
  const std::string port_file = folder_ + "/ports";
  std::vector<std::string> args = {BinFolder() + "storesim", "--port", "0", "--record",
                                   folder_ + "/record", "--port-file", port_file};
  if (options.https) {
    args.insert(args.end(), {"--https-port", "0"});
  }
  if (!options.catalogue.empty()) args.insert(args.end(), {"--catalogue", options.catalogue});
  for (const auto& mode : options.modes) args.insert(args.end(), {"--mode", mode});
  if (options.test_control) args.push_back("--test-control");

  pid_ = ::fork();
  if (pid_ == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until execv.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream ports(port_file);
    // Both numbers must be readable; a file that is absent or half written just means another
    // round.
    if (ports >> http_port_ >> https_port_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has ended and is reaped here, so its id must be forgotten before Stop could
      // signal it.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout the http port may have been read without the other, so it is cleared to make
  // Running() false. pid_ stays, letting Stop end the child.
  http_port_ = 0;
}

StoreSimProcess::~StoreSimProcess() {
  // The child must be gone before its folder is deleted, or it could still be writing there.
  Stop();
  if (!folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

void StoreSimProcess::Stop() {
  // kill treats 0 and -1 as groups of processes, so those values must not get through. This also
  // makes a second Stop harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string StoreSimProcess::HttpBase() const {
  return "http://127.0.0.1:" + std::to_string(http_port_);
}

std::string StoreSimProcess::HttpsBase() const {
  return "https://127.0.0.1:" + std::to_string(https_port_);
}

std::string StoreSimProcess::ReadRecord(const std::string& name) const {
  std::ifstream file(RecordFolder() + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool StoreSimProcess::Release(const std::string& key) const {
  return Control("/_sim/release?key=" + key);
}

bool StoreSimProcess::SetEBookVisible(bool visible) const {
  return Control(std::string("/_sim/ebook?visible=") + (visible ? "true" : "false"));
}

bool StoreSimProcess::SetMode(const std::string& prefix, const std::string& mode) const {
  return Control("/_sim/mode?prefix=" + prefix + "&mode=" + mode);
}

// The target is sent as given, so keys and prefixes must already be fit for a URL. A failed
// connection and any status but 200 both give false.
bool StoreSimProcess::Control(const std::string& target) const {
  try {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(http_port_));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    session.receiveResponse(response);
    return response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK;
  } catch (const std::exception&) {
    return false;
  }
}

std::string GeneratedContent(long long offset, long long size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Each byte depends on its offset alone, so offset 5 with size 3 equals bytes 5 to 7 of the
  // whole download.
  for (long long i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(GeneratedByte(offset + i));
  return bytes;
}

}  // namespace storesim
