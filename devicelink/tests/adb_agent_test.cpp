// The phone agent end to end: its set-up through Debian's adb and the simulated phone, its
// protocol and data commands against the simulated agent, on the agent's own ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_socket.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

namespace {

// Drives the phone agent's set-up and its protocol against a simulated phone. A test shapes the
// phone by writing files and packages into PhoneSim, lets CAdbExecutor install, update or start
// the agent, and then, for data commands, opens the forwarded port with AgentConnection and sends
// requests through CAdbSocket. Results are checked three ways: the returned code and text, the
// simulator's log of what reached the phone, and the files left on it. The boot value and the
// current port are process-wide, so the fixture sets both before each of its tests, and a
// connection can be opened only after a set-up or port search has found the port.
constexpr char kSerial[] = "SIM0001";
constexpr char kAgent[] = "com.daskapp.assistant";

std::vector<std::pair<plat::DWORD, std::string>> g_gui_received;

// Stands in for the GUI's window. The payload is copied at once because WM_COPYDATA memory is
// valid only while the message is handled, and its length comes from cbData because the bytes may
// hold zeros. Returning 1 tells the sender that the message was taken.
plat::LRESULT GuiStandInProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message == plat::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
    g_gui_received.emplace_back(static_cast<plat::DWORD>(data->dwData),
                                std::string(static_cast<const char*>(data->lpData), data->cbData));
    return 1;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// Common ground of both fixtures, which differ only in the agent ports they choose through the
// constructor's flag.
class AgentTestBase : public testing::Test {
 protected:
  explicit AgentTestBase(bool fixed_ports) : ports_(fixed_ports) {}

  // A failed ASSERT here makes gtest skip the test body, so no test runs without its simulator. A
  // boot value of 1 counts the phone as booted already, and port 0 drops the port an earlier test
  // found.
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    CAdbExecutor::SetBootCompletedValue(1);
    CAdbSocket::SetCurrentPort(0);
  }

  // Waits for a booting phone take no time, and a command may run for at most 20 s, so a stuck one
  // fails the test instead of holding it up.
  AdbExecutorOptions Options() {
    AdbExecutorOptions options;
    options.boot_wait_ms = 0;
    options.timeout_cap_ms = 20000;
    return options;
  }

  // The agent installed in a version and running.
  void RunAgent(const std::string& version) {
    // The version code stays "1" whatever the name is, so only the version name can tell an old
    // agent from a new one.
    sim_.SetPackage(kSerial, kAgent, "1", version);
    sim_.WritePhoneFile(kSerial, "agent_running", "1");
  }

  // Cuts the version name out of the phone's package file. The 12 is the length of "versionName=":
  // for "versionName=1.13" and a line break at offset at + 16, the count is 16 - 12 = 4
  // characters. Without the key, as for an agent that is not installed, the result is empty.
  std::string AgentVersion() {
    const std::string text = sim_.ReadPhoneFile(kSerial, std::string("packages/") + kAgent);
    const size_t at = text.find("versionName=");
    return at == std::string::npos ? "" : text.substr(at + 12, text.find('\n', at) - at - 12);
  }

  // Must stay ahead of sim_: members are built in this order and destroyed in reverse, so the port
  // choice is made before the simulator starts and outlasts it.
  AgentPortChoice ports_;
  PhoneSim sim_;
};

// Agent ports of the test's own (the simulator and the system read QUIL_AGENT_PORT).
class AdbAgentTest : public AgentTestBase {
 protected:
  AdbAgentTest() : AgentTestBase(false) {}
};

// The agent's own ports, 12001-12003.
class AdbAgentOnItsPortsTest : public AgentTestBase {
 protected:
  AdbAgentOnItsPortsTest() : AgentTestBase(true) {}
};

// Starts from a phone with no agent, so one call has to install it, start it, forward a port and
// ask for the version. EXPECT_GE with 0 accepts any success code, as failed HRESULTs are negative.
TEST_F(AdbAgentOnItsPortsTest, InstallsStartsAndAsksAPhoneWithoutTheAgent) {
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  EXPECT_GE(executor.InitAndroidProxy(), 0);
  EXPECT_EQ(AgentVersion(), "1.13");
  EXPECT_TRUE(sim_.PhoneFileExists(kSerial, "agent_running"));
  EXPECT_EQ(CAdbSocket::GetCurrentPort(), 12001);
  const std::string log = sim_.Log();
  EXPECT_NE(log.find("shell:pm 'install' '-r'"), std::string::npos);
  EXPECT_NE(log.find("agent:{\"cmd\":\"getversion\"}"), std::string::npos);
  // The same executor checks the agent's stored version only once.
  sim_.ClearLog();
  // The second call still asks the running agent for its version, but must not read the
  // preferences file again.
  EXPECT_EQ(executor.InitAndroidProxy(), plat::S_OK);
  EXPECT_EQ(sim_.Log().find("public_info.xml"), std::string::npos);
  EXPECT_NE(sim_.Log().find("agent:{\"cmd\":\"getversion\"}"), std::string::npos);
}

// "1.9" is the telling case: compared as text it sorts after "1.13", because '9' is greater than
// '1', and no update would follow. Compared part by part as numbers, 9 is less than 13.
TEST_F(AdbAgentTest, UpdatesOlderAgentsComparingVersionsAsNumbers) {
  for (const char* old : {"1.12", "1.9"}) {
    SCOPED_TRACE(old);
    RunAgent(old);
    CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
    EXPECT_GE(executor.InitAndroidProxy(), 0);
    EXPECT_EQ(AgentVersion(), "1.13");
  }
  // An agent of the current version must be left alone, which the log shows by having no install
  // in it.
  RunAgent("1.13");
  sim_.ClearLog();
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  EXPECT_EQ(executor.InitAndroidProxy(), plat::S_OK);
  EXPECT_EQ(sim_.Log().find("install"), std::string::npos);
}

// A package that cannot be installed must be found out before the old agent is touched: the set-up
// fails, 1.12 is still there and no uninstall was sent.
TEST_F(AdbAgentTest, DamagedPackageKeepsTheOldAgent) {
  RunAgent("1.12");
  const std::string damaged = sim_.folder() / "damaged.apk";
  // The unnamed stream is destroyed at the end of this statement, which writes the file out and
  // closes it before the executor reads it.
  std::ofstream(damaged) << "not the agent";
  AdbExecutorOptions options = Options();
  options.agent_package = plat::Utf8ToWide(damaged);
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), options);
  EXPECT_LT(executor.InitAndroidProxy(), 0);
  EXPECT_EQ(AgentVersion(), "1.12");
  EXPECT_EQ(sim_.Log().find("uninstall"), std::string::npos);
}

// A phone without room for the agent alerts the GUI, and the set-up fails: also when an older
// agent answered before the update removed it.
TEST_F(AdbAgentTest, PhoneWithoutRoomAlertsTheGuiAndFails) {
  // The window takes the GUI's own class and title, so an alert meant for the GUI is delivered to
  // GuiStandInProc.
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = GuiStandInProc;
  window_class.lpszClassName = kUiWndClass;
  plat::RegisterClass(&window_class);
  const plat::HWND gui = plat::CreateWindowEx(0, kUiWndClass, kUiWndTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                              nullptr);
  // Both stores are nearly full, so a second try on external storage cannot succeed either.
  sim_.WritePhoneFile(kSerial, "storage", "internal_free=10\nexternal_free=10\n");
  // The empty string leaves the phone without an agent; "1.12" starts from an older one that
  // answers.
  for (const char* running : {"", "1.12"}) {
    SCOPED_TRACE(running);
    if (*running) RunAgent(running);
    g_gui_received.clear();
    CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
    EXPECT_LT(executor.InitAndroidProxy(), 0);
    EXPECT_EQ(AgentVersion(), "");
    // Exactly one alert for each set-up. The size is asserted before the element is read, since a
    // read from an empty vector would be undefined.
    ASSERT_EQ(g_gui_received.size(), 1u);
    EXPECT_EQ(g_gui_received[0].first, kMsgAgentInstallRefused);
    ASSERT_EQ(g_gui_received[0].second.size(), 4u);
    // The payload is one big-endian 32-bit number, so the value 1 arrives as the bytes 0, 0, 0, 1.
    // The check for four bytes above keeps this read within the string.
    EXPECT_EQ(ReadUInt32BE(reinterpret_cast<const unsigned char*>(g_gui_received[0].second.data())), 1u);
  }
  plat::DestroyWindow(gui);
}

// The agent listens on 12003 alone, so the search has to go past 12001 and 12002 without giving up
// and then record the port that answered. The version comes back as the JSON reply, which is why
// the test looks for a key and value inside it.
TEST_F(AdbAgentOnItsPortsTest, OnlyTheThirdPortAnswers) {
  RunAgent("1.13");
  sim_.WritePhoneFile(kSerial, "agent_port", "12003");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  CAdbSocket socket;
  std::wstring version;
  EXPECT_EQ(socket.CheckForwardTCPSocketPort(executor, &version), plat::S_OK);
  EXPECT_EQ(CAdbSocket::GetCurrentPort(), 12003);
  EXPECT_NE(version.find(L"\"version_name\":\"1.13\""), std::wstring::npos);
  EXPECT_GE(executor.InitProxy(), 0);
}

// A connection to the running agent on its forwarded port.
class AgentConnection {
 public:
  // Reads the port at construction, so InitProxy or a port search must have succeeded first; SetUp
  // leaves it at 0.
  AgentConnection() : socket_(plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 2000)) {}
  // The object owns the socket and closes it here. get() only lends the handle, so callers must
  // not close it.
  ~AgentConnection() { plat::closesocket(socket_); }
  plat::SOCKET get() const { return socket_; }

 private:
  plat::SOCKET socket_;
};

// Sends the data commands one after another over a single connection. A reply left partly unread
// would be taken for the start of the next one, so the later checks also prove that the earlier
// replies were read whole.
TEST_F(AdbAgentTest, DataCommandsRoundTrip) {
  RunAgent("1.13");
  for (const char* package : {"com.a.one", "com.a.two", "com.a.three", "com.a.four"}) {
    sim_.SetPackage(kSerial, package, "2", "2.0");
  }
  sim_.WritePhoneFile(kSerial, "agent_page_size", "2");
  sim_.WritePhoneFile(kSerial, "storage", "internal_free=100\ninternal_total=200\nexternal_free=300\nexternal_total=400\n");
  sim_.WritePhoneFile(kSerial, "top_apps", "com.a.one\n");
  // The size is more than two blocks of 1048576 bytes, so the pull further down can ask for a full
  // block from the middle of the file.
  const std::string photo = OffsetBytes(2500000);
  sim_.WritePhoneFile(kSerial, "fs/sdcard/DCIM/a.jpg", photo);
  sim_.WritePhoneFile(kSerial, "thumbs/7.jpg", "JPEGDATA");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  ASSERT_GE(executor.InitProxy(), 0);
  AgentConnection agent;
  CAdbSocket socket;
  // Drops the set-up's traffic, so the log read at the end holds only what the data commands sent.
  sim_.ClearLog();

  // Apps come in fragments; the empty frame after them ends the walk.
  std::string text;
  std::vector<std::string> fragments;
  // Only the opening call passes true, which begins a new walk; the calls after it carry the same
  // walk on until the text is empty.
  for (bool first = true;; first = false) {
    ASSERT_EQ(socket.GetAppsList(agent.get(), first, &text), plat::S_OK);
    if (text.empty()) break;
    fragments.push_back(text);
  }
  ASSERT_EQ(fragments.size(), 3u);  // 5 packages (the agent too), 2 a fragment
  // com.a.four was added last but stands in the first fragment, so the list follows the names and
  // not the order of installing.
  EXPECT_NE(fragments[0].find("\"package_name\":\"com.a.four\""), std::string::npos);

  EXPECT_EQ(socket.GetPhoneMemory(agent.get(), &text), plat::S_OK);
  EXPECT_NE(text.find("\"sdcard_total\":\"400\""), std::string::npos);
  EXPECT_EQ(socket.GetMediaById(agent.get(), &text, 0), plat::S_OK);
  EXPECT_NE(text.find("/sdcard/DCIM/a.jpg"), std::string::npos);
  EXPECT_EQ(socket.GetTopApps(agent.get(), &text), plat::S_OK);
  EXPECT_NE(text.find("com.a.one"), std::string::npos);

  std::unique_ptr<char[]> body;
  plat::DWORD length = 0;
  EXPECT_EQ(socket.PullFile2Pxy("/sdcard/DCIM/a.jpg", agent.get(), 1048576, &body, &length), plat::S_OK);
  // A pull reply is a 16-byte header and then the content. Bytes 4 to 7 of the header give the
  // size of the whole file, 2500000, not of this block, and the content must be the block that
  // begins at the offset asked for.
  ASSERT_EQ(length, 16u + 1048576u);
  EXPECT_EQ(ReadUInt32BE(reinterpret_cast<unsigned char*>(body.get()) + 4), 2500000u);
  EXPECT_EQ(std::string(body.get() + 16, 1048576), photo.substr(1048576, 1048576));

  const std::string thumbs = "{\"cmd\":\"getthumblst\",\"type\":\"pic\", \"id\":[7], \"orentation\":[0], \"path\":[\"/sdcard/DCIM/a.jpg\"]}";
  EXPECT_EQ(socket.GetThumbBitmap(thumbs, agent.get(), &body, &length), plat::S_OK);
  // Here the picture's bytes begin at 24, so the length must be 24 + 8 for "JPEGDATA".
  EXPECT_EQ(std::string(body.get() + 24, length - 24), "JPEGDATA");

  // 1 MiB + 1 byte goes up in two frames: idx 0 with 1 byte unread, then idx 1 with none.
  const std::string file(1048577, 'z');
  // Quotes, a backslash and Chinese letters have to be escaped for the JSON request, yet the file
  // on the phone must carry the plain name.
  const std::string name = "say \"hi\" \\ 日本.txt";
  EXPECT_EQ(socket.SendFile2Pxy(agent.get(), file.size(), 1, 0, name, file.data(), 1048576, &text), plat::S_OK);
  EXPECT_EQ(text, "{\"result\":0}");
  EXPECT_EQ(socket.SendFile2Pxy(agent.get(), file.size(), 0, 1, name, file.data() + 1048576, 1, &text), plat::S_OK);
  EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "fs/sdcard/Download/" + name), file);
  // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold, so the size is
  // refused as an invalid argument.
  EXPECT_EQ(socket.SendFile2Pxy(agent.get(), 0x80000000ULL, 0, 0, name, file.data(), 1, &text), plat::E_INVALIDARG);

  const std::string del = "{\"cmd\":\"delfile\", \"type\":\"0\" ,\"path\":[\"/sdcard/DCIM/a.jpg\"]}";
  EXPECT_EQ(socket.DelPhoneFileByPath(del, &text, agent.get()), plat::S_OK);
  EXPECT_NE(text.find("\"rst_code\":1"), std::string::npos);
  EXPECT_FALSE(sim_.PhoneFileExists(kSerial, "fs/sdcard/DCIM/a.jpg"));
  // An empty request is refused as an invalid argument.
  EXPECT_EQ(socket.DelPhoneFileByPath("", &text, agent.get()), plat::E_INVALIDARG);

  // The exact requests the agent saw.
  const std::string log = sim_.Log();
  // The push request is compared only up to the first characters of its buffer, which covers the
  // field order, the counts and the escaped name without repeating a megabyte of content.
  for (const char* request : {
           "agent:{\"cmd\":\"getapp\", \"param\":{\"startid\":0, \"endid\":9}}\n",
           "agent:{\"cmd\":\"getstorageinfo\"}\n",
           "agent:{\"cmd\":\"getmedia\", \"type\":\"0\", \"param\":{\"begid\":\"-1\", \"rownum\":\"500\"}}\n",
           "agent:{\"cmd\":\"gettopapps\"}\n",
           "agent:{\"cmd\":\"pullfile\", \"offset\":\"1048576\", \"path\":\"/sdcard/DCIM/a.jpg\"}\n",
           "agent:{\"cmd\":\"pushfile\", \"filesize\":1048577, \"bufsize\":1048576, \"idx\":0, \"unread\":1, \"name\":"
           "\"say \\\"hi\\\" \\\\ 日本.txt\", \"buf\":\"enp6",
       }) {
    EXPECT_NE(log.find(request), std::string::npos) << request << "\n" << log;
  }
}

// Only the backslash goes and the letter stays: in the first row the first \n becomes n while the
// second is kept. \n and \r are handled separately, so a reply with one of each loses both
// backslashes. In the last row the match begins at the second of two backslashes, so one backslash
// and the n remain.
TEST(AgentReplyCleanUp, RemovesOnlyTheFirstEscapeOfEach) {
  const struct {
    const char* reply;
    const char* cleaned;
  } cases[] = {
      {R"({"a":"x\ny\nz"})", R"({"a":"xny\nz"})"},
      {R"({"a":"x\r\ny"})", R"({"a":"xrny"})"},
      {R"({"a":"plain"})", R"({"a":"plain"})"},
      {R"(\\n)", "\\n"},
  };
  for (const auto& c : cases) {
    std::string reply = c.reply;
    CleanAgentReply(&reply);
    EXPECT_EQ(reply, c.cleaned);
  }
}

// Gives the agent one fault at a time and checks that the request ends in time with the right
// code. The caller's text must stay as it was unless a reply was read. Broken JSON still counts as
// read, because GetTopApps hands the text on without judging it.
TEST_F(AdbAgentTest, BadAnswersEndCleanlyAndKeepTheStreamInStep) {
  RunAgent("1.13");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  ASSERT_GE(executor.InitProxy(), 0);
  const struct {
    const char* fault;
    plat::HRESULT result;
    const char* text;  // the reply, when it is read
  } cases[] = {
      {"huge_length", plat::E_FAIL, nullptr},
      {"split_length", plat::S_OK, "{\"data\":[],\"result\":0,\"total\":0}"},
      {"reset_mid_reply", plat::QUIL_E_CONNECTION_RESET, nullptr},
      {"close_mid_reply", plat::QUIL_E_CONNECTION_ABORTED, nullptr},
      {"silent", plat::E_FAIL, nullptr},
      {"bad_json", plat::S_OK, "{not json"},
      {"empty_reply", plat::E_FAIL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    sim_.WritePhoneFile(kSerial, "agent_fault", c.fault);
    // A new connection for each fault, since some of them break the old one or leave it out of
    // step.
    AgentConnection agent;
    // Short limits let the silent agent fail soon, well inside the 5 s checked below.
    CAdbSocket socket(300, 600);
    std::string text = "unchanged";
    const plat::UINT64 start = plat::GetTickCount64();
    EXPECT_EQ(socket.GetTopApps(agent.get(), &text), c.result);
    EXPECT_LT(plat::GetTickCount64() - start, 5000u);
    EXPECT_EQ(text, c.text ? c.text : "unchanged");
  }
  // A silent agent fails the port search within the version answer's own limit.
  sim_.WritePhoneFile(kSerial, "agent_fault", "silent");
  CAdbSocket probe;
  const plat::UINT64 start = plat::GetTickCount64();
  EXPECT_EQ(probe.CheckForwardTCPSocketPort(executor, nullptr), plat::E_FAIL);
  EXPECT_LT(plat::GetTickCount64() - start, 8000u);
  // Without a fault the same socket answers one request after another.
  sim_.WritePhoneFile(kSerial, "agent_fault", "");
  AgentConnection agent;
  CAdbSocket socket;
  std::wstring version;
  // Three replies in a row over one connection: bytes left over from one would spoil the next.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(socket.GetProxyVersion(agent.get(), &version), plat::S_OK);
  // Names with quotes and backslashes reach the agent escaped.
  std::unique_ptr<char[]> body;
  EXPECT_EQ(socket.PullFile2Pxy("/sdcard/a \"b\" \\c", agent.get(), 0, &body), plat::S_OK);
  EXPECT_NE(sim_.Log().find(R"("path":"/sdcard/a \"b\" \\c"})"), std::string::npos);
  // A path longer than any fixed buffer (90 Chinese letters) is asked for whole.
  std::string deep = "/sdcard";
  // Starts a new folder at i = 0, 30 and 60, which gives three names of 30 letters. At 3 bytes a
  // letter in UTF-8 each name has 90 bytes, within the usual 255-byte limit for a file name, and
  // the path with "/d.jpg" comes to 286 bytes.
  for (int i = 0; i < 90; ++i) deep += i % 30 == 0 ? "/长" : "长";
  sim_.WritePhoneFile(kSerial, "fs" + deep + "/d.jpg", "deep");
  plat::DWORD length = 0;
  ASSERT_EQ(socket.PullFile2Pxy(deep + "/d.jpg", agent.get(), 0, &body, &length), plat::S_OK);
  EXPECT_EQ(std::string(body.get() + 16, length - 16), "deep");
}

TEST_F(AdbAgentTest, ReadsTheDevicePropertiesAndFailsASilentVersionRead) {
  sim_.WritePhoneFile(kSerial, "props",
                      "ro.build.version.release=13\nro.build.version.sdk=33\nro.product.model=Sim Phone\n"
                      "ro.product.manufacturer=Simmaker\nsys.boot_completed=1\n");
  sim_.WritePhoneFile(kSerial, "fs/sys/class/power_supply/battery/capacity", "85\n");
  // Starts from "not booted", so the 1 expected below can only come from the sys.boot_completed
  // line that GetDeviceProps reads.
  CAdbExecutor::SetBootCompletedValue(0);
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  PhoneProperties props;
  EXPECT_EQ(executor.GetDeviceProps(&props), plat::S_OK);
  EXPECT_EQ(props.AndroidVersion, L"13");
  EXPECT_EQ(props.SdkLevel, 33);
  EXPECT_EQ(props.Model, L"Sim Phone");
  EXPECT_EQ(props.Manufacturer, L"Simmaker");
  EXPECT_EQ(props.BatteryLevel, 85);
  EXPECT_EQ(CAdbExecutor::GetBootCompletedValue(), 1);
  std::wstring version;
  EXPECT_EQ(executor.GetAndroidVersion(&version), plat::S_OK);
  EXPECT_EQ(version, L"13");

  sim_.WritePhoneFile(kSerial, "fs/sys/class/power_supply/battery/capacity", "150\n");
  sim_.WritePhoneFile(kSerial, "props", "ro.build.version.sdk=1234\nro.product.model=two\\nlines\n");
  // The same props object is passed again to show what bad values do: a battery level of 150 is
  // ignored and the earlier 85 stays, whereas an SDK level of 1234 sets the field to 0.
  executor.GetDeviceProps(&props);
  EXPECT_EQ(props.BatteryLevel, 85);
  EXPECT_EQ(props.SdkLevel, 0);

  sim_.WritePhoneFile(kSerial, "shell_delay_ms", "hang");
  AdbExecutorOptions quick = Options();
  quick.timeout_cap_ms = 800;
  CAdbExecutor impatient(plat::Utf8ToWide(kSerial), quick);
  // A failed read must clear the caller's string, so an old version cannot pass for the phone's
  // answer.
  version = L"old";
  EXPECT_LT(impatient.GetAndroidVersion(&version), 0);
  EXPECT_EQ(version, L"");
  // A property read past its time is a failure, never the runner's text as the version.
  PhoneProperties silent;
  EXPECT_LT(impatient.GetDeviceProps(&silent), 0);
  EXPECT_EQ(silent.AndroidVersion, L"");
  EXPECT_EQ(impatient.StartMarketApp(), plat::E_FAIL);
}

// All three calls go through one executor while the phone changes between them, so each result has
// to come from a new answer of the phone.
TEST_F(AdbAgentTest, StartsTheStoreAppAndClassifiesItsAnswer) {
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  EXPECT_EQ(executor.StartMarketApp(), kAdbAgentStartError);  // "Error: Activity class ... does not exist"
  sim_.SetPackage(kSerial, "com.wendal.appcenter", "1", "7.2.8");
  EXPECT_EQ(executor.StartMarketApp(), plat::S_OK);
  sim_.WritePhoneFile(kSerial, "connection", "offline");
  EXPECT_EQ(executor.StartMarketApp(), kAdbDeviceOffline);  // adb's "error: device offline"
}

// The file holds a "version" of 9.9 beside the "version_name" of 1.12, so the reader must match
// the whole attribute name.
TEST_F(AdbAgentTest, StoredVersionDecidesWhenTheAgentDoesNotAnswer) {
  sim_.WritePhoneFile(kSerial, "fs/data/data/com.daskapp.assistant/shared_prefs/public_info.xml",
                      "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<map>\n"
                      "  <string name=\"version\">9.9</string>\n  <string name=\"version_name\">1.12</string>\n</map>\n");
  // Plants an old expected version. If it decided, the stored 1.12 would equal it and need no
  // update; the 1.13 read back below shows that it was replaced.
  CUtilityFuncs::WriteProductRegString(kProxyApkVersionValue, L"1.12");
  CAdbExecutor executor(plat::Utf8ToWide(kSerial), Options());
  std::wstring stored;
  ASSERT_TRUE(executor.ReadAgentPrefsVersion(&stored));
  EXPECT_EQ(stored, L"1.12");
  EXPECT_TRUE(executor.NeedUpdateAgent(L"", stored));
  std::wstring expected;
  CUtilityFuncs::ReadProductRegValue(kProxyApkVersionValue, &expected);
  EXPECT_EQ(expected, L"1.13");
  EXPECT_FALSE(executor.NeedUpdateAgent(L"", L"1.13"));
  // With neither an answer nor a stored version there is nothing to compare, and no update is
  // asked for.
  EXPECT_FALSE(executor.NeedUpdateAgent(L"", L""));
  sim_.WritePhoneFile(kSerial, "fs/data/data/com.daskapp.assistant/shared_prefs/public_info.xml", "<map><broken");
  // XML that does not parse is a failed read, not an empty version.
  EXPECT_FALSE(executor.ReadAgentPrefsVersion(&stored));
}

}  // namespace
