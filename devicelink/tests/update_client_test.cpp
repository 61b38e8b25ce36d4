// Tests of the phone store app's update check.
#include "devicelink/download/update_client.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "devicelink/download/gzip_codec.h"
#include "devicelink/download/scramble.h"
#include "devicelink/storeapp/store_app_updater.h"
#include "devicelink/tests/support/scripted_http_server.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "tools/storesim/catalogue.h"
#include "tools/storesim/store_sim_process.h"

namespace {

// A reply as the service sends it: gzipped and scrambled with the response key.
std::string ScrambledReply(const std::string& json) {
  // The order is gzip first, then scramble; OpenRequest undoes the same two steps in reverse for
  // requests.
  std::string zipped;
  EXPECT_TRUE(GzipCompress(json, &zipped));
  std::string out(zipped.size() + kScrambleOverhead, '\0');
  int room = static_cast<int>(out.size());
  ScrambleWithKey(kScrambleResponseKey, 1234, &room, reinterpret_cast<std::uint8_t*>(out.data()), 31,
                  reinterpret_cast<const std::uint8_t*>(zipped.data()), static_cast<int>(zipped.size()));
  return out;
}

// The envelope of a posted body, read back the way the service reads it.
Json::Value OpenRequest(const std::string& body) {
  std::string plain(body.size(), '\0');
  int room = static_cast<int>(plain.size());
  // room goes in as the buffer's capacity and comes back as the number of plain bytes, which is
  // where the gzip data is cut below.
  EXPECT_EQ(UnscrambleWithKey(kScrambleRequestKey, &room, reinterpret_cast<std::uint8_t*>(plain.data()),
                              reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<int>(body.size())),
            kScrambleOk);
  std::string text;
  EXPECT_TRUE(GzipDecompress(plain.substr(0, static_cast<std::size_t>(room)), &text));
  Json::Value envelope;
  Json::Reader().parse(text, envelope);
  return envelope;
}

TEST(UpdateReplyTest, DecodesTheDataMemberAndRejectsShortBadAndOversizedReplies) {
  // The expected text ends in a newline that the reply does not have: the data member is written
  // out again as JSON, not cut from the text.
  EXPECT_EQ(DecodeUpdateReply(ScrambledReply(R"({"code":0,"data":{"isNeedUpdate":1}})")),
            "{\"isNeedUpdate\":1}\n");
  // A null data member is a result of its own and differs from the empty string that stands for a
  // refused reply.
  EXPECT_EQ(DecodeUpdateReply(ScrambledReply(R"({"code":0,"data":null})")), "null\n");
  // The explicit length keeps the final zero byte, which a plain literal would lose.
  EXPECT_EQ(DecodeUpdateReply(std::string("m90\x1f\x00", 5)), "");
  // Well-formed JSON is not enough: data as an array is refused.
  EXPECT_EQ(DecodeUpdateReply(ScrambledReply(R"({"data":[1,2]})")), "");
  EXPECT_EQ(DecodeUpdateReply(ScrambledReply("not json")), "");
  std::string tampered = ScrambledReply(R"({"data":{}})");
  // One flipped bit must void the whole reply, though the JSON inside was valid.
  tampered[12] ^= 0x40;
  EXPECT_EQ(DecodeUpdateReply(tampered), "");
  // Not scrambled at all: the fallback needs more room than the decoder gives.
  EXPECT_EQ(DecodeUpdateReply(std::string(40, 'x')), "");

  // A small reply that would inflate to 64 MiB.
  const std::string bomb = "{\"data\":{\"pad\":\"" + std::string(64 << 20, 'a') + "\"}}";
  const std::string scrambled = ScrambledReply(bomb);
  // The scrambled form has to stay small, so that the case is about the inflated size and not
  // about the length of what arrives.
  EXPECT_LT(scrambled.size(), 200000u);
  EXPECT_EQ(DecodeUpdateReply(scrambled), "");

  // Nested deeper than any reply needs: refused, not a crash.
  const std::string deep = "{\"data\":{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}}";
  // The brackets balance, so the text is valid JSON and its depth is the one thing wrong with it.
  EXPECT_EQ(DecodeUpdateReply(ScrambledReply(deep)), "");
}

TEST(UpdateReplyTest, ParsesTheAppRecord) {
  // One reply text and the four fields expected from it. The size 5000000000 does not fit 32 bits.
  // A version "702901x" counts by its leading digits, while isNeedUpdate as the string "1" reads
  // as 0. An app that is an array or null leaves its fields at their defaults. The version
  // -2147483649 is one below the 32-bit range and would wrap to 2147483647 if it were merely cut
  // down; 0 is expected. In the deeply nested text even the valid isNeedUpdate is dropped.
  struct Case {
    std::string text;
    std::int64_t need;
    const char* url;
    std::int64_t size;
    int version;
  } cases[] = {
      {R"({"isNeedUpdate":1,"app":{"downloadUrl":"http://h/a.apk","size":5000000000,"versionCode":702900}})",
       1, "http://h/a.apk", 5000000000, 702900},
      {R"({"app":{"versionCode":"702901x"}})", 0, "", 0, 702901},
      {R"({"isNeedUpdate":"1","app":[1]})", 0, "", 0, 0},
      {R"({"isNeedUpdate":1,"app":null})", 1, "", 0, 0},
      {"", 0, "", 0, 0},
      // Integers beyond their field's range are left out, never a crash.
      {R"({"isNeedUpdate":18446744073709551615,"app":{"size":18446744073709551615,"versionCode":4294967296}})",
       0, "", 0, 0},
      {R"({"isNeedUpdate":1e300,"app":{"versionCode":-2147483649}})", 0, "", 0, 0},
      {"{\"isNeedUpdate\":1,\"app\":" + std::string(5000, '[') + std::string(5000, ']') + "}", 0, "",
       0, 0},
  };
  for (const auto& c : cases) {
    // A new record for each case, so a field the parser leaves out shows its default and not the
    // value of the case before.
    StoreAppUpdateInfo record;
    ParseUpdateReply(c.text, &record);
    EXPECT_EQ(record.is_need_update, c.need) << c.text;
    EXPECT_EQ(record.download_url, c.url) << c.text;
    EXPECT_EQ(record.size, c.size) << c.text;
    EXPECT_EQ(record.version_code, c.version) << c.text;
  }
}

TEST(UpdateRequestTest, EnvelopeIsSignedAndRequestsCarryConsecutiveIds) {
  const Json::Value data = MakeUpdateCheckData("1");
  // Both requests are built from the same data, so the id is what must differ: the counter lives
  // on between calls.
  const Json::Value first = OpenRequest(BuildUpdateCheckRequest(1, data));
  const Json::Value second = OpenRequest(BuildUpdateCheckRequest(1, data));
  EXPECT_EQ(second["id"].asInt(), first["id"].asInt() + 1);
  EXPECT_EQ(first["encrypt"].asString(), "md5");
  EXPECT_EQ(first["client"]["caller"].asString(), "dhlgzw.th.jd");
  EXPECT_EQ(first["client"]["ex"]["ch"].asString(), "pcembed");
  EXPECT_EQ(first["data"]["packageName"].asString(), "com.wendal.appcenter");
  EXPECT_EQ(first["data"]["productId"].asInt(), 2002);
  // The expected sign comes from the same function that the client uses, so this shows what is
  // signed and where the sign is put. Whether the service agrees with it is tested against
  // storesim, whose log must have no "bad sign".
  EXPECT_EQ(first["sign"].asString(), SignUpdateCheckData(data));
}

TEST(UpdateRequestTest, ExpectedMd5ComesFromTheDownloadUrl) {
  // 32 hex digits. With the first one cut off, 31 are left and nothing is returned.
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(CStoreAppUpdater::ExpectedMd5("http://h/a.apk?x=1&md5=" + md5 + "&y=2"), md5);
  EXPECT_EQ(CStoreAppUpdater::ExpectedMd5("http://h/a.apk?x=1&md5=" + md5.substr(1)), "");
  // The parameter is looked for behind an "&", so an md5 that comes first, behind the "?", is not
  // found.
  EXPECT_EQ(CStoreAppUpdater::ExpectedMd5("http://h/a.apk?md5=" + md5), "");
}

// A program folder with endpoints.ini pointing at storesim and the shipped store app, and
// a data folder, for one test.
class StoreAppUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test's body, so no test runs without its service.
    ASSERT_TRUE(sim_.Running());
    program_ = folders_.UseProgramFolder();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the updater reads it. Tests that need another service overwrite this file later.
    std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\nUpdateCheck=" << sim_.HttpBase() << "\n";
    std::filesystem::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/appcenter4android_702876.apk",
                               program_ + "/appcenter4android_702876.apk");
  }

  // Runs the updater on the calling thread with a stop flag that stays false, and returns the
  // paths it handed over for installing. An empty list means that nothing was installed.
  std::vector<std::wstring> RunUpdater() {
    std::vector<std::wstring> installed;
    std::atomic<bool> stop{false};
    CStoreAppUpdater::Run([&](const std::wstring& path) { installed.push_back(path); }, stop);
    return installed;
  }

  // appdata() is joined without a slash, whereas program_ needs one.
  std::wstring Downloaded() const { return plat::Utf8ToWide(folders_.appdata() + "appcenter4android.apk"); }
  std::wstring Shipped() const { return plat::Utf8ToWide(program_ + "/appcenter4android_702876.apk"); }

  ScopedUserFolders folders_;
  std::string program_;
  // Declared last, so it is destroyed first, before the folders.
  storesim::StoreSimProcess sim_;
};

TEST_F(StoreAppUpdateTest, TheServiceAcceptsTheRequestAndItsReplyDecodes) {
  StoreAppUpdateInfo record;
  ASSERT_TRUE(CheckStoreAppUpdate("1", &record));
  const std::string apk = storesim::StoreSimProcess::CatalogueFolder() + "apk/appcenter4android.apk";
  EXPECT_EQ(record.is_need_update, 1);
  EXPECT_EQ(record.version_code, 702900);
  // Size and digest are compared with the package on disk, so the catalogue's package can change
  // without an edit here; the version number above would need one.
  EXPECT_EQ(record.size, static_cast<std::int64_t>(std::filesystem::file_size(apk)));
  EXPECT_EQ(CStoreAppUpdater::ExpectedMd5(record.download_url), storesim::FileMd5(apk));
  // The service's own record of the check: it shows that the "1" passed above arrived as the
  // version name and that the signature was accepted.
  const std::string checks = sim_.ReadRecord("update_checks.log");
  EXPECT_NE(checks.find("\"versionName\":\"1\""), std::string::npos) << checks;
  EXPECT_EQ(checks.find("bad sign"), std::string::npos) << checks;
}

TEST_F(StoreAppUpdateTest, ANewerPackageIsDownloadedCheckedAndInstalled) {
  EXPECT_EQ(RunUpdater(), std::vector<std::wstring>{Downloaded()});
  EXPECT_EQ(ReadFileText(plat::WideToUtf8(Downloaded())),
            ReadFileText(storesim::StoreSimProcess::CatalogueFolder() + "apk/appcenter4android.apk"));
  // The next run finds the valid download and fetches nothing.
  const auto before = sim_.ReadRecord("requests.log");
  EXPECT_EQ(RunUpdater(), std::vector<std::wstring>{Downloaded()});
  // The search starts at the old length of the log, so it sees just what the second run added. A
  // "/files/" entry there would be a package download; other requests may appear.
  EXPECT_EQ(sim_.ReadRecord("requests.log").find("/files/", before.size()), std::string::npos);
}

TEST_F(StoreAppUpdateTest, TheShippedPackageIsTheFallbackOnlyWhileItsDigestHolds) {
  // A file with the wrong content already lies where the download goes. Its mere presence must not
  // get it installed in the fallback below.
  std::ofstream(plat::WideToUtf8(Downloaded())) << "stale";
  // The service answers nothing usable: the shipped package is taken.
  std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\nUpdateCheck=" << sim_.HttpBase()
                                            << "/nothing\n";
  EXPECT_EQ(RunUpdater(), std::vector<std::wstring>{Shipped()});
  // A shipped package that is not the built one is never installed.
  std::ofstream(plat::WideToUtf8(Shipped()), std::ios::app) << "tampered";
  // The text was appended, so the package still begins with its genuine bytes, and a check of its
  // start or its name would not notice the change.
  EXPECT_TRUE(RunUpdater().empty());
}

TEST_F(StoreAppUpdateTest, AFiveByteReplyDecodesToNothing) {
  ASSERT_TRUE(sim_.SetMode("/api", "bad"));
  std::string reply;
  // Posting succeeds, since a reply did arrive; that it is useless shows when it is decoded. The
  // two failures are kept apart.
  ASSERT_TRUE(PostUpdateCheck(BuildUpdateCheckRequest(1, MakeUpdateCheckData("1")), &reply));
  EXPECT_EQ(reply.size(), 5u);
  EXPECT_EQ(DecodeUpdateReply(reply), "");
}

TEST_F(StoreAppUpdateTest, OneUpdaterAtATimeAndStopEndsIt) {
  // With the reply held back, the first updater is still at work when the second one is started.
  ASSERT_TRUE(sim_.SetMode("/api", "hold"));
  std::atomic<int> installs{0};
  // The callback refers to a local counter, so the run has to be over before this test returns.
  ASSERT_TRUE(CStoreAppUpdater::Start([&](const std::wstring&) { ++installs; }));
  EXPECT_FALSE(CStoreAppUpdater::Start([&](const std::wstring&) { ++installs; }));
  CStoreAppUpdater::Stop();
  EXPECT_EQ(installs.load(), 0);
  // Released after the count is read, so an arriving reply cannot be what ended the run.
  sim_.Release("");
}

TEST_F(StoreAppUpdateTest, RepliesAndFetchesAreBoundedFailuresLeaveNoFileAndHttpsStaysHttps) {
  ScriptedHttpServer service;
  // Content-Length is the body's true size, 2 << 20 = 2097152, so the reply is well formed and its
  // length is the ground for refusing it.
  service.SetReply(kUpdateCheckPath, {"HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n",
                                      std::string(2 << 20, 'x')});
  std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\nUpdateCheck=" << service.Url("") << "\n";
  std::string reply;
  EXPECT_FALSE(PostUpdateCheck(BuildUpdateCheckRequest(1, MakeUpdateCheckData("1")), &reply));
  // The limit holds for what is kept too: a failed post must not leave the oversized body in the
  // caller's string.
  EXPECT_LE(reply.size(), kMaxUpdateReplyBytes);

  const std::wstring path = plat::Utf8ToWide(folders_.appdata() + "fetched.bin");
  const std::string fetched = plat::WideToUtf8(path);
  // 70000 bytes against a limit of 1000. The partly written file must be gone afterwards, as must
  // that of the transfer cut short below.
  EXPECT_FALSE(HttpFetchToFile(sim_.HttpBase() + "/gen/70000/big.bin", path, nullptr, 1000));
  EXPECT_FALSE(std::filesystem::exists(fetched));
  EXPECT_FALSE(HttpFetchToFile(sim_.HttpBase() + "/gen/100000/cut.bin?sim=cut", path));
  EXPECT_FALSE(std::filesystem::exists(fetched));

  // Names the server's own certificate as the authority, so that the handshake is not what makes
  // the fetch fail.
  setenv("QUIL_CA_FILE", storesim::StoreSimProcess::CertificateFile().c_str(), 1);
  ScriptedHttpServer secure(true);
  ScriptedHttpServer plain;
  // The plain server has a good reply ready, so a client that followed the redirect would succeed
  // and the test would notice.
  plain.SetReply("/plain.apk", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "pl"});
  secure.SetReply("/down.apk", {"HTTP/1.1 302 Found\r\nLocation: " + plain.Url("/plain.apk") +
                                    "\r\nContent-Length: 0\r\n"});
  EXPECT_FALSE(HttpFetchToFile(secure.Url("/down.apk"), path));
  // A failed fetch alone could still have contacted the http server; its empty request list shows
  // that the redirect was not followed.
  EXPECT_TRUE(plain.Requests().empty());
  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests.
  unsetenv("QUIL_CA_FILE");
}

TEST_F(StoreAppUpdateTest, FetchToFileNeedsStatus200) {
  const std::wstring path = plat::Utf8ToWide(folders_.appdata() + "fetched.bin");
  EXPECT_TRUE(HttpFetchToFile(sim_.HttpBase() + "/gen/70000/fetched.bin", path));
  // The content is compared as well as the result, so a file that is short or altered does not
  // pass.
  EXPECT_EQ(ReadFileText(plat::WideToUtf8(path)), storesim::GeneratedContent(0, 70000));
  EXPECT_FALSE(HttpFetchToFile(sim_.HttpBase() + "/files/missing.bin", path));
  EXPECT_FALSE(HttpFetchToFile(sim_.HttpBase() + "/gen/100/x.bin?sim=fail", path));
  // The scheme is refused even if the file exists, because a file URL has no status 200 to offer.
  EXPECT_FALSE(HttpFetchToFile("file:///etc/hostname", path));
}

}  // namespace
