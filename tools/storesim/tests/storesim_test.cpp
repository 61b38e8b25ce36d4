// The system's own clients and parsers against the simulated services.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "foundation/json/json_utility.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "tools/storesim/catalogue.h"
#include "tools/storesim/store_sim_process.h"

namespace {

// Each test gets its own fixture object and so its own sim_, built before SetUp runs. A test may
// therefore change the simulator's settings without undoing them. The ASSERT in SetUp stops the
// test body from running when the simulator did not come up.
class StoreSimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Running()); }
  std::string Url(const std::string& path) const { return sim_.HttpBase() + path; }
  // A failed request is only an EXPECT, as gtest's ASSERT macros need a function returning void.
  // The test goes on with whatever the body holds, and the path is in the failure message.
  std::string Get(const std::string& path) const {
    std::string body;
    EXPECT_TRUE(HttpGet(Url(path), body)) << path;
    return body;
  }
  // The outcome of HttpPost is not checked here, so a failed request shows up only through what
  // the caller expects of the reply.
  std::string Post(const std::string& path, const std::string& body) const {
    std::string reply;
    HttpPost(reply, Url(path), body, true, 0);
    return reply;
  }

  storesim::StoreSimProcess sim_;
};

// Follows one app through the services, using values from one answer in the next request: detail
// to download, then update check to update download.
TEST_F(StoreSimTest, StoreServicesAnswerWhatTheParsersRead) {
  AppInfo detail;
  ASSERT_EQ(CJsonUtility::ParseAppDetail(Get("/store//GetAppDetailByPackageName.do?package_name=com.quilstore.notes"),
                                         &detail), 1);
  EXPECT_EQ(detail.PackageName, L"com.quilstore.notes");
  EXPECT_EQ(detail.Name, L"便签");
  EXPECT_EQ(detail.VersionCode, 3);
  std::string apk;
  // The link and the size come from the same answer, so downloading the file checks that they
  // describe the same bytes.
  ASSERT_TRUE(HttpGet(plat::WideToUtf8(detail.Location), apk));
  EXPECT_EQ(static_cast<plat::INT64>(apk.size()), detail.Size);

  std::vector<AppInfo> recommended;
  CJsonUtility::ParseRecommendAppList(Get("/v2/doGetRecommendApp.do"), &recommended);
  EXPECT_EQ(recommended.size(), 3u);

  MobilePhoneInfo phone;
  // The phone must already list the app. The request reports version 1 and the detail above gave
  // version 3, so an update is due.
  AppInfo old_notes;
  old_notes.PackageName = L"com.quilstore.notes";
  phone.Apps.push_back(old_notes);
  CJsonUtility::ParseAppUpdateList(
      Post("/v2/check_update.htm",
           R"({"data":[{"packageName":"com.quilstore.notes","versonCode":1, "signkey":"k","appType":2}]})"),
      &phone);
  ASSERT_EQ(phone.Updates.count(L"com.quilstore.notes"), 1u);
  // Using operator[] here adds no empty entry, because the ASSERT above stopped the test if the
  // key was absent.
  const AppInfo& update = phone.Updates[L"com.quilstore.notes"];
  EXPECT_TRUE(update.CanUpdate);
  EXPECT_EQ(update.AppId, 5001);

  AppTaskInfo task;
  int found = 0;
  // The fileId is the AppId checked just above. A known id sets found to 0 and an unknown one to
  // -1, so 0 means success here.
  CJsonUtility::ParseUpdateDownloadInfo(Get("/updatedownload?type=pc&fileId=5001"), &found, &task);
  EXPECT_EQ(found, 0);
  EXPECT_NE(task.DownloadUrl.find(L"/files/apk/com.quilstore.notes.apk"), std::wstring::npos);
  CJsonUtility::ParseUpdateDownloadInfo(Get("/updatedownload?type=pc&fileId=1"), &found, &task);
  EXPECT_EQ(found, -1);

  UpdateCheckInfo program;
  CJsonUtility::ParseCheckVersionResult(Get("/checkVersion.htm"), &program);
  EXPECT_EQ(program.Version, L"2.1.40");
  EXPECT_GT(program.Size, 0);
  EXPECT_EQ(CJsonUtility::ParseEBookSettings(Get("/v2/ebooksettings.htm")), 1);
  EXPECT_EQ(Post("/pcFeedBack.htm", R"({"contact":"c","channel":"7"})"), R"({"result":"Success"})");
  EXPECT_NE(Get("/v2/frame.htm?type=game").find("call('InstallApp'"), std::string::npos);
}

TEST_F(StoreSimTest, StorePagesCarryTheirAppsAsDataAndEscapeWhatTheyEcho) {
  const std::string soft = Get("/v2/frame.htm?type=soft");
  // App 1002's store name reaches the page as JSON that cannot end the script.
  EXPECT_NE(soft.find(R"("name":"Tom's \"天气\" \u0026 Co")"), std::string::npos) << soft;
  // App 1099 must be listed, and an entry without a link must carry an empty url instead of losing
  // the key.
  EXPECT_NE(soft.find(R"("id":1099)"), std::string::npos);
  EXPECT_NE(soft.find(R"("url":"")"), std::string::npos);
  EXPECT_EQ(soft.find("com.quilstore.chess"), std::string::npos);
  EXPECT_NE(Get("/v2/frame.htm?type=game").find("com.quilstore.chess"), std::string::npos);

  // The keyword decodes to </script><b>&" and so holds a closing script tag, a tag, an ampersand
  // and a quote. Each must come back as an entity.
  const std::string search = Get("/v2/frame.htm?type=soft&p=search&kw=%3C%2Fscript%3E%3Cb%3E%26%22");
  EXPECT_NE(search.find("<p id=\"keyword\">搜索: &lt;/script&gt;&lt;b&gt;&amp;&quot;</p>"), std::string::npos)
      << search;
  // Looks through the whole page, so the raw keyword may not appear in the script data either.
  EXPECT_EQ(search.find("</script><b>"), std::string::npos);
  EXPECT_NE(Get("/v2/frame.htm?type=soft&p=search&kw=notes").find("com.quilstore.notes"), std::string::npos);
  EXPECT_EQ(Get("/v2/frame.htm?type=soft&p=search&kw=notes").find("com.quilstore.weather"), std::string::npos);

  const std::string detail = Get("/v2/frame.htm?type=soft&appId=1001");
  EXPECT_NE(detail.find("应用详情 1001"), std::string::npos);
  EXPECT_NE(detail.find("com.quilstore.notes"), std::string::npos);
  EXPECT_EQ(detail.find("com.quilstore.weather"), std::string::npos);
  // An unknown id still gets a successful answer, since Get expects one, with the message in the
  // page.
  EXPECT_NE(Get("/v2/frame.htm?type=soft&appId=77").find("未找到应用 77"), std::string::npos);

  // Hides and shows the entry again, so that both values are seen to follow the control call and
  // not a fixed answer.
  ASSERT_TRUE(sim_.SetEBookVisible(false));
  EXPECT_EQ(CJsonUtility::ParseEBookSettings(Get("/v2/ebooksettings.htm")), 0);
  ASSERT_TRUE(sim_.SetEBookVisible(true));
  EXPECT_EQ(CJsonUtility::ParseEBookSettings(Get("/v2/ebooksettings.htm")), 1);
}

TEST_F(StoreSimTest, IdentificationAndSignedDriverSearch) {
  int result = 0;
  CJsonUtility::ParseDeviceIdentifyResult(Post("/judgePhone.htm", R"({"vid":6353, "pid":1, "key":"Pixel"})"), &result);
  EXPECT_EQ(result, 80);
  // The variable still holds 80 from the first call, so reading 0 shows that the parser wrote the
  // no-match result.
  CJsonUtility::ParseDeviceIdentifyResult(Post("/judgePhone.htm", R"({'vid':1, 'pid':1, 'key':'x'})"), &result);
  EXPECT_EQ(result, 0);

  std::string body;
  CJsonUtility::BuildDriverSearchRequest(6353, 0x4EE7, &body);
  DeviceAuxInfo driver;
  CJsonUtility::ParseDriverSearchResult(Post("/search_driver.htm", body), &driver);
  // Stops here without a link, as the download below needs it. The size is then checked against
  // the downloaded bytes and the MD5 against the catalogue's own file.
  ASSERT_FALSE(driver.DriverUrl.empty());
  std::string package;
  ASSERT_TRUE(HttpGet(plat::WideToUtf8(driver.DriverUrl), package));
  EXPECT_EQ(static_cast<plat::INT64>(package.size()), driver.DriverSize);
  EXPECT_EQ(plat::WideToUtf8(driver.DriverMd5),
            storesim::FileMd5(storesim::StoreSimProcess::CatalogueFolder() + "drivers/quil_adb_driver.zip"));

  // A request whose sign does not match its fields finds nothing.
  body.replace(body.find("\"pid\":"), 6, "\"pid\":1");
  // A new object, so the link found above cannot linger. The altered body has a 1 put straight
  // after the pid key's colon: 0x4EE7, if written there as 20199, is now 120199 under the old
  // sign.
  DeviceAuxInfo unsigned_driver;
  CJsonUtility::ParseDriverSearchResult(Post("/search_driver.htm", body), &unsigned_driver);
  EXPECT_TRUE(unsigned_driver.DriverUrl.empty());

  MobilePictureInfo picture;
  EXPECT_EQ(CJsonUtility::ParseMobilePictureInfo(Get("/getPictureOfMobile.htm?model=Pixel"), &picture), 1);
  EXPECT_GT(picture.Height, 0);
}

TEST_F(StoreSimTest, StatisticsAndUploadsAreRecorded) {
  const std::string config = Get("/go/act/other/tallyrecurlconfig.php");
  // Drops the first character and everything from the closing bracket on. For "[ab]" the bracket
  // is at 3, so two characters from index 1 give "ab".
  const std::string base = config.substr(1, config.find(']') - 1);
  EXPECT_EQ(base, Url("/tally/"));
  std::string ignored;
  ASSERT_TRUE(HttpGet(base + "wendalapp.111.11?logtype=2&pcid=P1", ignored));
  // The whole log is compared, so it must hold this one request, written without the /tally/
  // prefix and ended by a newline.
  EXPECT_EQ(sim_.ReadRecord("statistics.log"), "wendalapp.111.11?logtype=2&pcid=P1\n");

  // The explicit length carries the text past its embedded zero byte, where construction from a
  // plain C string would stop after 16 bytes. It counts the 18 written bytes and the literal's
  // closing zero.
  const std::string dump("PK\x03\x04 zipped dump\x00\xff", 19);
  std::string reply;
  HttpPost(reply, Url("/saveDumpFile.htm?filename=Quillmate.zip"), dump, false, 0);
  EXPECT_EQ(sim_.ReadRecord("uploads/crash/Quillmate.zip"), dump);
  HttpPost(reply, Url("/saveDumpFile.htm?filename=../../escape.zip"), "x", false, 0);
  // The slashes of the sent name become underscores while the dots stay, so the upload remains a
  // plain file name inside uploads/crash.
  EXPECT_EQ(sim_.ReadRecord("uploads/crash/.._.._escape.zip"), "x");
}

// Does not use the fixture, because test_control has to be off before the simulator is started.
TEST(StoreSimRecords, RecordsArePrivateAndControlAnswersOnlyTests) {
  storesim::StoreSimProcess::Options options;
  options.test_control = false;
  storesim::StoreSimProcess sim(options);
  ASSERT_TRUE(sim.Running());
  std::string reply;
  HttpPost(reply, sim.HttpBase() + "/saveDumpFile.htm?filename=Quillmate.zip", "dump", false, 0);
  ASSERT_EQ(sim.ReadRecord("uploads/crash/Quillmate.zip"), "dump");
  namespace fs = std::filesystem;
  // Masking with perms::all leaves the nine read, write and execute bits. Under the program's
  // umask of 077, a folder created with 0777 ends as 0700 and a file created with 0666 as 0600.
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(sim.RecordFolder()), fs::perms::owner_all);
  EXPECT_EQ(mode(sim.RecordFolder() + "uploads/crash"), fs::perms::owner_all);
  EXPECT_EQ(mode(sim.RecordFolder() + "uploads/crash/Quillmate.zip"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(sim.RecordFolder() + "requests.log"), fs::perms::owner_read | fs::perms::owner_write);

  // Without the test flag: no control URL, no misbehaviour on request.
  std::string body;
  EXPECT_FALSE(HttpGet(sim.HttpBase() + "/_sim/requests", body));
  EXPECT_FALSE(HttpGet(sim.HttpBase() + "/_sim/mode?prefix=/&mode=fail", body));
  // The sim=fail query must be ignored. This also shows that the refused mode request changed
  // nothing, as its prefix / would cover this URL.
  EXPECT_TRUE(HttpGet(sim.HttpBase() + "/v2/ebooksettings.htm?sim=fail", body));
  EXPECT_EQ(body, R"({"ebookvisible":"true"})");
}

TEST_F(StoreSimTest, DownloadsHonourRangesAndMisbehaveWhenTold) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(std::stoi(sim_.HttpBase().substr(17))));
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/gen/1000/x.bin");
  request.set("Range", "bytes=990-");
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::string body;
  // receiveResponse fills in the response while returning the body's stream, so the status and
  // headers can be read only after this call.
  Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
  EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
  EXPECT_EQ(response.get("Content-Range"), "bytes 990-999/1000");
  // An open range from 990 of 1000 bytes covers 990 to 999, hence ten bytes generated from offset
  // 990.
  EXPECT_EQ(body, storesim::GeneratedContent(990, 10));

  std::string ignored;
  EXPECT_FALSE(HttpGet(Url("/gen/1000/x.bin?sim=cut"), ignored));  // short of its length
  EXPECT_FALSE(HttpGet(Url("/gen/1000/x.bin?sim=fail"), ignored));
  // Slow answers take at least their delay.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(HttpGet(Url("/gen/10/x.bin?sim=slow&delay=300"), ignored));
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // In this mode the request itself still succeeds, as Get expects, but the parser finds no
  // visible setting in the body and returns 0.
  ASSERT_TRUE(sim_.SetMode("/v2", "bad"));
  EXPECT_EQ(CJsonUtility::ParseEBookSettings(Get("/v2/ebooksettings.htm")), 0);
}

}  // namespace
