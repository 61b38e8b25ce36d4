// The simulated phone's media as the agent client reads it through Debian's adb: lists built
// from the phone's files and what they hold, paging, deletes, thumbnails and the media faults.
#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <ctime>
#include <set>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_socket.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/media_fixtures.h"

namespace {

constexpr char kSerial[] = "SIM0001";

using Poco::JSON::Object;

// Throws a Poco exception when the text is not JSON or its top level is not an object.
// MediaFaultSwitches relies on that to recognise a broken reply.
Object::Ptr ParseObject(const std::string& text) { return Poco::JSON::Parser().parse(text).extract<Object::Ptr>(); }

// Milliseconds since 1970, the unit of "dateTaken". timegm reads the parts as UTC, so the result
// does not depend on the machine's time zone: 2023-05-01 10:20:30 gives 1682936430000.
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<int64_t>(timegm(&parts)) * 1000;
}

// Reads eight bytes unchecked, so callers first make sure that the body holds them.
uint64_t Be64At(const char* bytes) { return ReadBigEndian64(reinterpret_cast<const plat::BYTE*>(bytes)); }

// Each test puts files on the simulated phone, calls Connect, then talks to the agent over socket_
// through agent_. Files and fault switches may also change after Connect, since the agent looks at
// them per command.
class AgentMediaTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    sim_.AddRunningAgent(kSerial);
    // Both values are static and outlive a test, so they are set again here; otherwise a port left
    // by an earlier test could be taken for this phone's.
    CAdbExecutor::SetBootCompletedValue(1);
    CAdbSocket::SetCurrentPort(0);
  }

  // Forwards the agent's port through adb and connects to it.
  void Connect() {
    AdbExecutorOptions options;
    options.boot_wait_ms = 0;
    options.timeout_cap_ms = 20000;
    CAdbExecutor executor(plat::Utf8ToWide(kSerial), options);
    // InitProxy has to come first: SetUp cleared the current port, and Reconnect connects to
    // whatever GetCurrentPort then returns.
    ASSERT_GE(executor.InitProxy(), 0);
    Reconnect();
  }

  // Also used after a failed exchange, because a connection whose answer was not read properly
  // cannot carry the next request.
  void Reconnect() {
    if (socket_ != plat::INVALID_SOCKET) plat::closesocket(socket_);
    socket_ = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 5000);
    ASSERT_NE(socket_, plat::INVALID_SOCKET);
  }

  void TearDown() override {
    if (socket_ != plat::INVALID_SOCKET) plat::closesocket(socket_);
  }

  // Phone paths live below "fs", so "/sdcard/a" becomes "fs/sdcard/a". Names written without that
  // prefix, such as "media_fault" or "delete_refused", lie beside the phone's files and steer the
  // simulation.
  void Put(const std::string& phone_path, const std::string& bytes) {
    sim_.WritePhoneFile(kSerial, "fs" + phone_path, bytes);
  }

  // The tests use type 0 for camera photos, 1 for other pictures, 2 for music and 3 for video. A
  // begid of -1 starts at the first row.
  Object::Ptr List(int type, long begid = -1, int rownum = 500) {
    std::string text;
    EXPECT_EQ(agent_.GetMediaById(socket_, &text, type, begid, rownum), plat::S_OK);
    return ParseObject(text);
  }

  // The rows of a list by phone path.
  std::map<std::string, Object::Ptr> Rows(int type) {
    // Asks for one page of at most 500 rows, so it suits small lists only. Two rows with the same
    // path would collapse into one entry.
    std::map<std::string, Object::Ptr> rows;
    const auto data = List(type)->getArray("data");
    for (unsigned i = 0; i < data->size(); ++i)
      rows[data->getObject(i)->getValue<std::string>("dataPath")] = data->getObject(i);
    return rows;
  }

  AgentPortChoice ports_{false};
  PhoneSim sim_;
  CAdbSocket agent_{5000, 20000};
  plat::SOCKET socket_ = plat::INVALID_SOCKET;
};

}  // namespace

TEST_F(AgentMediaTest, ListsCarryWhatTheFilesHold) {
  // The last two values are the EXIF time and orientation. Orientation 6 is reported as 90
  // degrees, while width and height stay as stored, 640 by 480.
  Put("/sdcard/DCIM/Camera/IMG_1.jpg", MakeJpeg({640, 480, "2023:05:01 10:20:30", 6}));
  Put("/sdcard/DCIM/Camera/IMG_2.jpg", MakeJpeg({32, 24, "", 0}));
  Put("/sdcard/Pictures/shot.png", MakePng(5000));
  Put("/sdcard/Music/a.mp3", MakeMp3({"你好，世界", "O\"Brien", "专辑", 205000}));
  Put("/sdcard/Music/untagged.mp3", MakeMp3({"", "", "", 3000}));
  Put("/sdcard/Movies/clip.mp4", MakeMp4(10500, 2000));
  Put("/sdcard/notes.txt", "not media");
  Connect();

  auto camera = Rows(0);
  ASSERT_EQ(camera.size(), 2u);
  const auto photo = camera["/sdcard/DCIM/Camera/IMG_1.jpg"];
  EXPECT_EQ(photo->getValue<int64_t>("dateTaken"), Utc(2023, 5, 1, 10, 20, 30));
  EXPECT_EQ(photo->getValue<int>("orentation"), 90);
  EXPECT_EQ(photo->getValue<int>("width"), 640);
  EXPECT_EQ(photo->getValue<int>("height"), 480);
  EXPECT_EQ(photo->getValue<std::string>("mimeType"), "image/jpeg");
  EXPECT_EQ(photo->getValue<std::string>("displayName"), "IMG_1.jpg");
  EXPECT_EQ(photo->getValue<int64_t>("size"),
            static_cast<int64_t>(sim_.ReadPhoneFile(kSerial, "fs/sdcard/DCIM/Camera/IMG_1.jpg").size()));
  // Without EXIF the file's own time stands.
  const auto plain = camera["/sdcard/DCIM/Camera/IMG_2.jpg"];
  EXPECT_EQ(plain->getValue<int>("orentation"), 0);
  // The file was written during this test, so its own time must be later than the start of 2024.
  EXPECT_GT(plain->getValue<int64_t>("dateTaken"), Utc(2024, 1, 1, 0, 0, 0));

  const auto pictures = Rows(1);
  ASSERT_EQ(pictures.size(), 1u);
  // The fixture is a picture one pixel wide filled up to 5000 bytes, which tells the size of the
  // file apart from that of the image.
  EXPECT_EQ(pictures.begin()->second->getValue<int>("width"), 1);
  EXPECT_EQ(pictures.begin()->second->getValue<int64_t>("size"), 5000);

  auto music = Rows(2);
  ASSERT_EQ(music.size(), 2u);
  const auto song = music["/sdcard/Music/a.mp3"];
  EXPECT_EQ(song->getValue<std::string>("title"), "你好，世界");
  EXPECT_EQ(song->getValue<std::string>("artist"), "O\"Brien");
  EXPECT_EQ(song->getValue<std::string>("album"), "专辑");
  // The reported length may exceed the 205000 asked for by less than a second, hence a range where
  // the video's length is exact.
  EXPECT_GE(song->getValue<int64_t>("duration"), 205000);
  EXPECT_LT(song->getValue<int64_t>("duration"), 206000);
  // Without a title tag the file name minus its extension stands in.
  EXPECT_EQ(music["/sdcard/Music/untagged.mp3"]->getValue<std::string>("title"), "untagged");

  const auto video = Rows(3);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video.begin()->second->getValue<int64_t>("duration"), 10500);

  // Every list is read afresh: a delete and an import show in the next one.
  std::string text;
  EXPECT_EQ(
      agent_.DelPhoneFileByPath(R"({"cmd":"delfile","type":"audio","path":["/sdcard/Music/a.mp3"]})", &text, socket_),
      plat::S_OK);
  const std::string imported = MakeMp3({"新歌", "", "", 2000});
  EXPECT_EQ(agent_.SendFile2Pxy(socket_, imported.size(), 0, 0, "new.mp3", imported.data(),
                                static_cast<plat::DWORD>(imported.size()), &text),
            plat::S_OK);
  music = Rows(2);
  // Looked up with count because operator[] would add an empty row for the missing path. The
  // import lands in Download and is still listed, so the music list is not bound to the Music
  // folder.
  EXPECT_EQ(music.count("/sdcard/Music/a.mp3"), 0u);
  ASSERT_EQ(music.count("/sdcard/Download/new.mp3"), 1u);
  EXPECT_EQ(music["/sdcard/Download/new.mp3"]->getValue<std::string>("title"), "新歌");
}

// 600 photos at 250 a page give 250, 250 and 100 rows, then an empty page that ends the loop. The
// total is checked before that exit, so it must read 600 on the empty page too.
TEST_F(AgentMediaTest, PagesByIdReportTheTrueTotal) {
  const std::string photo = MakeJpeg({16, 16, "2022:01:02 03:04:05", 1});
  for (int i = 0; i < 600; ++i) Put("/sdcard/DCIM/Camera/p" + std::to_string(i) + ".jpg", photo);
  Connect();
  std::set<int64_t> ids;
  long begid = -1;
  std::vector<size_t> pages;
  // Ten rounds are more than the four needed; the bound ends the test if paging never reaches an
  // empty page.
  for (int page = 0; page < 10; ++page) {
    const auto reply = List(0, begid, 250);
    EXPECT_EQ(reply->getValue<int>("total"), 600);
    const auto data = reply->getArray("data");
    if (data->size() == 0) break;
    pages.push_back(data->size());
    int64_t previous = begid;
    for (unsigned i = 0; i < data->size(); ++i) {
      const int64_t id = data->getObject(i)->getValue<int64_t>("origId");
      EXPECT_GT(id, previous);  // ascending, after the page asked for
      previous = id;
      ids.insert(id);
    }
    // beginId and endId describe the rows actually returned, not the begid that was asked for.
    EXPECT_EQ(reply->getValue<int64_t>("beginId"), data->getObject(0)->getValue<int64_t>("origId"));
    EXPECT_EQ(reply->getValue<int64_t>("endId"), previous);
    begid = static_cast<long>(previous + 1);
  }
  EXPECT_EQ(pages, (std::vector<size_t>{250, 250, 100}));
  // The set drops repeats, so 600 ids mean that no photo was served on two pages.
  EXPECT_EQ(ids.size(), 600u);
}

TEST_F(AgentMediaTest, DeletesNameTheDeletedAndTheRefusedFiles) {
  Put("/sdcard/Music/a.mp3", "a");
  Put("/sdcard/Music/b.mp3", "b");
  Put("/sdcard/Music/他说\"你好\".mp3", "c");
  // Makes the phone refuse to delete the file with this name.
  sim_.WritePhoneFile(kSerial, "delete_refused", "b.mp3\n");
  sim_.WritePhoneFile(kSerial, "keep", "k");
  Connect();
  std::string text;
  // Five paths with two successes: a.mp3 and the quoted name go. b.mp3 is refused, gone.mp3 does
  // not exist, and the last path climbs from fs/sdcard up two levels to the "keep" file beside
  // "fs".
  const std::string command = R"({"cmd":"delfile","type":"audio","path":["/sdcard/Music/a.mp3","/sdcard/Music/b.mp3",)"
                              R"("/sdcard/Music/他说\"你好\".mp3","/sdcard/Music/gone.mp3","/sdcard/../../keep"]})";
  ASSERT_EQ(agent_.DelPhoneFileByPath(command, &text, socket_), plat::S_OK);
  const auto reply = ParseObject(text);
  // The code stays 0 although three paths failed; only the two arrays tell which files went.
  EXPECT_EQ(reply->getValue<int>("rst_code"), 0);
  const auto deleted = reply->getArray("deleted");
  ASSERT_EQ(deleted->size(), 2u);
  EXPECT_EQ(deleted->getElement<std::string>(0), "/sdcard/Music/a.mp3");
  EXPECT_EQ(deleted->getElement<std::string>(1), "/sdcard/Music/他说\"你好\".mp3");
  EXPECT_EQ(reply->getArray("failed")->size(), 3u);
  EXPECT_TRUE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Music/b.mp3"));
  EXPECT_TRUE(sim_.PhoneFileExists(kSerial, "keep"));  // outside the phone's files: never touched
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Music/a.mp3"));
}

TEST_F(AgentMediaTest, ThumbnailsAreMadeFromThePictures) {
  Put("/sdcard/DCIM/Camera/big.jpg", MakeJpeg({640, 480, "", 6}));
  Put("/sdcard/Pictures/small.png", MakePng(300));
  Put("/sdcard/Pictures/broken.jpg", "not a picture");
  Put("/sdcard/Movies/clip.mp4", MakeMp4(1000));
  Connect();
  const std::string ask =
      R"({"cmd":"getthumblst","type":"pic","id":[11,12,13],"orentation":[90,0,0],)"
      R"("path":["/sdcard/DCIM/Camera/big.jpg","/sdcard/Pictures/small.png","/sdcard/Pictures/broken.jpg"]})";
  std::unique_ptr<char[]> body;
  plat::DWORD length = 0;
  ASSERT_EQ(agent_.GetThumbBitmap(ask, socket_, &body, &length), plat::S_OK);
  ASSERT_GE(length, 8u);
  // The body starts with an eight-byte count, then holds for each picture its id, its byte length
  // and the image bytes. The unreadable picture is counted as well, so there are three records.
  ASSERT_EQ(Be64At(body.get()), 3u);
  std::map<uint64_t, std::pair<unsigned, unsigned>> sizes;
  size_t at = 8;
  for (int i = 0; i < 3; ++i) {
    // Each record is checked against length before it is read, first its 16-byte head and then its
    // image, so a wrong length fails the test instead of reading past the body.
    ASSERT_LE(at + 16, length);
    const uint64_t id = Be64At(body.get() + at);
    const uint64_t bytes = Be64At(body.get() + at + 8);
    ASSERT_LE(at + 16 + bytes, length);
    plat::Image thumb;
    if (bytes > 0 && thumb.LoadFromMemory(body.get() + at + 16, bytes))
      sizes[id] = {thumb.GetWidth(), thumb.GetHeight()};
    at += 16 + bytes;
  }
  // Stored as taken (the PC turns it by "orentation"), the longer side 256.
  EXPECT_EQ(sizes[11], std::make_pair(256u, 192u));
  // A picture smaller than the limit is not enlarged. The broken one is looked up with count, as
  // operator[] would create the entry whose absence is being tested.
  EXPECT_EQ(sizes[12], std::make_pair(1u, 1u));
  EXPECT_EQ(sizes.count(13), 0u);

  const std::string video =
      R"({"cmd":"getthumblst","type":"video","id":[4],"orentation":[0],"path":["/sdcard/Movies/clip.mp4"]})";
  ASSERT_EQ(agent_.GetThumbBitmap(video, socket_, &body, &length), plat::S_OK);
  plat::Image still;
  // With a single record the image starts at 24: 8 for the count, 8 for the id and 8 for the
  // length. The check also keeps the unsigned length - 24 from wrapping.
  ASSERT_GT(length, 24u);
  EXPECT_TRUE(still.LoadFromMemory(body.get() + 24, length - 24));
}

TEST_F(AgentMediaTest, MediaFaultSwitches) {
  Put("/sdcard/DCIM/Camera/a.jpg", MakeJpeg({}));
  Connect();
  const std::string ask =
      R"({"cmd":"getthumblst","type":"pic","id":[1],"orentation":[0],"path":["/sdcard/DCIM/Camera/a.jpg"]})";
  std::unique_ptr<char[]> body;
  plat::DWORD length = 0;
  std::string text;

  // The agent is already connected when the switch is written, so a fault applies from the next
  // command on.
  sim_.WritePhoneFile(kSerial, "media_fault", "getthumblst negative\n");
  EXPECT_EQ(agent_.GetThumbBitmap(ask, socket_, &body, &length), plat::E_FAIL);
  Reconnect();

  // One line per command. These three replies arrive as whole frames, so the client returns S_OK,
  // the connection stays in use without Reconnect, and the damage shows only in the content.
  sim_.WritePhoneFile(kSerial, "media_fault", "getthumblst broken\ngetmedia negative\ndelfile broken\n");
  ASSERT_EQ(agent_.GetThumbBitmap(ask, socket_, &body, &length), plat::S_OK);
  // One picture was asked for, yet the count says two.
  EXPECT_EQ(Be64At(body.get()), 2u);
  EXPECT_LT(length, 16u + 8u + 4096u);  // announces more than it holds
  EXPECT_EQ(agent_.GetMediaById(socket_, &text, 0), plat::S_OK);
  EXPECT_EQ(ParseObject(text)->getValue<int>("result"), -1);
  EXPECT_EQ(agent_.DelPhoneFileByPath(R"({"cmd":"delfile","path":["/sdcard/DCIM/Camera/a.jpg"]})", &text, socket_),
            plat::S_OK);
  EXPECT_THROW(ParseObject(text), Poco::Exception);
  // The broken reply came without a delete. The last step needs this photo too, as it expects a
  // total of 1.
  EXPECT_TRUE(sim_.PhoneFileExists(kSerial, "fs/sdcard/DCIM/Camera/a.jpg"));

  // A dropped answer never comes: the client's wait ends it.
  sim_.WritePhoneFile(kSerial, "media_fault", "getmedia drop\n");
  // A client with shorter waits than agent_'s keeps the test quick. The timed-out connection is
  // then replaced, since no later request may use it.
  CAdbSocket impatient(2000, 2000);
  EXPECT_TRUE(plat::FAILED(impatient.GetMediaById(socket_, &text, 0)));
  Reconnect();

  // A slow answer is still the whole answer.
  sim_.WritePhoneFile(kSerial, "media_fault", "getmedia slow 300\n");
  EXPECT_EQ(agent_.GetMediaById(socket_, &text, 0), plat::S_OK);
  EXPECT_EQ(ParseObject(text)->getValue<int>("total"), 1);
}
