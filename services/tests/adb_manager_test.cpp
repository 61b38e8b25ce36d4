// The ADB manager in this process against the simulated phone behind Debian's adb: requests go
// in through DispatchRequest, answers come out at a GUI stand-in's window and are read as the
// GUI reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_socket.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"
#include "services/usb/device_manager.h"
#include "services/tests/support/gui_stand_in.h"
#include "tools/storesim/store_sim_process.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "SIM0001";
// An upper limit for one answer, not a delay: it is long enough for a loaded machine, and tests
// that show something happens promptly choose their other limits relative to it.
constexpr int kReplyMs = 30000;

// SetUp adds the phone with this description and the unplug tests delete it with the same one, so
// both calls speak of one device. The serial is the one the simulator's phone was added under.
USBDeviceInfo PhoneInfo() {
  USBDeviceInfo info;
  info.VendorID = 0x18D1;
  info.ProductID = 0x4EE7;
  info.SerialNum = plat::Utf8ToWide(kSerial);
  info.UsbCtrlName = L"\\\\.\\usb1";
  info.UsbPort = 2;
  info.PDAPlatform = 3;
  return info;
}

// Reads one field as raw bytes, padding included. A null from the parser and a field of length
// zero both come back as an empty string, so a test that must tell a field left out from an empty
// one passes present.
std::string Field(const std::string& message, std::uint32_t tag, bool* present = nullptr) {
  CTaggedMsgParser parser(message.data(), static_cast<std::uint32_t>(message.size()));
  parser.Parse();
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  if (present != nullptr) *present = bytes != nullptr;
  return bytes == nullptr ? "" : std::string(reinterpret_cast<const char*>(bytes), length);
}

// Numbers travel as four bytes, the highest first: 00 00 00 21 reads as 33. Any other length, a
// missing field too, gives 0xFFFFFFFF, so a test that expects 0 also proves that the field is
// there.
std::uint32_t Number(const std::string& message, std::uint32_t tag) {
  const std::string bytes = Field(message, tag);
  return bytes.size() == 4 ? ReadUInt32BE(reinterpret_cast<const unsigned char*>(bytes.data())) : 0xFFFFFFFF;
}

// The command is two bytes, the highest first: 00 D0 is 208. Without the casts a signed char of D0
// would be extended to FFFFFFD0 and overwrite the high byte. A missing field gives 0, which none
// of the tests expects as a command.
std::uint16_t Command(const std::string& message) {
  const std::string bytes = Field(message, kTagCommand);
  return bytes.size() == 2 ? static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                                        static_cast<unsigned char>(bytes[1]))
                           : 0;
}

// Collects the fields of one request in the order they are added and turns them into a tagged
// message when it is sent. Text puts the characters in as they are and Value puts in a four-byte
// number, so the number 5 and the text "5" under one tag are different payloads.
class Request {
 public:
  Request& Text(std::uint32_t tag, const std::string& text) {
    fields_.emplace_back(tag, text);
    return *this;
  }
  Request& Value(std::uint32_t tag, std::uint32_t value) {
    unsigned char bytes[4];
    WriteUInt32BE(bytes, value);
    // The length is given because the bytes of a small number begin with zeros: 5 is 00 00 00 05,
    // which would end a C string at once.
    fields_.emplace_back(tag, std::string(reinterpret_cast<const char*>(bytes), 4));
    return *this;
  }
  // Builds the message anew at each call and leaves the fields alone, so one Request can be sent
  // several times. The copy takes the builder's size, as the message holds zero bytes.
  std::string Bytes() const {
    CTaggedMsgBuilder builder;
    for (const auto& [tag, value] : fields_) builder.AddText(tag, value);
    return std::string(reinterpret_cast<const char*>(builder.Data()), builder.Size());
  }

 private:
  std::vector<std::pair<std::uint32_t, std::string>> fields_;
};

// The files of a folder and their contents.
std::map<std::string, std::string> FolderContent(const fs::path& folder) {
  // Keyed and sorted by file name, so two folders compare equal whatever order the file system
  // lists them in. A leftover partial file shows as an extra entry, which a check of the expected
  // names alone would miss.
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    content[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return content;
}

}  // namespace

class AdbManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    sim_.WritePhoneFile(kSerial, "props",
                        "ro.build.version.release=13\nro.build.version.sdk=33\nro.product.model=Pixel 7\n"
                        "ro.product.manufacturer=Google\nsys.boot_completed=1\n");
    // This and the port below are set through static functions, so a value left by an earlier test
    // in the process would carry over; each test begins from the same ones.
    CAdbExecutor::SetBootCompletedValue(1);
    CAdbSocket::SetCurrentPort(0);
    CDeviceManager::GetInstance()->AddDevice(PhoneInfo());
    gui_ = std::make_unique<GuiStandIn>();
  }

  void TearDown() override {
    manager_.reset();
    gui_.reset();
  }

  // Creates and starts a manager with shortened waits. The adjust callback runs after these values
  // are set and before the manager is constructed, so a test changes only the options it is about.
  // The agent link is not brought up here; that takes onResume.
  void Start(const std::function<void(AdbManagerOptions*)>& adjust = nullptr) {
    AdbManagerOptions options;
    options.agent_poll_ms = 50;
    options.setup_retry_ms = 200;
    options.agent_receive_ms = 3000;
    options.framebuffer_receive_ms = 1000;
    options.executor.boot_wait_ms = 0;
    options.executor.timeout_cap_ms = 20000;
    if (adjust) adjust(&options);
    manager_ = std::make_unique<CAdbManager>(options);
    manager_->Init();
  }

  // Starts the manager with the agent set up on the phone.
  void StartWithAgent(const std::function<void(AdbManagerOptions*)>& adjust = nullptr) {
    Start(adjust);
    // The set-up makes two attempts per resume; a loaded machine may need another resume.
    for (int resume = 0; resume < 3 && !manager_->IsAgentReady(); ++resume) {
      manager_->onResume(plat::Utf8ToWide(kSerial));
      // Polls for up to 300 times 50 ms, which is 15 s for each resume and 45 s for all three, and
      // leaves as soon as the agent is ready.
      for (int i = 0; i < 300 && !manager_->IsAgentReady(); ++i) plat::Sleep(50);
    }
    ASSERT_TRUE(manager_->IsAgentReady());
  }

  // Tagged requests go through here. The overload below takes the payload as it is, for requests
  // that are plain JSON, such as deletes, or that are empty.
  void Send(std::uint32_t code, const Request& request) { Send(code, request.Bytes()); }
  void Send(std::uint32_t code, const std::string& payload = "") {
    manager_->DispatchRequest(static_cast<int>(code), payload.data(), static_cast<int>(payload.size()));
  }

  // Waits for an answer under the code and returns its payload. The check is not a fatal one:
  // after a time-out the test goes on with an empty payload, and the checks that follow show what
  // was missing. The code is printed in hex.
  std::string Reply(std::uint32_t code) {
    GuiStandIn::Message message;
    EXPECT_TRUE(gui_->WaitForCode(code, kReplyMs, &message)) << std::hex << code;
    return message.payload;
  }

  // Sends a request and waits for the next answer under its code.
  std::string Ask(std::uint32_t code, const Request& request) {
    // Counted before the request is sent, since a quick answer could otherwise arrive before the
    // count and be waited for in vain. With one earlier answer the wait is for the second, so the
    // old one is not taken for the new.
    const size_t before = gui_->CountOf(code);
    Send(code, request);
    EXPECT_TRUE(gui_->WaitForCount(code, before + 1, kReplyMs)) << std::hex << code;
    return LastOf(code);
  }

  // Counts what has arrived up to now and does not wait. A check for zero therefore says something
  // only after a later event has shown that the answer would have come by then.
  size_t CountOf(std::uint32_t code) {
    size_t count = 0;
    for (const auto& message : gui_->Messages()) count += message.code == code ? 1 : 0;
    return count;
  }

  // Counts export answers from the index on, for a test that has exported before. The list is a
  // parameter because the count is taken inside a WaitFor condition, which is handed the messages.
  static size_t CountOfAfter(const std::vector<GuiStandIn::Message>& messages, size_t before) {
    size_t count = 0;
    for (size_t i = before; i < messages.size(); ++i) count += messages[i].code == kMsgExportFiles ? 1 : 0;
    return count;
  }

  // Each match replaces the one before, so the newest payload is left. No match gives an empty
  // string, the same as an answer with an empty payload; callers wait for the answer first.
  std::string LastOf(std::uint32_t code) {
    std::string payload;
    for (const auto& message : gui_->Messages()) {
      if (message.code == code) payload = message.payload;
    }
    return payload;
  }

  // Looks into the manager's own list under the lock that guards it, because the agent workers add
  // and remove connections while the test reads.
  size_t AgentConnections() {
    CDHAutoLock guard(&manager_->sockets_lock_);
    return manager_->agent_sockets_.size();
  }

  // Holds all three locks together, so the answer is one moment's state of all the queues and not
  // three separate looks. It covers the entries that still wait; a request that a worker has taken
  // out is not seen.
  bool QueuesEmpty() {
    CDHAutoLock a(&manager_->adb_queue_.lock);
    CDHAutoLock b(&manager_->install_queue_.lock);
    CDHAutoLock c(&manager_->agent_lock_);
    return manager_->adb_queue_.entries.empty() && manager_->install_queue_.entries.empty() &&
           manager_->agent_queue_.empty();
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // manager and the window go while the simulated phone they talk to still exists.
  AgentPortChoice ports_{false};
  PhoneSim sim_;
  std::unique_ptr<GuiStandIn> gui_;
  std::unique_ptr<CAdbManager> manager_;
};

TEST_F(AdbManagerTest, AdbQueueAnswersUnderTheRequestsOwnCode) {
  Start();
  Send(kMsgDeviceProps);
  const std::string props = Reply(kMsgDeviceProps);
  EXPECT_EQ(Command(props), 29);
  EXPECT_EQ(Field(props, kTagResult), "0");
  EXPECT_EQ(Field(props, kTagAndroidRelease), "13");
  EXPECT_EQ(Field(props, kTagModel), "Pixel 7");
  EXPECT_EQ(Field(props, kTagManufacturer), "Google");
  // The SDK level is a four-byte number, unlike the release, model and manufacturer, which are
  // text; reading it with Field would give raw bytes.
  EXPECT_EQ(Number(props, kTagSdkLevel), 33u);

  Send(kMsgAndroidVersion);
  const std::string version = Reply(kMsgAndroidVersion);
  EXPECT_EQ(Command(version), 22);
  EXPECT_EQ(Field(version, kTagVersionText), "13");
  EXPECT_EQ(Field(version, kTagResult), "0");

  // No handler: no answer; a do-nothing code answers empty; the next request still runs.
  Send(0x7406);
  Send(kMsgAdbNoop1);
  EXPECT_EQ(Reply(kMsgAdbNoop1), "");
  Send(kMsgStartMarketApp);
  EXPECT_EQ(Command(Reply(kMsgStartMarketApp)), 21);
  // Checked only now, after two later requests were answered, so the request without a handler has
  // had its turn and still sent nothing.
  EXPECT_EQ(CountOf(0x7406), 0u);
  // The cancel code never reaches a queue.
  Send(kMsgCancelTransfer);
  EXPECT_EQ(CountOf(kMsgCancelTransfer), 0u);
}

TEST_F(AdbManagerTest, DevicePropertiesJumpAheadOfWaitingVersionQueries) {
  // Each shell command takes 300 ms, so most of the version queries are still waiting when the
  // property request is sent and there is something to overtake.
  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "300");
  Start();
  for (int i = 0; i < 4; ++i) Send(kMsgAndroidVersion);
  Send(kMsgDeviceProps);
  ASSERT_TRUE(gui_->WaitFor([](const auto& messages) { return messages.size() >= 5; }, kReplyMs));
  const auto messages = gui_->Messages();
  // The first version query may already run; the property request comes before the rest.
  size_t props_at = messages.size();
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].code == kMsgDeviceProps) props_at = i;
  }
  // Index 0 means that the property request overtook all four queries, index 1 that one query was
  // already running. If no property answer came, props_at is still the number of messages, at
  // least 5, and the check fails.
  EXPECT_LE(props_at, 1u);
}

TEST_F(AdbManagerTest, InstallQueueRunsBesideTheAdbQueue) {
  const std::string apk = BuildTestApk(sim_.folder(), "big.apk", "com.example.big", "1", "1.0", 8 << 20);
  ASSERT_FALSE(apk.empty());
  // A second for each shell command holds the install long enough for the version query to be
  // answered beside it.
  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "1000");
  Start();
  Send(kMsgInstallApp, Request().Text(kTagApkPath, apk).Text(kTagPackageName, "com.example.big"));
  Send(kMsgAndroidVersion);
  ASSERT_TRUE(gui_->WaitForCode(kMsgInstallApp, kReplyMs));
  const auto messages = gui_->Messages();
  ASSERT_GE(messages.size(), 2u);
  // The version query was sent second but is answered first. In one shared queue the install would
  // have to end before the query began.
  EXPECT_EQ(messages[0].code, kMsgAndroidVersion);
}

TEST_F(AdbManagerTest, InstallsUpdatesAndReportsFailureReasons) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.example.app", "7", "7.0");
  ASSERT_FALSE(apk.empty());
  Start();
  // A store task may carry no version, or another than the APK's: the answer has the phone's.
  auto install = [&](int kind, const char* version = "7.0") {
    // Builds the same task for each step; only the kind and the announced version differ. Below,
    // kind 2 is reported as an install and kind 3 as an update.
    return Request()
        .Text(kTagAppId, "42")
        .Text(kTagApkPath, apk)
        .Text(kTagPackageName, "com.example.app")
        .Text(kTagVersionName, version)
        .Text(kTagAppName, "App")
        .Text(kTagSize, "1000")
        .Text(kTagInstallKind, std::to_string(kind));
  };
  Send(kMsgInstallApp, install(2, ""));
  std::string reply = Reply(kMsgUiInstallSucceeded);
  EXPECT_EQ(Command(reply), 208);
  EXPECT_EQ(Field(reply, kTagAppId), "42");
  EXPECT_EQ(Field(reply, kTagPackageName), "com.example.app");
  EXPECT_EQ(Field(reply, kTagVersionName), "7.0");
  // A result goes out twice with one payload: under the code the GUI listens for and under the
  // request's own code.
  EXPECT_EQ(Reply(kMsgInstallApp), reply);
  EXPECT_NE(sim_.ReadPhoneFile(kSerial, "packages/com.example.app").find("versionName=7.0"), std::string::npos);

  // The task claims 8.0 while the APK holds 7.0 with code 7. The answer must give 7.0 and 7, which
  // shows that the version is read back from the phone and not copied from the request.
  Send(kMsgInstallApp, install(3, "8.0"));
  reply = Reply(kMsgUpdateSucceeded);
  EXPECT_EQ(Command(reply), 208);
  EXPECT_EQ(Field(reply, kTagVersionName), "7.0");
  EXPECT_EQ(Field(reply, kTagVersionCode), "7");
  // Still the one from the first install: an update is not announced as an install as well.
  EXPECT_EQ(CountOf(kMsgUiInstallSucceeded), 1u);

  // The simulated phone now refuses installs with this reason. The GUI gets a readable text in its
  // place, which is compared as wide characters after the conversion from UTF-8.
  sim_.WritePhoneFile(kSerial, "install_failure", "INSTALL_FAILED_OLDER_SDK");
  Send(kMsgInstallApp, install(2));
  reply = Reply(kMsgUiInstallFailed);
  EXPECT_EQ(Command(reply), 209);
  EXPECT_EQ(plat::Utf8ToWide(Field(reply, kTagReason)), L"系统版本过旧");

  Send(kMsgUninstallApp, Request().Text(kTagPackageName, "com.example.app").Text(kTagAppId, "42"));
  reply = Reply(kMsgUiUninstallSucceeded);
  EXPECT_EQ(Command(reply), 211);
  EXPECT_EQ(Field(reply, kTagPackageName), "com.example.app");
  // As with installs, the answer under the request's own code repeats the GUI's message. The
  // package file is looked for after it, when the uninstall has ended on the phone.
  EXPECT_EQ(Reply(kMsgUninstallApp), reply);
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "packages/com.example.app"));
}

TEST_F(AdbManagerTest, AgentRequestsAnswerAppsStorageTopAppsAndMedia) {
  for (int i = 0; i < 12; ++i) sim_.SetPackage(kSerial, "com.example.a" + std::to_string(i), "1", "1.0");
  sim_.WritePhoneFile(kSerial, "top_apps", "com.example.a1\n");
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Pictures/a.jpg", MakeJpeg({}));
  StartWithAgent();

  Send(kMsgAppList);
  // This answer under the request's own code ends the list. The data came before it in fragments
  // under another code, so they are all among the messages by now and can be collected without a
  // further wait.
  EXPECT_EQ(Reply(kMsgAppList), "");
  // 13 packages with the agent, 10 a fragment, then the empty end.
  std::vector<std::string> fragments;
  for (const auto& message : gui_->Messages()) {
    if (message.code == kMsgAppListFragment) fragments.push_back(message.payload);
  }
  ASSERT_EQ(fragments.size(), 3u);
  EXPECT_NE(fragments[0].find("\"data\""), std::string::npos);
  EXPECT_NE(fragments[1].find("\"data\""), std::string::npos);
  EXPECT_EQ(fragments[2], "");

  Send(kMsgStorage);
  std::string reply = Reply(kMsgStorage);
  EXPECT_EQ(Command(reply), 18);
  EXPECT_EQ(Field(reply, kTagResult), "0");
  EXPECT_NE(Field(reply, kTagStorageJson).find("result"), std::string::npos);

  Send(kMsgTopApps);
  EXPECT_NE(Field(Reply(kMsgTopApps), kTagResult).find("com.example.a1"), std::string::npos);

  // An agent-range code without a handler gets an empty answer under its own code.
  Send(kMsgTransferProgress);
  EXPECT_EQ(Reply(kMsgTransferProgress), "");

  Send(kMsgMediaList, Request().Value(kTagNumber, 1).Text(kTagEcho, "stamp"));
  reply = Reply(kMsgMediaList);
  EXPECT_EQ(Command(reply), 12);
  // The result is a ten-byte field here: the digit and nine zero bytes. The explicit length keeps
  // them, as a string made from the literal alone would end after the digit. Some answers, such as
  // the one for storage, carry the bare digit instead.
  EXPECT_EQ(Field(reply, kTagResult), std::string("0\0\0\0\0\0\0\0\0\0", 10));
  EXPECT_NE(Field(reply, kTagReplyText).find("/sdcard/Pictures/a.jpg"), std::string::npos);
  EXPECT_EQ(Number(reply, kTagNumber), 1u);
  EXPECT_EQ(Field(reply, kTagEcho), "stamp");
}

// The end of an app list tells a list that could not be read from a phone without apps: it is
// empty only when the whole list came.
TEST_F(AdbManagerTest, AnAppListThatCouldNotBeReadEndsFailed) {
  // Twelve packages and the agent make 13, more than the 10 of one fragment, so there is a second
  // fragment to lose.
  for (int i = 0; i < 12; ++i) sim_.SetPackage(kSerial, "com.example.a" + std::to_string(i), "1", "1.0");
  StartWithAgent();
  const struct {
    const char* fault;
    size_t fragments;  // that reached the GUI
    bool failed;
  } cases[] = {
      {"getapp cut 0\n", 0, true},  // the first fragment fails, and again when asked once more
      {"getapp cut 1\n", 1, true},
      {"", 3, false},  // 13 packages with the agent, 10 a fragment, then the empty end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    sim_.WritePhoneFile(kSerial, "media_fault", c.fault);
    const size_t before = CountOf(kMsgAppListFragment);
    const std::string end = Ask(kMsgAppList, Request());
    // The messages of earlier cases are still there, so only the difference counts. With "getapp
    // cut 1" the first fragment has already reached the GUI when the second fails, and it is not
    // taken back.
    EXPECT_EQ(CountOf(kMsgAppListFragment) - before, c.fragments);
    EXPECT_EQ(end.empty(), !c.failed);
    // A whole list ends with an empty payload, in which no field is found; a failed one ends with
    // the result -1.
    EXPECT_EQ(Field(end, kTagResult), c.failed ? "-1" : "");
  }
}

TEST_F(AdbManagerTest, DeletesAreAnsweredPerFile) {
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/a.mp3", "a");
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/b.mp3", "b");
  // The quotes in this name are escaped in the JSON command and must arrive on the phone, and come
  // back in the path list, without the backslashes.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/他说\"你好\".mp3", "c");
  // The simulated phone keeps this file whatever it is told, so the delete reaches the phone and
  // fails there.
  sim_.WritePhoneFile(kSerial, "delete_refused", "/sdcard/Music/b.mp3\n");
  StartWithAgent();
  const struct {
    const char* command;
    const char* deleted;  // tag 9
    std::uint32_t count;  // tag 10
    const char* result;   // tag 14
  } cases[] = {
      {R"({"cmd":"delfile","type":"audio","path":["/sdcard/Music/a.mp3"]})", "/sdcard/Music/a.mp3", 1, "0"},
      {R"({"cmd":"delfile","type":"audio","path":["/sdcard/Music/b.mp3"]})", "", 0, "-1"},
      {R"({"cmd":"delfile","type":"audio","path":["/sdcard/Music/他说\"你好\".mp3","/sdcard/Music/gone.mp3"]})",
       "/sdcard/Music/他说\"你好\".mp3", 1, "-1"},
      {R"({"cmd":"delfile","type":"audio","path":[]})", "", 0, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const size_t before = gui_->CountOf(kMsgDeleteFiles);
    // The command is sent as the plain JSON text, without tags around it; the answer is a tagged
    // message that carries the text back under kTagEcho.
    Send(kMsgDeleteFiles, c.command);
    ASSERT_TRUE(gui_->WaitForCount(kMsgDeleteFiles, before + 1, kReplyMs));
    const std::string reply = LastOf(kMsgDeleteFiles);
    EXPECT_EQ(Command(reply), 11);
    EXPECT_NE(Field(reply, kTagReplyText).find("\"deleted\""), std::string::npos);
    EXPECT_EQ(Field(reply, kTagPathList), c.deleted);
    EXPECT_EQ(Number(reply, kTagCount), c.count);
    EXPECT_EQ(Field(reply, kTagResult), c.result);
    // The answer names the command it answers.
    EXPECT_EQ(Field(reply, kTagEcho), c.command);
  }
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Music/a.mp3"));
  EXPECT_TRUE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Music/b.mp3"));
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Music/他说\"你好\".mp3"));

  // A delete the agent never answers counts as not done.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/d.mp3", "d");
  sim_.WritePhoneFile(kSerial, "media_fault", "delfile negative\n");
  Send(kMsgDeleteFiles, R"({"cmd":"delfile","type":"audio","path":["/sdcard/Music/d.mp3"]})");
  // The fifth answer: the four cases above gave one each.
  ASSERT_TRUE(gui_->WaitForCount(kMsgDeleteFiles, 5, kReplyMs));
  EXPECT_EQ(Field(LastOf(kMsgDeleteFiles), kTagResult), "-1");
  EXPECT_EQ(Number(LastOf(kMsgDeleteFiles), kTagCount), 0u);
}

TEST_F(AdbManagerTest, MediaListsArePagedUntilTheReportedTotal) {
  // Orientation 6 in a JPEG's EXIF data means that the picture has to be turned by 90 degrees to
  // stand upright, which is the value checked on each row below.
  const std::string photo = MakeJpeg({16, 16, "2021:06:07 08:09:10", 6});
  for (int i = 0; i < 600; ++i) {
    sim_.WritePhoneFile(kSerial, "fs/sdcard/DCIM/Camera/p" + std::to_string(i) + ".jpg", photo);
  }
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/s.mp3", MakeMp3({"歌", "A", "B", 1000}));
  StartWithAgent();
  // The set-up's traffic is dropped, so the requests counted in the log further down belong to
  // this one list.
  sim_.ClearLog();
  std::string reply = Ask(kMsgMediaList, Request().Value(kTagNumber, 0).Text(kTagEcho, "3"));
  EXPECT_EQ(Field(reply, kTagResult), std::string("0\0\0\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(Field(reply, kTagEcho), "3");
  // The GUI's own parser reads every row.
  MediaLists lists;
  lists.ThumbFolder = plat::Utf8ToWide(sim_.folder() / "thumbs/");
  const std::string text = Field(reply, kTagReplyText);
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 0, text, nullptr, nullptr), 600);
  // The row count alone would also be 600 if one photo came twice and another not at all. With ids
  // in a set, a repeat leaves fewer than 600.
  std::set<plat::INT64> ids;
  for (const auto& item : lists.Items[0]) {
    ids.insert(item.OrigId);
    EXPECT_EQ(item.Orientation, 90);
  }
  EXPECT_EQ(ids.size(), 600u);
  const std::string log = sim_.Log();
  size_t asks = 0;
  // Counts the quoted command name in the simulator's log. Each search starts one character after
  // the last match, so a match is not found twice.
  for (size_t at = log.find("\"getmedia\""); at != std::string::npos; at = log.find("\"getmedia\"", at + 1)) ++asks;
  // The 600 photos come as 500 and then 100.
  EXPECT_EQ(asks, 2u);  // 500 rows a page

  // A list of one page is the agent's own answer.
  reply = Ask(kMsgMediaList, Request().Value(kTagNumber, 2));
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, Field(reply, kTagReplyText), nullptr, nullptr), 1);

  // A failed page fails the list (after the one retry), answered with the type still there.
  sim_.WritePhoneFile(kSerial, "media_fault", "getmedia broken\n");
  reply = Ask(kMsgMediaList, Request().Value(kTagNumber, 0));
  // The minus sign and digit take two bytes, so eight zero bytes fill the ten.
  EXPECT_EQ(Field(reply, kTagResult), std::string("-1\0\0\0\0\0\0\0\0", 10));
  // A missing type would read as 0xFFFFFFFF, so this 0 shows that the failed answer still says
  // which list it was for.
  EXPECT_EQ(Number(reply, kTagNumber), 0u);
}

// A list whose pages stop before the total the phone claims is answered with what came, said
// to be cut short.
TEST_F(AdbManagerTest, MediaListsThatStopShortOfTheirTotalAreMarkedPartial) {
  // At 500 rows a page, 1001 pictures need pages of 500, 500 and 1, so the faults on the second
  // page leave a real remainder behind.
  for (int i = 0; i < 1001; ++i) sim_.WritePhoneFile(kSerial, "fs/sdcard/Pictures/p" + std::to_string(i) + ".jpg", "x");
  StartWithAgent();
  // The rows are those that came before paging had to stop. A repeated or an empty second page
  // adds nothing to the first 500. With the stuck end id the second page still brings its 500 new
  // rows, 1000 in all, but there is no id from which to ask for the last one.
  const struct {
    const char* fault;
    int rows;
  } cases[] = {
      {"ignores_begid", 500},  // the second page repeats the first
      {"empty_page", 500},
      {"stuck_end", 1000},  // the second page's end id stays where the first one ended
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    sim_.WritePhoneFile(kSerial, "media_fault", std::string("getmedia ") + c.fault + "\n");
    const std::string reply = Ask(kMsgMediaList, Request().Value(kTagNumber, 1));
    // A list cut short is still a success by its result; only the partial mark in the JSON tells
    // it from a whole one.
    EXPECT_EQ(Field(reply, kTagResult), std::string("0\0\0\0\0\0\0\0\0\0", 10));
    const std::string list = Field(reply, kTagReplyText);
    EXPECT_NE(list.find("\"partial\":1"), std::string::npos);
    MediaLists lists;
    EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 1, list, nullptr, nullptr), c.rows);
  }
  // Paged as the phone should, the list is whole.
  sim_.WritePhoneFile(kSerial, "media_fault", "");
  const std::string whole = Field(Ask(kMsgMediaList, Request().Value(kTagNumber, 1)), kTagReplyText);
  EXPECT_EQ(whole.find("\"partial\""), std::string::npos);
  MediaLists lists;
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 1, whole, nullptr, nullptr), 1001);
}

TEST_F(AdbManagerTest, ThumbnailRepliesEchoTheConnectionGeneration) {
  sim_.WritePhoneFile(kSerial, "fs/sdcard/DCIM/Camera/a.jpg", MakeJpeg({400, 300, "", 1}));
  StartWithAgent();
  const std::string ask =
      R"({"cmd":"getthumblst","type":"pic","id":[21],"orentation":[0],"path":["/sdcard/DCIM/Camera/a.jpg"]})";
  // An answer that came but cannot be read gives result 0 without a thumbnail list, while a
  // negative answer gives -1. The echo and the type come back in all three cases, so the GUI can
  // match even a failure to what it asked.
  const struct {
    const char* fault;
    const char* result;
    bool listed;
  } cases[] = {
      {"", "0", true},
      {"getthumblst broken\n", "0", false},
      {"getthumblst negative\n", "-1", false},
  };
  const std::string folder = std::string(getenv("QUIL_APPDATA")) + "/thumb/" + kSerial + "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Removes what an earlier case or run left in the folder, so the file's existence at the end
    // tells about this case alone.
    fs::remove(folder + "21.jpg");
    sim_.WritePhoneFile(kSerial, "media_fault", c.fault);
    const size_t before = gui_->CountOf(kMsgMediaThumbs);
    Send(kMsgMediaThumbs, Request().Value(kTagNumber, 0).Text(kTagJson, ask).Text(kTagEcho, "17"));
    ASSERT_TRUE(gui_->WaitForCount(kMsgMediaThumbs, before + 1, kReplyMs));
    const std::string reply = LastOf(kMsgMediaThumbs);
    EXPECT_EQ(Field(reply, kTagEcho), "17");
    EXPECT_EQ(Number(reply, kTagNumber), 0u);
    // c_str() ends the field at its first zero byte, so a padded result compares equal to the
    // plain text of the table.
    EXPECT_EQ(Field(reply, kTagResult).c_str(), std::string(c.result));
    bool listed = false;
    Field(reply, kTagThumbList, &listed);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(fs::exists(folder + "21.jpg"), c.listed);
  }
}

TEST_F(AdbManagerTest, TransfersCutOffLeaveNoFileAndCountNothing) {
  const fs::path song = sim_.folder() / "big.mp3";
  std::ofstream(song, std::ios::binary) << MakeMp3({"t", "a", "b", 300000});
  const fs::path big = sim_.folder() / "big.bin";
  // 2.5 MiB is more than one piece, so the transfer is cut while most of the file is still to
  // come.
  std::ofstream(big, std::ios::binary) << std::string((5 << 20) / 2, 'x');
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/s.mp3", MakeMp3({"s", "", "", 5000}));
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  StartWithAgent();
  // The agent goes away in the middle of its answer to the first piece: the phone has kept
  // that piece, but no file of it.
  sim_.WritePhoneFile(kSerial, "media_fault", "pushfile cut\n");
  std::string reply =
      Ask(kMsgImportFiles, Request().Value(kTagNumber, 6).Text(kTagPathList, big.string() + ";" + song.string()));
  // Neither file counts: the first lost its connection after one piece, and the second did not
  // arrive either. The checks below make sure that no part of them stays in the phone's folder.
  EXPECT_EQ(Number(reply, kTagCount), 0u);
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Download/big.bin"));
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Download/big.mp3"));

  sim_.WritePhoneFile(kSerial, "media_fault", "pullfile cut\n");
  reply = Ask(kMsgExportFiles, Request().Value(kTagNumber, 6).Text(kTagLocalPath, out.string() + "/").Text(
                                   kTagPathList, "/sdcard/Music/s.mp3"));
  EXPECT_EQ(Number(reply, kTagCount), 0u);
  // The cut pull had begun a file on the PC side; an empty folder shows that the part was removed
  // and not left looking like an export.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(AdbManagerTest, ThumbnailsLandAsJpegsInThePhonesOwnFolderInIdOrder) {
  // Written and asked for with 17 before 5, so the ascending order in the answer cannot simply be
  // the order of the request.
  for (const int id : {17, 5}) {
    plat::Image picture(300, 200);
    std::vector<plat::BYTE> jpeg;
    ASSERT_TRUE(picture.Encode(plat::ImageFormat::Jpeg, &jpeg));
    sim_.WritePhoneFile(kSerial, "thumbs/" + std::to_string(id) + ".jpg", std::string(jpeg.begin(), jpeg.end()));
  }
  sim_.WritePhoneFile(kSerial, "thumbs/9.jpg", "not an image");
  // A camera-sized picture is far more than a thumbnail needs: refused before it is decoded.
  std::vector<plat::BYTE> big;
  ASSERT_TRUE(plat::Image(4000, 3000).Encode(plat::ImageFormat::Png, &big));
  sim_.WritePhoneFile(kSerial, "thumbs/3.jpg", std::string(big.begin(), big.end()));
  StartWithAgent();
  const std::string ask = R"({"cmd":"getthumblst","type":"5","id":[17,5,9,3],"path":[],"orentation":[]})";
  Send(kMsgMediaThumbs, Request().Value(kTagNumber, 5).Text(kTagJson, ask));
  const std::string reply = Reply(kMsgMediaThumbs);
  EXPECT_EQ(Command(reply), 16);
  EXPECT_EQ(Field(reply, kTagResult), std::string("0\0\0\0\0\0\0\0\0\0", 10));
  const std::string list = Field(reply, kTagThumbList);
  // The thumbnail list is itself a tagged message inside a field. Its tags are the picture ids and
  // its values the paths of the saved files, so looking up tag 9 asks whether picture 9 was saved.
  CTaggedMsgParser parser(true, static_cast<std::uint32_t>(list.size()), list.data());
  parser.Parse();
  std::uint32_t length = 0;
  EXPECT_EQ(parser.GetField(9, &length), nullptr);  // did not decode: not listed
  EXPECT_EQ(parser.GetField(3, &length), nullptr);
  // Ascending ids: 5 comes first in the nested message.
  ASSERT_GE(list.size(), 8u);
  // The nested message starts with its first tag, four bytes with the highest first, so reading
  // them gives the first id without the parser, whose lookups do not show the order.
  EXPECT_EQ(ReadUInt32BE(reinterpret_cast<const unsigned char*>(list.data())), 5u);
  const std::string folder = std::string(getenv("QUIL_APPDATA")) + "/thumb/" + kSerial + "/";
  for (const int id : {5, 17}) {
    const unsigned char* path = parser.GetField(static_cast<std::uint32_t>(id), &length);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(path), length), folder + std::to_string(id) + ".jpg");
    plat::Image thumb;
    ASSERT_TRUE(thumb.LoadFromFile(plat::Utf8ToWide(folder + std::to_string(id) + ".jpg")));
    // The source is 300 by 200. The saved thumbnail is a square of 150, so it was made anew on the
    // PC and is not the phone's file copied over.
    EXPECT_EQ(thumb.GetWidth(), 150u);
    EXPECT_EQ(thumb.GetHeight(), 150u);
  }
  EXPECT_FALSE(fs::exists(folder + "3.jpg"));
}

TEST_F(AdbManagerTest, ExportWithProgressCancelledInTheMiddleLeavesNoFiles) {
  // Three files of 4000 bytes in pieces of 1000 make twelve pieces, enough steps to cancel between
  // two of them.
  const std::string piece(4000, 'p');
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) sim_.WritePhoneFile(kSerial, std::string("fs/sdcard/") + name, piece);
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  StartWithAgent();
  auto request = [&] {
    // The doubled and the trailing separator make empty entries. The whole export further down
    // counts exactly three files, so they are neither fetched nor counted.
    return Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(
        kTagPathList, "/sdcard/a.jpg;;/sdcard/b.jpg;/sdcard/c.jpg;");
  };
  sim_.WritePhoneFile(kSerial, "agent_fault", "slow 150");
  Send(kMsgExportFiles, request());
  // Cancel once the first file is complete.
  ASSERT_TRUE(gui_->WaitFor(
      [](const auto& messages) {
        for (const auto& m : messages) {
          // One file of three is 33.3 percent and one more piece makes 41.7, so 40 is first passed
          // within the second file. The payload is text with padding after it, where atof stops.
          if (m.code == kMsgTransferProgress && std::atof(m.payload.c_str()) >= 40.0) return true;
        }
        return false;
      },
      kReplyMs));
  Send(kMsgCancelTransfer);
  std::string reply = Reply(kMsgExportFiles);
  EXPECT_EQ(Command(reply), 6);
  // The count tells how many files were complete when the cancel took hold, one or two depending
  // on timing. They are removed all the same, as the empty folder below shows.
  EXPECT_GE(Number(reply, kTagCount), 1u);
  EXPECT_LE(Number(reply, kTagCount), 2u);
  EXPECT_TRUE(fs::is_empty(out));

  // The next export is whole, with progress rising to 100.
  sim_.WritePhoneFile(kSerial, "agent_fault", "");
  // Marks where the second export's messages begin; the first one's progress and answer stay in
  // the list.
  const size_t before = gui_->Messages().size();
  Send(kMsgExportFiles, request());
  ASSERT_TRUE(gui_->WaitFor([&](const auto& messages) { return CountOfAfter(messages, before) == 1; }, kReplyMs));
  reply = LastOf(kMsgExportFiles);
  EXPECT_EQ(Number(reply, kTagCount), 3u);
  EXPECT_EQ(Field(reply, kTagLocalPath), out.string() + "/a.jpg");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_EQ(fs::file_size(out / name), piece.size());
  double last = 0;
  const auto messages = gui_->Messages();
  for (size_t i = before; i < messages.size(); ++i) {
    const auto& m = messages[i];
    if (m.code != kMsgTransferProgress) continue;
    // Progress is sent in a fixed block of 128 bytes, whatever the length of the number in it.
    EXPECT_EQ(m.payload.size(), 128u);
    // Progress may stand still but not go back, and it has to end at 100. Starting from 0, each
    // value is compared with the one before it.
    EXPECT_GE(std::atof(m.payload.c_str()), last);
    last = std::atof(m.payload.c_str());
  }
  EXPECT_NEAR(last, 100.0, 0.001);
}

TEST_F(AdbManagerTest, ImportSendsEachFileInPiecesAndCountsWhatArrived) {
  const fs::path a = sim_.folder() / "a.bin";
  std::ofstream(a, std::ios::binary) << std::string((5 << 20) / 2, 'a');  // 2.5 MiB: three pieces
  const fs::path b = sim_.folder() / "b.txt";
  std::ofstream(b) << "bee";
  // An empty file is counted only as it reaches the phone: as one empty piece.
  const fs::path empty = sim_.folder() / "empty.txt";
  std::ofstream{empty};
  StartWithAgent();
  // Four paths are given and one does not exist. It is passed over without ending the request: the
  // count is 3 and the files listed after it still arrive.
  Send(kMsgImportFiles, Request().Value(kTagNumber, 6).Text(kTagPathList, a.string() + ";/missing/file;" + b.string() +
                                                                              ";" + empty.string()));
  const std::string reply = Reply(kMsgImportFiles);
  EXPECT_EQ(Command(reply), 11);
  EXPECT_EQ(Number(reply, kTagCount), 3u);
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "fs/sdcard/Download/a.bin").size(), static_cast<size_t>((5 << 20) / 2));
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "fs/sdcard/Download/b.txt"), "bee");
  EXPECT_TRUE(sim_.PhoneFileExists(kSerial, "fs/sdcard/Download/empty.txt"));
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "fs/sdcard/Download/empty.txt"), "");
}

// A file of four pieces, the last one short, whose bytes tell their offset (a piece written
// twice, left out or out of order shows), goes each way whole.
TEST_F(AdbManagerTest, ExportAndImportOfSeveralPiecesArriveByteForByte) {
  std::string content((7 << 20) / 2 + 12345, '\0');
  // The first term alone repeats every 256 bytes, so pieces that start at round offsets would look
  // alike. The quotient shifts the pattern by one every 4093 bytes: byte 0 is 0 while byte 4096 is
  // 1. The whole is 3,682,361 bytes.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Movies/clip.mp4", content);
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  const fs::path pc = sim_.folder() / "pc.bin";
  std::ofstream(pc, std::ios::binary) << content;
  StartWithAgent();

  const std::string exported = Ask(kMsgExportFiles, Request().Value(kTagNumber, 7).Text(kTagLocalPath, out.string() + "/").Text(
                                                        kTagPathList, "/sdcard/Movies/clip.mp4"));
  EXPECT_EQ(Number(exported, kTagCount), 1u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents, several megabytes,
  // when they differ.
  EXPECT_TRUE(FolderContent(out) == (std::map<std::string, std::string>{{"clip.mp4", content}}));

  const std::string imported = Ask(kMsgImportFiles, Request().Value(kTagNumber, 7).Text(kTagPathList, pc.string()));
  EXPECT_EQ(Number(imported, kTagCount), 1u);
  EXPECT_TRUE(sim_.ReadPhoneFile(kSerial, "fs/sdcard/Download/pc.bin") == content);
}

TEST_F(AdbManagerTest, FailedAgentExchangeIsRetriedOnceAndAnsweredOnce) {
  // A thumbnail reply above the agent frame's limit fails the exchange and the connection.
  sim_.WritePhoneFile(kSerial, "thumbs/1.jpg", std::string(11 << 20, 'x'));
  StartWithAgent();
  // The set-up is cleared from the log before the asks are counted.
  sim_.ClearLog();
  const std::string ask = R"({"cmd":"getthumblst","type":"5","id":[1],"path":[],"orentation":[]})";
  Send(kMsgMediaThumbs, Request().Value(kTagNumber, 5).Text(kTagJson, ask));
  const std::string reply = Reply(kMsgMediaThumbs);
  EXPECT_EQ(Field(reply, kTagResult), std::string("-1\0\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(Number(reply, kTagNumber), 5u);
  // One answer, after two asks.
  Send(kMsgStorage);
  // Waiting for another request's answer shows that the agent can be reached again after the
  // failed connection, and gives a second thumbnail answer time to appear before the count below.
  Reply(kMsgStorage);
  EXPECT_EQ(CountOf(kMsgMediaThumbs), 1u);
  const std::string log = sim_.Log();
  size_t asks = 0;
  for (size_t at = log.find("getthumblst"); at != std::string::npos; at = log.find("getthumblst", at + 1)) ++asks;
  // The first ask and its one retry. Both fail in the same way, as the oversized file is still
  // there, and only the second failure is reported.
  EXPECT_EQ(asks, 2u);
}

// Agent workers sleep until a request is queued or the link comes up: with an idle wait of ten
// minutes every request is still answered, and a worker keeps its connection while it is used,
// so a run of requests does not connect anew for each. Unused, the connection is given up.
TEST_F(AdbManagerTest, AgentWorkersWakeForEachRequestAndKeepTheirConnectionOnlyWhileUsed) {
  // Counts the connections made through adb's port forwarding, as the simulator logs them since
  // the log was last cleared.
  const auto connects = [this] {
    const std::string log = sim_.Log();
    size_t count = 0;
    for (size_t at = log.find("forward-connect"); at != std::string::npos; at = log.find("forward-connect", at + 1)) {
      ++count;
    }
    return count;
  };
  const auto no_connection = [this] { return AgentConnections() == 0; };
  // Unused, a connection is given up; what making one costs the phone.
  StartWithAgent();
  ASSERT_TRUE(WaitUntil(no_connection, kReplyMs));
  sim_.ClearLog();
  EXPECT_EQ(Command(Ask(kMsgStorage, Request())), 18);
  // Making one connection may leave more than one line in the log, so the cost is measured here
  // and used as the unit below, not taken to be 1.
  const size_t one_connection = connects();
  EXPECT_GT(one_connection, 0u);
  EXPECT_TRUE(WaitUntil(no_connection, kReplyMs));

  manager_.reset();
  // Ten minutes of idle wait is far beyond the 30 s a test waits for an answer, so an answer in
  // time proves that the worker was woken and did not merely come round to look.
  Start([](AdbManagerOptions* options) { options->agent_poll_ms = 600000; });
  Send(kMsgStorage);  // before the link is up
  manager_->onResume(plat::Utf8ToWide(kSerial));
  EXPECT_EQ(Command(Reply(kMsgStorage)), 18);
  sim_.ClearLog();
  // A connection for each request would cost nine times the unit measured above, while three
  // workers that keep theirs cost three times at most.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Command(Ask(kMsgStorage, Request())), 18);
  // At most one connection for each of the three workers.
  EXPECT_LE(connects(), 3 * one_connection);
}

// An agent request never goes unanswered: asked for before the agent link is up it waits and is
// answered once the link is; when the link's set-up fails (no room on the phone for the agent)
// it is answered as failed, with its type and echo, and so it is when the set-up hangs past the
// request's waiting limit.
TEST_F(AdbManagerTest, AgentRequestsWaitForTheLinkAndAreAnsweredEvenWhenItNeverComes) {
  sim_.WritePhoneFile(kSerial, "fs/sdcard/Music/s.mp3", MakeMp3({"歌", "A", "B", 1000}));
  // The limits separate the causes. Ten minutes is more than the test waits, so the first and last
  // answers come from the link failing or coming up. In the hanging case the set-up does not end,
  // so the answer has to come from the 3 s limit.
  const struct {
    const char* name;
    const char* file;
    const char* content;
    plat::DWORD wait_ms;  // the request's waiting limit
    const char* result;
  } cases[] = {
      {"no room for the agent", "storage", "internal_free=10\nexternal_free=10\n", 600000, "-1"},
      {"the set-up hangs", "shell_delay_ms", "hang", 3000, "-1"},
      {"the link comes", "storage", "", 600000, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.WritePhoneFile(kSerial, c.file, c.content);
    // The phone's state is written before the new manager starts, so its set-up meets that state
    // from its first command.
    manager_.reset();
    Start([&](AdbManagerOptions* options) { options->agent_wait_ms = c.wait_ms; });
    const size_t before = gui_->CountOf(kMsgMediaList);
    // Sent before onResume, while there is no link, so the request has to wait in the queue in
    // each case.
    Send(kMsgMediaList, Request().Value(kTagNumber, 2).Text(kTagEcho, "7"));
    manager_->onResume(plat::Utf8ToWide(kSerial));
    ASSERT_TRUE(gui_->WaitForCount(kMsgMediaList, before + 1, kReplyMs));
    const std::string reply = LastOf(kMsgMediaList);
    EXPECT_EQ(Field(reply, kTagResult).c_str(), std::string(c.result));
    EXPECT_EQ(Number(reply, kTagNumber), 2u);
    EXPECT_EQ(Field(reply, kTagEcho), "7");
    // Only the case where the link comes has a list to read; its one row is the song written at
    // the top.
    if (std::string(c.result) == "0") {
      MediaLists lists;
      EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, Field(reply, kTagReplyText), nullptr, nullptr),
                1);
    }
    // Takes the state back before the next case. The last one, for instance, needs a phone with
    // its normal storage and shell.
    sim_.WritePhoneFile(kSerial, c.file, "");
  }
}

TEST_F(AdbManagerTest, UnplugWhileRequestsWaitDropsThemWithoutAnswers) {
  Start();  // the agent is not set up: agent requests wait
  Send(kMsgStorage);
  Send(kMsgAppList);
  CDeviceManager::GetInstance()->DeleteDevice(PhoneInfo());
  // Sent after the phone was taken away, so a request that arrives for an absent phone is covered
  // as well as those already waiting.
  Send(kMsgAndroidVersion);
  for (int i = 0; i < 200 && !QueuesEmpty(); ++i) plat::Sleep(20);
  EXPECT_TRUE(QueuesEmpty());
  // An empty queue does not yet say that nothing was sent; the pause lets an answer on its way
  // arrive before the check.
  plat::Sleep(300);
  EXPECT_TRUE(gui_->Messages().empty());
}

TEST_F(AdbManagerTest, StopDuringAHangingInstallEndsAtOnce) {
  const std::string apk = BuildTestApk(sim_.folder(), "app.apk", "com.example.app", "1", "1.0");
  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "hang");
  Start();
  Send(kMsgInstallApp, Request().Text(kTagApkPath, apk).Text(kTagPackageName, "com.example.app"));
  // Gives the install time to reach the hanging shell command. Stopping earlier would only show
  // that an idle manager stops.
  plat::Sleep(1500);
  const auto begin = std::chrono::steady_clock::now();
  manager_->StopAllThread();
  // The hanging command does not return by itself, so ending within 10 s means that the stop broke
  // off the wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // The adb stop event is given back: a later executor can run adb again.
  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "0");
  std::wstring version;
  CAdbExecutor executor(plat::Utf8ToWide(kSerial));
  // Stopping must not leave adb disabled for the rest of the process: a new executor, made without
  // the manager, gets its version answer.
  EXPECT_GE(executor.GetAndroidVersion(&version), 0);
}

TEST_F(AdbManagerTest, BadAgentAnswersFailWithoutFilesOutsideTheirFolder) {
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  StartWithAgent();
  // A phone name that is "..", or that a backslash makes a path on the PC side.
  Send(kMsgExportFiles, Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(
                            kTagPathList, "/sdcard/x/..;/sdcard/a\\..\\b"));
  EXPECT_EQ(Number(Reply(kMsgExportFiles), kTagCount), 0u);
  // Neither name was turned into a path: nothing was written into the folder, and the count above
  // is 0.
  EXPECT_TRUE(fs::is_empty(out));

  // More than four thumbnails: nothing saved, no list, still a success.
  const std::string ask = R"({"cmd":"getthumblst","type":"5","id":[1,2,3,4,5],"path":[],"orentation":[]})";
  // Sent without kTagNumber on purpose, to see what the answer does with a type it was not given.
  Send(kMsgMediaThumbs, Request().Text(kTagJson, ask));
  const std::string reply = Reply(kMsgMediaThumbs);
  // Starts as true so that the lookup itself has to turn it false; a lookup that left it alone
  // would fail the check. The flags typed here and has_path in the next test work the same way.
  bool listed = true;
  Field(reply, kTagThumbList, &listed);
  EXPECT_FALSE(listed);
  bool typed = true;
  Field(reply, kTagNumber, &typed);
  EXPECT_FALSE(typed);
}

TEST_F(AdbManagerTest, ScreenPictureRequestAnswersPathAndSize) {
  // A size with unequal sides, 8 by 6, shows width and height swapped in the answer if they ever
  // are.
  plat::Image screen(8, 6);
  std::vector<plat::BYTE> png;
  ASSERT_TRUE(screen.Encode(plat::ImageFormat::Png, &png));
  sim_.WritePhoneFile(kSerial, "screen.png", std::string(png.begin(), png.end()));
  Start();
  Send(kMsgScreenshot, Request().Text(kTagCaptureWord, "save"));
  std::string reply = Reply(kMsgScreenshot);
  EXPECT_EQ(Command(reply), 24);
  EXPECT_EQ(Field(reply, kTagResult), "0");
  EXPECT_TRUE(fs::exists(Field(reply, kTagCapturePath)));
  EXPECT_EQ(Number(reply, kTagCaptureWidth), 8u);
  EXPECT_EQ(Number(reply, kTagCaptureHeight), 6u);
  EXPECT_EQ(Field(reply, kTagCaptureWord), "save");

  // From here on the framebuffer answers with a fault. The failure must come back as -1 and
  // without a path, so the GUI does not open a picture that was not taken.
  sim_.WritePhoneFile(kSerial, "framebuffer", "fault=huge\n");
  const size_t before = gui_->Messages().size();
  Send(kMsgScreenshot, Request().Text(kTagCaptureWord, "save"));
  // One screenshot answer is already there, so the wait is for the list to grow and the newest
  // message is read.
  ASSERT_TRUE(gui_->WaitFor([&](const auto& messages) { return messages.size() > before; }, kReplyMs));
  reply = gui_->Messages().back().payload;
  EXPECT_EQ(Field(reply, kTagResult), "-1");
  bool has_path = true;
  Field(reply, kTagCapturePath, &has_path);
  EXPECT_FALSE(has_path);
}

TEST_F(AdbManagerTest, StoreAppIsInstalledWhenMissingOrOlder) {
  const std::string apk = BuildTestApk(sim_.folder(), "store.apk", "com.wendal.appcenter", "702876", "7.2.8");
  ASSERT_FALSE(apk.empty());
  Start();
  auto request = [&] {
    return Request()
        .Text(kTagInstallFlag, "0")
        .Text(kTagApkPath, apk)
        .Text(kTagPackageName, "com.wendal.appcenter")
        .Text(kTagStoreVersionCode, "702876")
        .Text(kTagAppName, "AppCenter");
  };
  // Counts the install commands since the test began. The log is not cleared between the steps, so
  // the expected numbers add up: 1 when missing, still 1 when current, 2 when older.
  auto installs = [&] {
    const std::string log = sim_.Log();
    size_t count = 0;
    for (size_t at = log.find("pm 'install'"); at != std::string::npos; at = log.find("pm 'install'", at + 1)) ++count;
    return count;
  };
  // Missing, then current, then older.
  Send(kMsgInstallStoreApp, request());
  // This request is watched on the phone and in the log, not through a message: up to 400 looks 50
  // ms apart, 20 s in all.
  for (int i = 0; i < 400 && !sim_.PhoneFileExists(kSerial, "packages/com.wendal.appcenter"); ++i) plat::Sleep(50);
  EXPECT_EQ(installs(), 1u);
  // Current: asked about, not installed again (the queue is done with it once the
  // version was read).
  Send(kMsgInstallStoreApp, request());
  for (int i = 0; i < 400 && sim_.Log().find("dumpsys") == std::string::npos; ++i) plat::Sleep(50);
  // An install that should not happen would follow the version query; the second gives it time to
  // show in the log.
  plat::Sleep(1000);
  EXPECT_EQ(installs(), 1u);
  // 700000 is below the offered 702876, so this copy counts as older and is replaced.
  sim_.SetPackage(kSerial, "com.wendal.appcenter", "700000", "7.0.0");
  Send(kMsgInstallStoreApp, request());
  for (int i = 0; i < 400 && installs() < 2; ++i) plat::Sleep(50);
  EXPECT_EQ(installs(), 2u);
}

// Without a version code the store app's version names compare as numbers, field by field.
TEST_F(AdbManagerTest, StoreAppVersionNamesWithoutACodeCompareAsNumbers) {
  // The APK's own version, 9.9.9, is not among the versions of the table, so finding it on the
  // phone proves that this file was installed, whatever version the request offered.
  const std::string apk = BuildTestApk(sim_.folder(), "store.apk", "com.wendal.appcenter", "9", "9.9.9");
  const std::string marker = BuildTestApk(sim_.folder(), "marker.apk", "com.quil.marker", "1", "1.0");
  ASSERT_FALSE(apk.empty());
  ASSERT_FALSE(marker.empty());
  Start();
  // Compared as text, 2.1.5 would be above 2.1.40 and 1.9 above 1.10; as numbers 5 is below 40 and
  // 9 below 10. A letter after the number does not lift 1.9a above 1.10, and a missing last field
  // counts as 0, so 2.1 and 2.1.0 are equal and nothing is installed.
  const struct {
    const char* installed;
    const char* offered;
    bool updated;
  } cases[] = {
      {"2.1.5", "2.1.40", true},
      {"2.1.40", "2.1.5", false},
      {"1.9", "1.10", true},
      {"1.10", "1.9a", false},
      {"2.1", "2.1.0", false},
  };
  const fs::path marker_file = fs::path(sim_.state()) / "phones" / kSerial / "packages" / "com.quil.marker";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " installed, " + c.offered + " offered");
    sim_.SetPackage(kSerial, "com.wendal.appcenter", "1", c.installed);
    // The marker of the case before has to go, or its file would end the wait below at once. The
    // log is cleared for the same reason: an old version query would look like this case's.
    fs::remove(marker_file);
    sim_.ClearLog();
    Send(kMsgInstallStoreApp, Request()
                                  .Text(kTagApkPath, apk)
                                  .Text(kTagPackageName, "com.wendal.appcenter")
                                  .Text(kTagVersionName, c.offered));
    // The install thread serves one request at a time: a marker queued once the store app's
    // version is being read is installed after that request is done.
    for (int i = 0; i < 600 && sim_.Log().find("dumpsys") == std::string::npos; ++i) plat::Sleep(50);
    Send(kMsgInstallStoreApp, Request().Text(kTagApkPath, marker).Text(kTagPackageName, "com.quil.marker"));
    for (int i = 0; i < 600 && !fs::exists(marker_file); ++i) plat::Sleep(50);
    ASSERT_TRUE(fs::exists(marker_file));
    const std::string package = sim_.ReadPhoneFile(kSerial, "packages/com.wendal.appcenter");
    EXPECT_EQ(package.find("versionName=9.9.9") != std::string::npos, c.updated) << package;
  }
}

TEST_F(AdbManagerTest, ScreenPictureForTheHomePageComesWithTheModelsPicture) {
  storesim::StoreSimProcess store;
  ASSERT_TRUE(store.Running());
  const fs::path program = sim_.folder() / "program";
  fs::create_directories(program);
  // Set before the manager starts, so that the store address is read from the endpoints.ini
  // written here and the request for the model's picture goes to the local store simulator.
  setenv("QUIL_PROGRAM_DIR", program.c_str(), 1);
  std::ofstream(program / "endpoints.ini") << "[Endpoints]\nStoreWeb=" << store.HttpBase() << "\n";
  plat::Image screen(8, 6);
  std::vector<plat::BYTE> png;
  ASSERT_TRUE(screen.Encode(plat::ImageFormat::Png, &png));
  sim_.WritePhoneFile(kSerial, "screen.png", std::string(png.begin(), png.end()));
  Start();
  Send(kMsgDeviceProps);
  // Waited for because the home page's picture depends on the phone's model, which the property
  // request reads; the answer below names that model.
  Reply(kMsgDeviceProps);
  Send(kMsgScreenshot, Request().Text(kTagCaptureWord, "home"));
  const std::string reply = Reply(kMsgScreenshot);
  EXPECT_EQ(Field(reply, kTagResult), "0");
  EXPECT_EQ(Field(reply, kTagCaptureWord), "home");
  EXPECT_EQ(Field(reply, kTagModel), "Pixel 7");
  EXPECT_EQ(Number(reply, kTagFrameWidth), 100u);
  EXPECT_EQ(Number(reply, kTagFrameHeight), 180u);
  EXPECT_EQ(Number(reply, kTagFrameTop), 30u);
  plat::Image frame;
  EXPECT_TRUE(frame.LoadFromFile(plat::Utf8ToWide(Field(reply, kTagFramePath))));
}

TEST_F(AdbManagerTest, RestoringTheAdbServerEndsNoOtherProgram) {
  Start();
  Send(kMsgRestoreAdb, Request().Text(kTagAdbStatusArg, kSerial));
  EXPECT_EQ(Reply(kMsgRestoreAdb), "");
  // No phone: the status query fails; the server on the port is not adb and stays.
  sim_.RemovePhone(kSerial);
  // An answer under this code is already there, so the second one is recognised by the list
  // growing.
  const size_t before = gui_->Messages().size();
  Send(kMsgRestoreAdb, Request().Text(kTagAdbStatusArg, kSerial));
  ASSERT_TRUE(gui_->WaitFor([&](const auto& messages) { return messages.size() > before; }, kReplyMs));
  EXPECT_EQ(gui_->Messages().back().code, kMsgRestoreAdb);
  sim_.AddPhone(kSerial);
  sim_.WritePhoneFile(kSerial, "props", "ro.build.version.release=13\n");
  std::wstring version;
  CAdbExecutor executor(plat::Utf8ToWide(kSerial));
  // The adb server is still running and answers for the phone once it is back, which it could not
  // do if the restore had ended the process on its port.
  EXPECT_EQ(executor.GetAndroidVersion(&version), plat::S_OK);
}

TEST_F(AdbManagerTest, PreviewExportSendsNoProgressAndEchoesItsGroup) {
  const std::string photo = OffsetBytes(3000);
  sim_.WritePhoneFile(kSerial, "fs/sdcard/DCIM/p.jpg", photo);
  // 3000 bytes in pieces of 1000 make three pieces, each a point where an ordinary export would
  // report progress; the check at the end expects none.
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  const fs::path out = sim_.folder() / "preview";
  fs::create_directories(out);
  StartWithAgent();
  // The type is sent as the text "5" here, not as the four-byte number that the other exports use.
  Send(kMsgExportPictures, Request().Text(kTagNumber, "5").Text(kTagLocalPath, out.string() + "/").Text(
                               kTagPathList, "/sdcard/DCIM/p.jpg").Text(kTagGroup, "group-7"));
  const std::string reply = Reply(kMsgExportPictures);
  EXPECT_EQ(Command(reply), 6);
  EXPECT_EQ(Number(reply, kTagCount), 1u);
  EXPECT_EQ(Field(reply, kTagGroup), "group-7");
  EXPECT_EQ(FolderContent(out), (std::map<std::string, std::string>{{"p.jpg", photo}}));
  EXPECT_EQ(CountOf(kMsgTransferProgress), 0u);
}

TEST_F(AdbManagerTest, ExportsNeverReplaceOrDeleteThePersonsFiles) {
  const fs::path out = sim_.folder() / "person";
  // Each case gives the folder before and after, and the whole folder is compared. A taken name
  // gets the next free number: with the person's IMG_1.jpg there, the two phone files become IMG_1
  // (1).jpg and IMG_1 (2).jpg. A later missing file does not undo an earlier one that arrived, so
  // the last case keeps x.jpg and counts 1.
  const struct {
    const char* name;
    std::map<std::string, std::string> before;      // the person's files
    std::map<std::string, std::string> phone;       // phone path -> content
    const char* paths;
    std::uint32_t count;
    const char* first;  // the file the reply names
    std::map<std::string, std::string> after;
  } cases[] = {
      {"two phone files of one name beside the person's",
       {{"IMG_1.jpg", "mine"}},
       {{"/sdcard/DCIM/Camera/IMG_1.jpg", OffsetBytes(3000, 'c')}, {"/sdcard/Pictures/IMG_1.jpg", OffsetBytes(2000, 'p')}},
       "/sdcard/DCIM/Camera/IMG_1.jpg;/sdcard/Pictures/IMG_1.jpg",
       2,
       "IMG_1 (1).jpg",
       {{"IMG_1.jpg", "mine"}, {"IMG_1 (1).jpg", OffsetBytes(3000, 'c')}, {"IMG_1 (2).jpg", OffsetBytes(2000, 'p')}}},
      {"a phone file that is missing", {{"y.jpg", "mine"}}, {}, "/sdcard/y.jpg", 0, "", {{"y.jpg", "mine"}}},
      {"a later failure of the same request",
       {},
       {{"/sdcard/A/x.jpg", OffsetBytes(3000, 'x')}},
       "/sdcard/A/x.jpg;/sdcard/B/x.jpg",
       1,
       "x.jpg",
       {{"x.jpg", OffsetBytes(3000, 'x')}}},
  };
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  StartWithAgent();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    for (const auto& [name, content] : c.before) std::ofstream(out / name, std::ios::binary) << content;
    for (const auto& [path, content] : c.phone) sim_.WritePhoneFile(kSerial, "fs" + path, content);
    const size_t before = gui_->CountOf(kMsgExportFiles);
    Send(kMsgExportFiles,
         Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(kTagPathList, c.paths));
    ASSERT_TRUE(gui_->WaitForCount(kMsgExportFiles, before + 1, kReplyMs));
    const std::string reply = LastOf(kMsgExportFiles);
    EXPECT_EQ(Number(reply, kTagCount), c.count);
    // The answer names the first file under the name it was really saved with, and nothing when no
    // file was made.
    EXPECT_EQ(Field(reply, kTagLocalPath), *c.first ? (out / c.first).string() : "");
    EXPECT_EQ(FolderContent(out), c.after);
    // Phone files are taken away again, so a path that a later case needs to be missing is not
    // there from an earlier one.
    for (const auto& [path, content] : c.phone) fs::remove(fs::path(sim_.state()) / "phones" / kSerial / ("fs" + path));
  }
}

TEST_F(AdbManagerTest, CancelAndUnplugTakeBackOnlyWhatTheExportMade) {
  const fs::path out = sim_.folder() / "person";
  // Twenty pieces with 100 ms for each make a transfer of about 2 s, long enough to interrupt
  // after its first progress message.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/y.jpg", std::string(20000, 'y'));
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  sim_.WritePhoneFile(kSerial, "agent_fault", "slow 100");
  StartWithAgent();
  // The unplug comes last: the phone does not come back.
  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "unplug" : "cancel");
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(out / "y.jpg") << "mine";
    const size_t progress = gui_->CountOf(kMsgTransferProgress);
    Send(kMsgExportFiles,
         Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(kTagPathList, "/sdcard/y.jpg"));
    // The first progress message shows that a part of the file is already on its way, so there is
    // something to take back.
    ASSERT_TRUE(gui_->WaitForCount(kMsgTransferProgress, progress + 1, kReplyMs));
    if (unplug) {
      CDeviceManager::GetInstance()->DeleteDevice(PhoneInfo());
      manager_->onPause();
      // No answer for a phone that left; what was written of its file goes.
      EXPECT_TRUE(WaitUntil([&] { return FolderContent(out).size() == 1; }, kReplyMs));
    } else {
      Send(kMsgCancelTransfer);
      // An export that is cancelled is answered, with nothing counted, while one whose phone left
      // is not; that is why the other branch watches the folder.
      EXPECT_EQ(Number(Reply(kMsgExportFiles), kTagCount), 0u);
    }
    // The person's file of the same name keeps its content in both cases, and no part of the
    // phone's file stays beside it.
    EXPECT_EQ(FolderContent(out), (std::map<std::string, std::string>{{"y.jpg", "mine"}}));
  }
}

TEST_F(AdbManagerTest, ALateAnswerIsNeverReadForTheNextFileOrRequest) {
  // The two files are filled from different seeds, so bytes of a.jpg written into b.jpg by a late
  // answer would show in the comparison.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/A/a.jpg", OffsetBytes(20000, 'A'));
  sim_.WritePhoneFile(kSerial, "fs/sdcard/B/b.jpg", OffsetBytes(3000, 'B'));
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  // The fourth answer of a connection (a.jpg from byte 3000) comes long after its wait.
  sim_.WritePhoneFile(kSerial, "agent_delay", "4 9000");
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  StartWithAgent([](AdbManagerOptions* options) {
    // A wait of 3 s is well under the 9 s by which the fourth answer is late, so the manager has
    // given up on that answer when it comes.
    options->agent_reply_ms = 3000;
    options->agent_data_ms = 3000;
  });
  Send(kMsgExportFiles, Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(
                            kTagPathList, "/sdcard/A/a.jpg;/sdcard/B/b.jpg"));
  const std::string reply = Reply(kMsgExportFiles);
  // Whatever made it is the phone's file byte for byte, and counted.
  const auto content = FolderContent(out);
  // At 1000 bytes an answer a.jpg needs twenty, and the fourth of each connection is late, so it
  // cannot be completed on a retry either.
  EXPECT_EQ(content.count("a.jpg"), 0u);
  if (content.count("b.jpg") != 0) {
    EXPECT_EQ(content.at("b.jpg"), OffsetBytes(3000, 'B'));
  }
  // Whether b.jpg still arrives is left open; what must hold is that the count agrees with the
  // files that are really there.
  EXPECT_EQ(Number(reply, kTagCount), content.size());
  // The next request is answered with its own answer.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/DCIM/m.jpg", MakeJpeg({}));
  Send(kMsgMediaList, Request().Value(kTagNumber, 0));
  const std::string list = Reply(kMsgMediaList);
  EXPECT_EQ(Field(list, kTagResult), std::string("0\0\0\0\0\0\0\0\0\0", 10));
  EXPECT_NE(Field(list, kTagReplyText).find("/sdcard/DCIM/m.jpg"), std::string::npos) << Field(list, kTagReplyText);
}

TEST_F(AdbManagerTest, TeardownEndsWithinSecondsWhateverThePhoneIsDoing) {
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  const auto export_request = Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(
      kTagPathList, "/sdcard/big.jpg");
  // Sixty pieces of 1000 bytes with 300 ms each take 18 s, more than twice the 8 s allowed for the
  // teardown below.
  sim_.WritePhoneFile(kSerial, "fs/sdcard/big.jpg", std::string(60000, 'b'));
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  const struct {
    const char* name;
    const char* fault;
    const char* delay;
    const char* flood;
    std::uint32_t code;
    std::uint32_t begun;  // the code that shows the request talks to the phone
  } cases[] = {
      // Each would hold teardown for 18 s or more.
      {"a slow export of 60 pieces", "slow 300", "", "", kMsgExportFiles, kMsgTransferProgress},
      {"an export whose next answer does not come", "", "2 60000", "", kMsgExportFiles, kMsgTransferProgress},
      {"a streaming app list", "slow 300", "", "200", kMsgAppList, kMsgAppListFragment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.WritePhoneFile(kSerial, "agent_fault", c.fault);
    sim_.WritePhoneFile(kSerial, "agent_delay", c.delay);
    sim_.WritePhoneFile(kSerial, "agent_flood", c.flood);
    // The wait for one answer is raised to 20 s, so a teardown that merely sat out that wait would
    // be too slow as well.
    StartWithAgent([](AdbManagerOptions* options) { options->agent_reply_ms = 20000; });
    const size_t before = gui_->CountOf(c.begun);
    if (c.code == kMsgExportFiles) {
      Send(c.code, export_request);
    } else {
      Send(c.code);
    }
    // Stopping is timed only once the request has begun to talk to the phone; one still in the
    // queue would prove little.
    ASSERT_TRUE(gui_->WaitForCount(c.begun, before + 1, kReplyMs));
    const auto begin = std::chrono::steady_clock::now();
    manager_->StopAllThread();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
    // A broken-off export leaves no part of its file, also when the manager itself is going away.
    EXPECT_TRUE(fs::is_empty(out));
    manager_.reset();
  }
}

TEST_F(AdbManagerTest, ACancelStopsOnlyTheTransfersAskedForBeforeIt) {
  const fs::path file = sim_.folder() / "big.bin";
  std::ofstream(file, std::ios::binary) << std::string(3 << 20, 'i');
  sim_.WritePhoneFile(kSerial, "fs/sdcard/p.jpg", "picture");
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  // The second answer of a connection (the import's second piece) takes 10 s.
  sim_.WritePhoneFile(kSerial, "agent_delay", "2 10000");
  StartWithAgent();
  Send(kMsgImportFiles, Request().Value(kTagNumber, 6).Text(kTagPathList, file.string()));
  // Progress comes once the first piece was answered, so the import is now held in the 10 s wait
  // for its second answer and is sure to be running when the cancel is sent.
  ASSERT_TRUE(gui_->WaitForCode(kMsgTransferProgress, kReplyMs));
  // A cancel, and at once an export, which another worker starts while the import still runs.
  Send(kMsgCancelTransfer);
  Send(kMsgExportFiles,
       Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(kTagPathList, "/sdcard/p.jpg"));
  // The import was asked for before the cancel and counts nothing. The export came after it and
  // must be whole, though the cancelled import had not ended yet.
  EXPECT_EQ(Number(Reply(kMsgImportFiles), kTagCount), 0u);
  EXPECT_EQ(Number(Reply(kMsgExportFiles), kTagCount), 1u);
  EXPECT_EQ(FolderContent(out), (std::map<std::string, std::string>{{"p.jpg", "picture"}}));
}

TEST_F(AdbManagerTest, AGuiThatStopsAnsweringCostsATransferOneTimeOutNotOnePerPiece) {
  sim_.WritePhoneFile(kSerial, "fs/sdcard/p.jpg", std::string(20000, 'p'));
  sim_.WritePhoneFile(kSerial, "agent_pull_piece", "1000");
  const fs::path out = sim_.folder() / "out";
  fs::create_directories(out);
  StartWithAgent();
  gui_->HoldAt(kMsgTransferProgress);
  Send(kMsgExportFiles,
       Request().Value(kTagNumber, 5).Text(kTagLocalPath, out.string() + "/").Text(kTagPathList, "/sdcard/p.jpg"));
  // Twenty progress sends of 3 s each would take a minute.
  EXPECT_TRUE(WaitUntil(
      [&] {
        // With an error code file_size does not throw while the file is missing but returns the
        // largest value, which is not 20000, so the wait goes on. The limit of 40 s lies below the
        // 60 s that twenty time-outs of 3 s would take.
        std::error_code error;
        return fs::file_size(out / "p.jpg", error) == 20000u;
      },
      40000));
  gui_->Release();
  // The result still reaches the GUI.
  EXPECT_EQ(Number(Reply(kMsgExportFiles), kTagCount), 1u);
  EXPECT_EQ(fs::file_size(out / "p.jpg"), 20000u);
}

TEST_F(AdbManagerTest, AnAppListFloodIsCutAndItsConnectionRenewed) {
  sim_.WritePhoneFile(kSerial, "agent_flood", "1500");
  StartWithAgent();
  Send(kMsgAppList);
  EXPECT_EQ(Reply(kMsgAppList), "");
  // The bounds show both sides of the limit: a long list is let through for at least 100
  // fragments, but the flood is cut before it can pass 1000.
  EXPECT_GE(CountOf(kMsgAppListFragment), 100u);
  EXPECT_LE(CountOf(kMsgAppListFragment), 1000u);
  // What the agent still sends of that list is never read as another answer.
  Send(kMsgStorage);
  const std::string storage = Reply(kMsgStorage);
  EXPECT_EQ(Field(storage, kTagResult), "0");
  // The storage answer is looked at for its own content, since a leftover fragment of the list
  // could also arrive as a well-formed answer.
  EXPECT_NE(Field(storage, kTagStorageJson).find("memo_total"), std::string::npos);
}
