// Tests of the statistics sender.
#include "foundation/web/ping_back.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/database/local_database.h"
#include "foundation/tests/support/test_web_server.h"
#include "foundation/web/http_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/registry/registry.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// Records the path and query of every request in arrival order. The configuration page
// answers with the statistics base in brackets, surrounded by other text.
class StatisticsServer {
 public:
  // Port 0 lets the system pick a free port, which Root() reads back from the bound socket.
  StatisticsServer() : socket_(Poco::Net::SocketAddress("127.0.0.1", 0)) {
    auto* params = new Poco::Net::HTTPServerParams;
    // A single worker thread handles the requests one after another, so the order in requests_ can
    // be compared with the order of posting.
    params->setMaxThreads(1);
    // The server takes over the factory and the reference-counted params, so neither is deleted
    // here.
    server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(this), socket_, params);
    server_->start();
  }
  // Must end the connections before the members go: mutex_ and requests_ are declared after
  // server_, so they are destroyed before it, and a running handler still uses both.
  ~StatisticsServer() { server_->stopAll(true); }

  std::string Root() const {
    return "http://127.0.0.1:" + std::to_string(socket_.address().port());
  }
  // Returns a copy made under the lock, because the server's thread may append at any time.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Statistics requests only (not the configuration page).
  std::vector<std::string> WaitForStatistics(size_t count) {
    std::vector<std::string> found;
    WaitUntil([&] {
      // Each poll rebuilds the list from the start, otherwise requests seen earlier would be
      // counted twice. The last list is returned even if it is too short or longer than count, so
      // callers check the size themselves.
      found.clear();
      for (const auto& request : Requests()) {
        if (request.rfind("/stat/", 0) == 0) found.push_back(request);
      }
      return found.size() >= count;
    });
    return found;
  }

 private:
  class Handler : public Poco::Net::HTTPRequestHandler {
   public:
    explicit Handler(StatisticsServer* owner) : owner_(owner) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override {
      {
        // The request is recorded before its reply is sent, so a client that has its answer is
        // sure to find the request in Requests(). The lock is released before the network write.
        std::lock_guard<std::mutex> lock(owner_->mutex_);
        owner_->requests_.push_back(request.getURI());
      }
      if (request.getURI() == kPingbackConfigPath) {
        response.send() << "var config = [" << owner_->Root() << "/stat/]; // end";
      } else {
        response.send() << "ok";
      }
    }

   private:
    StatisticsServer* owner_;
  };
  class Factory : public Poco::Net::HTTPRequestHandlerFactory {
   public:
    explicit Factory(StatisticsServer* owner) : owner_(owner) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(
        const Poco::Net::HTTPServerRequest&) override {
      return new Handler(owner_);
    }

   private:
    StatisticsServer* owner_;
  };

  Poco::Net::ServerSocket socket_;
  std::unique_ptr<Poco::Net::HTTPServer> server_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A port nobody listens on.
int ClosedPort() {
  // Binding to port 0 yields a number that was free a moment ago. Closing the socket gives it
  // back, so a connection there is refused as long as no other program takes the port meanwhile.
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  const int port = socket.address().port();
  socket.close();
  return port;
}

class PingBackTest : public testing::Test {
 protected:
  void SetUp() override {
    folders_.UseProgramFolder();
    OpenDatabase();
  }
  void TearDown() override { database_.reset(); }

  void OpenDatabase() {
    // Destroys the old object first. The assignment below alone would open the new one while the
    // old one still had the same working copy open.
    database_.reset();
    database_ = std::make_unique<CLocalDatabase>(
        (fs::path(QUIL_TEST_BIN_DIR) / "kv.db").wstring(), (folder_ / "kv.db").wstring());
  }

  void WriteEndpoints(const std::string& config_root, const std::string& statistics_root) {
    // Opening the stream truncates the file, so a second call replaces both endpoints. The tests
    // call this before they create the sender.
    std::ofstream(folder_ / "program" / "endpoints.ini")
        << "[Endpoints]\nStatisticsConfig=" << config_root
        << "\nStatistics=" << statistics_root << "\n";
  }

  // Rows of PingbackInfo as "flag:data".
  std::vector<std::string> StoredRows() {
    // Reads through a connection of its own, beside the one database_ may hold. Ordering by rowid
    // lets the tests compare rows by index.
    CppSQLite3DB db;
    db.open((folder_ / "kv.db").c_str());
    std::vector<std::string> rows;
    for (CppSQLite3Query query = db.execQuery("SELECT * FROM PingbackInfo ORDER BY rowid;");
         !query.eof(); query.nextRow()) {
      rows.push_back(std::to_string(query.getIntField(L"flag")) + ":" +
                     query.getUtf8Field(L"data"));
    }
    return rows;
  }

  ScopedUserFolders folders_;
  const fs::path folder_ = folders_.path();
  // Declared last and so destroyed first, before the folders that hold its file.
  std::unique_ptr<CLocalDatabase> database_;
};

TEST_F(PingBackTest, RecordsReachTheServerInPostingOrderWithTheSuffix) {
  StatisticsServer server;
  WriteEndpoints(server.Root(), "http://127.0.0.1:1/unused/");
  CPingBack sender(database_.get());
  sender.Start();
  // The base can only come from the bracketed text of the configuration page, since the Statistics
  // entry names another address.
  EXPECT_EQ(sender.GetBaseUrl(), server.Root() + "/stat/");
  const std::string suffix = sender.GetUrlSuffix();
  EXPECT_EQ(suffix.rfind("&pcid=", 0), 0u) << suffix;
  EXPECT_NE(suffix.find("&os="), std::string::npos);
  EXPECT_NE(suffix.find("&ver=2.1.40&iever="), std::string::npos) << suffix;
  // "&channel=1" is 10 characters long, so this checks that the suffix ends with it.
  EXPECT_EQ(suffix.substr(suffix.size() - 10), "&channel=1");

  for (int i = 0; i < 20; ++i) {
    sender.PostPingback(L"wendalapp.111." + std::to_wstring(i) + L"?logtype=2", false);
  }
  // Waits before Stop, which would store records still queued instead of sending them.
  const auto received = server.WaitForStatistics(20);
  sender.Stop();
  ASSERT_EQ(received.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(received[i],
              "/stat/wendalapp.111." + std::to_string(i) + "?logtype=2" + EncodeUrlBytes(suffix));
  }
  EXPECT_TRUE(StoredRows().empty());

  // The first start wrote PCID and PCIDNSIS; later starts leave them as they are.
  std::wstring pcidnsis;
  ASSERT_TRUE(CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra",
                                           L"PCIDNSIS", &pcidnsis));
  EXPECT_EQ(plat::WideToUtf8(pcidnsis), suffix);
  // A marker no real suffix could equal: if BuildUrlSuffix wrote the value again, the marker would
  // be lost.
  ASSERT_TRUE(CUtilityFuncs::WriteProductRegString(L"PCIDNSIS", L"kept"));
  sender.BuildUrlSuffix();
  ASSERT_TRUE(CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra",
                                           L"PCIDNSIS", &pcidnsis));
  EXPECT_EQ(pcidnsis, L"kept");
}

TEST_F(PingBackTest, UnsentRecordsAreStoredAndSentAtTheNextStart) {
  // Neither the configuration page nor the default base can be reached, so every send in this
  // block fails.
  WriteEndpoints("http://127.0.0.1:" + std::to_string(ClosedPort()),
                 "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/stat/");
  {
    // The sender keeps a plain pointer to the database, so this scope ends before OpenDatabase
    // replaces the object.
    CPingBack sender(database_.get());
    sender.PostPingback(L"wendalapp.1.1?logtype=2", true);  // before Start: stored
    sender.Start();
    sender.PostPingback(L"wendalapp.1.2?logtype=2", false);
    sender.PostPingback(L"wendalapp.1.3?logtype=2", false);
    sender.Stop();
  }
  auto rows = StoredRows();
  ASSERT_EQ(rows.size(), 3u);
  // The record stored before the start was handed out, failed again and was stored anew.
  EXPECT_EQ(rows[0].rfind("0:wendalapp.1.1?logtype=2&time=", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1], "0:wendalapp.1.2?logtype=2");
  EXPECT_EQ(rows[2], "0:wendalapp.1.3?logtype=2");

  // StoredRows has shown three rows on disk; the new object has to find them there.
  OpenDatabase();  // the next program start
  StatisticsServer server;
  WriteEndpoints(server.Root(), "http://127.0.0.1:1/unused/");
  CPingBack sender(database_.get());
  sender.Start();
  const auto received = server.WaitForStatistics(3);
  sender.Stop();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].rfind("/stat/wendalapp.1.1?logtype=2&time=", 0), 0u) << received[0];
  // "/stat/wendalapp.1.1?logtype=2" is 29 characters, so the first "&time=" starts at index 29 and
  // a search from 30 finds only a second one. The stamp was added when the record was posted, and
  // storing it twice must not add another.
  EXPECT_EQ(received[0].find("&time=", 30), std::string::npos) << "one time stamp only";
  // Posted with false, so the suffix follows the record directly, with no time stamp between them.
  EXPECT_EQ(received[1].rfind("/stat/wendalapp.1.2?logtype=2&pcid=", 0), 0u) << received[1];
  EXPECT_EQ(received[2].rfind("/stat/wendalapp.1.3?logtype=2&pcid=", 0), 0u) << received[2];
  EXPECT_TRUE(StoredRows().empty());
}

// Stop does not send what is still queued behind a silent host: the send in flight ends at
// its time-out, the rest is stored for the next start without a request.
TEST_F(PingBackTest, StopStoresWhatIsLeftInsteadOfSendingIt) {
  TestWebServer server;
  server.SetReply(kPingbackConfigPath, {200, "[" + server.Url("/stat/") + "]"});
  for (int i = 1; i <= 4; ++i) {
    server.SetReply("/stat/wendalapp.1." + std::to_string(i), {200, "ok", -1, true});
  }
  // Either way to the base URL (the configuration page or the default) leads to the server.
  WriteEndpoints(server.Url(""), server.Url("/stat/"));
  CPingBack sender(database_.get(), 1000000);
  sender.Start();
  for (int i = 1; i <= 4; ++i) {
    sender.PostPingback(L"wendalapp.1." + std::to_wstring(i) + L"?logtype=2", false);
  }
  // Takes a new snapshot of the server's requests on each call, leaving out the configuration
  // page.
  const auto statistics = [&server] {
    std::vector<std::string> found;
    for (const auto& request : server.Requests()) {
      if (request.uri.rfind("/stat/", 0) == 0) found.push_back(request.uri);
    }
    return found;
  };
  // Polls every 10 ms, about 10 s at most, until the first record is on its way. Without this wait
  // Stop could run before any send had begun, and the test would not cover a send in flight.
  for (int waited = 0; statistics().empty() && waited < 1000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(statistics().size(), 1u);
  sender.Stop();
  EXPECT_EQ(statistics().size(), 1u) << "records queued behind the stalled send were sent";
  // The record in flight got no answer, so it is stored as well, ahead of the three that were
  // never sent. The rows hold the records as posted, without the suffix.
  EXPECT_EQ(StoredRows(),
            (std::vector<std::string>{"0:wendalapp.1.1?logtype=2", "0:wendalapp.1.2?logtype=2",
                                      "0:wendalapp.1.3?logtype=2", "0:wendalapp.1.4?logtype=2"}));
}

TEST_F(PingBackTest, ParametersWithBlanksAmpersandsAndChineseArriveDecodable) {
  StatisticsServer server;
  WriteEndpoints(server.Root(), "http://127.0.0.1:1/unused/");
  CPingBack sender(database_.get());
  sender.Start();
  const std::wstring name = L"My App & Co = 应用 #1 100%";
  // Only appname is encoded by the caller; raw and pct show what the sender does itself. %41 is a
  // valid escape and passes through, so it decodes to A. In %zz the percent sign becomes %25, so
  // it decodes to %zz again.
  sender.PostPingback(L"wendalapp.110.4?logtype=2&appname=" + EncodePingbackValue(name) +
                          L"&raw=a b 中文&pct=%41%zz",
                      true);
  const auto received = server.WaitForStatistics(1);
  sender.Stop();
  ASSERT_EQ(received.size(), 1u);

  // Poco::URI splits the query and decodes names and values, as a receiving server would.
  Poco::URI uri(server.Root() + received[0]);
  std::map<std::string, std::string> params;
  for (const auto& [key, value] : uri.getQueryParameters()) {
    params[key] = value;
  }
  EXPECT_EQ(params["appname"], plat::WideToUtf8(name));
  EXPECT_EQ(params["raw"], "a b 中文");
  EXPECT_EQ(params["pct"], "A%zz");
  EXPECT_EQ(params["logtype"], "2");
  EXPECT_EQ(params["channel"], "1");
  EXPECT_EQ(params["time"].size(), 19u) << params["time"];
}

// A percent sign is kept only before two hex digits: in "%41%4a%zz%4" the first two escapes stay,
// while the last two signs become %25. Bytes outside ASCII are escaped one by one, so one Chinese
// character gives three escapes.
TEST(PingBackEncoding, UrlBytes) {
  const struct {
    const char* in;
    // Characters to escape besides the usual ones: "#" passes through in the first case, where
    // this is empty, and becomes %23 where it is listed.
    const char* also_escape;
    const char* out;
  } cases[] = {
      {"http://h/p?a=1&b=2#f", "", "http://h/p?a=1&b=2#f"},
      {"a b", "", "a%20b"},
      {"%41%4a%zz%4", "", "%41%4a%25zz%254"},
      {"x#y\"<>\\^`{|}", "#", "x%23y%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\xe4\xb8\xad\t", "", "%E4%B8%AD%09"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(EncodeUrlBytes(item.in, item.also_escape), item.out) << item.in;
  }
}

// A value from outside (a serial, a name) can never add or cut a parameter.
TEST(PingBackEncoding, ParametersKeepTheirValues) {
  // Letters, "-", "_", "." and "~" stay as they are; the other characters here are escaped, among
  // them the separators & and =.
  EXPECT_EQ(PingbackParam(L"sn", L"a-b_c.d~e f&g=h#i+j%"), L"&sn=a-b_c.d~e%20f%26g%3Dh%23i%2Bj%25");
  // Put into the record unescaped, this serial would end at "X", add a platform of 9 and lose the
  // rest behind "#".
  const std::wstring serial = L"X&platform=9 #1+2=3 中";
  const std::wstring record = L"wendalapp.108.13?logtype=2" + PingbackParam(L"sn", serial) +
                              PingbackParam(L"platform", L"3");
  // The second encoding does not damage the first: the %26 made by PingbackParam is already a
  // valid escape and is left alone.
  const Poco::URI uri("http://h/" + EncodeUrlBytes(plat::WideToUtf8(record), "#"));
  const Poco::URI::QueryParameters expected = {
      {"logtype", "2"}, {"sn", plat::WideToUtf8(serial)}, {"platform", "3"}};
  // Compares the whole ordered list, so an added, missing or reordered parameter fails the test
  // too.
  EXPECT_EQ(uri.getQueryParameters(), expected);
}

}  // namespace
