// The store end to end on an X display (run under xvfb-run): the real QuilmServices with a
// simulated phone behind Debian's adb, storesim serving the store, and Quillmate showing it.
// The test clicks and types as a person does; the store pages report where their buttons are
// and what they showed through the bridge's JSLogger, which Quillmate's trace log keeps.
#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/services_program.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/testing/control_probe.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 120000;
constexpr plat::DWORD kProcessTimeoutMs = 60000;
constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";
constexpr char kSerial[] = "STORESIM1";
// The frame (980 x 620) opens centred on the 1280 x 1024 screen; its pages start 130 below.
constexpr int kFrameLeft = 150;
constexpr int kFrameTop = 202;
constexpr int kPageTop = kFrameTop + 130;
// The "软件" tab and the search box, from the frame's layout.
constexpr int kSoftTabX = kFrameLeft + 326;
constexpr int kSoftTabY = kFrameTop + 65;
constexpr int kSearchX = kFrameLeft + 832;
constexpr int kSearchY = kFrameTop + 59;

class StoreEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(phone_sim_.started());
    ASSERT_TRUE(store_.Running());
    program_ = phone_sim_.folder() / "program";
    PrepareProgramFolder(program_, QUIL_TEST_BIN_DIR, Endpoints(store_.HttpBase()));
    // The skin and web pages the build placed beside the programs.
    fs::create_directory_symlink(std::string(QUIL_TEST_BIN_DIR) + "/skin", program_ + "/skin");
    fs::create_directory_symlink(std::string(QUIL_TEST_BIN_DIR) + "/pcskin", program_ + "/pcskin");
    fs::create_directories(phone_sim_.folder() / "appdata");
    CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
    setenv("QUIL_TASK_POLL_MS", "50", 1);
    sandbox_.tree().AddRootHub(1, 4);
  }

  void TearDown() override {
    if (gui_) {
      if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
        plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
      }
      if (plat::WaitForSingleObject(gui_, kProcessTimeoutMs) != plat::WAIT_OBJECT_0) plat::TerminateProcess(gui_, 1);
      plat::CloseHandle(gui_);
    }
    if (services_) {
      if (CloseServicesProgram(plat::FindWindow(kWorkerWndClass, kWorkerWndTitle), services_, kProcessTimeoutMs) ==
          plat::STILL_ACTIVE) {
        TerminateServicesProgram(services_, kProcessTimeoutMs);
      }
    }
  }

  static std::string Endpoints(const std::string& store) {
    return "StoreWeb=" + store + "\nMarketplace=" + store + "/market\nStatisticsConfig=" +
           "http://127.0.0.1:9\nIdentify=http://127.0.0.1:9\nUpdateCheck=http://127.0.0.1:9\n";
  }

  // The services program, the phone plugged in, then Quillmate with its frame shown.
  void StartAll(bool with_phone) {
    services_ = StartServicesProgram(QUIL_TEST_BIN_DIR);
    ASSERT_NE(services_, nullptr);
    const plat::HWND worker = WaitForWorkerWindow();
    ASSERT_NE(worker, nullptr);
    if (with_phone) {
      phone_sim_.AddPhone(kSerial);
      phone_sim_.WritePhoneFile(kSerial, "props",
                                "ro.build.version.release=13\nro.build.version.sdk=33\n"
                                "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nsys.boot_completed=1\n");
      sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
      ASSERT_TRUE(plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
    }
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    ASSERT_TRUE(plat::CreateProcess(nullptr, (L"\"" + plat::Utf8ToWide(QUIL_TEST_BIN_DIR) + L"/Quillmate\"").c_str(),
                                    plat::FALSE, 0, &startup, &info));
    plat::CloseHandle(info.hThread);
    gui_ = info.hProcess;
    ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kMainFrameClass, kMainFrameTitle) != nullptr; }, kWaitMs, 50));
  }

  std::string GuiLog() const { return ReadFileText(phone_sim_.folder() / "appdata/temp/sample.log"); }

  // The description of the first JSLogger line of the title after offset in the log.
  bool WaitForJsLog(const std::string& title, size_t after, std::string* description = nullptr,
                    const std::string& contains = "") {
    const std::string key = "title=[" + title + "],\tdesc=[";
    return WaitUntil([&] {
      const std::string log = GuiLog();
      for (size_t at = log.find(key, after); at != std::string::npos; at = log.find(key, at + 1)) {
        const size_t start = at + key.size();
        const std::string text = log.substr(start, log.find("]\n", start) - start);
        if (text.find(contains) == std::string::npos) continue;
        if (description) *description = text;
        return true;
      }
      return false;
    }, kWaitMs, 50);
  }

  // Clicks the "软件" tab once the frame drew and its pages loaded, and waits for the software
  // page to load again; where its buttons are.
  std::map<std::string, std::pair<int, int>> OpenSoftwarePage() {
    EXPECT_TRUE(WaitForJsLog("store layout soft", 0));
    EXPECT_TRUE(WaitUntil(TopBarShown, kWaitMs, 50));
    const size_t before = GuiLog().size();
    GuiSession::ClickScreen(kSoftTabX, kSoftTabY);
    std::string layout;
    EXPECT_TRUE(WaitForJsLog("store page", before, nullptr, "soft")) << GuiLog() << store_.ReadRecord("requests.log");
    EXPECT_TRUE(WaitForJsLog("store layout soft", before, &layout));
    GuiSession::Screenshot("store_soft");
    return Places(layout);
  }

  // The frame's blue top bar on the screen.
  static bool TopBarShown() {
    plat::Image image;
    return CaptureScreen(&image) && image.GetPixel(kFrameLeft + 400, kFrameTop + 20) == (plat::Rgba{0x2D, 0x8C, 0xF0, 0xFF});
  }

  static std::map<std::string, std::pair<int, int>> Places(const std::string& json) {
    std::map<std::string, std::pair<int, int>> places;
    try {
      const auto object = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
      for (const auto& [id, value] : *object) {
        const auto point = value.extract<Poco::JSON::Array::Ptr>();
        places[id] = {point->getElement<int>(0), point->getElement<int>(1)};
      }
    } catch (const Poco::Exception&) {
    }
    return places;
  }

  static void ClickButton(const std::map<std::string, std::pair<int, int>>& places, const std::string& id) {
    const auto found = places.find(id);
    ASSERT_NE(found, places.end()) << id;
    GuiSession::ClickScreen(kFrameLeft + found->second.first, kPageTop + found->second.second);
  }

  // The version on the app's row of the app manager's installed list.
  std::wstring InstalledVersion(const std::wstring& package) {
    const std::string replies = phone_sim_.folder() / "probe";
    fs::create_directories(replies);
    for (const auto& node :
         ui::testing::ProbeTree(kMainFrameClass, kMainFrameTitle, kAppManagerClass, kAppManagerTitle, package, replies)) {
      if (node.name == L"lbl_appversion") return node.text;
    }
    return L"";
  }

  bool Requested(const std::string& text) const {
    return store_.ReadRecord("requests.log").find(text) != std::string::npos;
  }

  AgentPortChoice ports_{false};
  PhoneSim phone_sim_;
  storesim::StoreSimProcess store_;
  phonesim::UsbSandbox sandbox_;
  std::string program_;
  plat::HANDLE services_ = nullptr;
  plat::HANDLE gui_ = nullptr;
};

TEST_F(StoreEndToEnd, InstallSearchDetailNoticeAndOffline) {
  StartAll(true);
  auto places = OpenSoftwarePage();
  std::string page;
  ASSERT_TRUE(WaitForJsLog("store page", 0, &page, "soft"));
  EXPECT_NE(page.find("network=1"), std::string::npos) << page;

  // Install: the app reaches the phone through the task queue.
  ClickButton(places, "install-1001");
  ASSERT_TRUE(WaitUntil([&] { return phone_sim_.PhoneFileExists(kSerial, "packages/com.quilstore.notes"); }, kWaitMs, 50))
      << GuiLog();
  EXPECT_TRUE(Requested("GET /files/apk/com.quilstore.notes.apk"));
  // The app manager lists it with the version the phone reports: the store's task gave none.
  EXPECT_TRUE(WaitUntil([&] { return InstalledVersion(L"com.quilstore.notes") == L"1.2"; }, kWaitMs, 50))
      << plat::WideToUtf8(InstalledVersion(L"com.quilstore.notes"));

  // The app whose link is gone: the notice, and nothing fetched.
  ClickButton(places, "install-1099");
  ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kMalwareDialogClass, kMainFrameTitle) != nullptr; }, kWaitMs, 50));
  plat::PostMessage(plat::FindWindow(kMalwareDialogClass, kMainFrameTitle), plat::WM_CLOSE, 0, 0);

  // The detail button shows that app's detail on the software page.
  size_t before = GuiLog().size();
  ClickButton(places, "detail-1001");
  ASSERT_TRUE(WaitForJsLog("store page", before, &page, "应用详情 1001")) << GuiLog();
  EXPECT_TRUE(Requested("type=soft&appId=1001"));
  GuiSession::Screenshot("store_detail");

  // The frame's search box.
  before = GuiLog().size();
  GuiSession::ClickScreen(kSearchX, kSearchY);
  GuiSession::TypeKeys("\x01" "a&b#c+d%\n");
  ASSERT_TRUE(WaitUntil([&] { return Requested("kw=a%26b%23c%2Bd%25"); }, kWaitMs, 50)) << store_.ReadRecord("requests.log");
  EXPECT_TRUE(WaitForJsLog("store page", before, nullptr, "搜索: a&b#c+d%"));

  // The store goes away: the local offline page.
  store_.Stop();
  before = GuiLog().size();
  GuiSession::ClickScreen(kSoftTabX, kSoftTabY);
  EXPECT_TRUE(WaitForJsLog("offline page", before)) << GuiLog();
  EXPECT_FALSE(phone_sim_.PhoneFileExists(kSerial, "packages/com.quilstore.unlisted"));
}

// Install links ("daskappsetup://...") and package names reach the running program from a
// second start: their task is queued as the store's installs are, or the person is told why not.
TEST_F(StoreEndToEnd, InstallLinksAndPackageNamesQueueTheirTaskOrSaySo) {
  // Without a phone the downloaded tasks wait for one: their rows stay.
  StartAll(false);
  const std::string notes = storesim::StoreSimProcess::CatalogueFolder() + "/apk/com.quilstore.notes.apk";
  const std::wstring link = L"daskappsetup://id=1001&name=Notes&url=" + plat::Utf8ToWide(store_.HttpBase()) +
                            L"/files/apk/com.quilstore.notes.apk&icon=&size=" +
                            std::to_wstring(fs::file_size(notes)) + L"&pkname=com.quilstore.notes";
  const struct {
    const char* what;
    std::wstring arguments;
    std::wstring package;  // queued; none: refused
  } cases[] = {
      {"a web link", link, L"com.quilstore.notes"},
      {"a package name", L"pkgname=com.quilstore.weather", L"com.quilstore.weather"},
      {"a link to another scheme", L"daskappsetup://id=7&name=X&url=ftp://127.0.0.1/x.apk&icon=&size=1&pkname=com.x", L""},
      {"a package the store does not know", L"pkgname=com.unknown.app", L""},
  };
  const std::string replies = phone_sim_.folder() / "probe";
  fs::create_directories(replies);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A second start hands its command line to the running program and ends.
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    ASSERT_TRUE(plat::CreateProcess(
        nullptr, (L"\"" + plat::Utf8ToWide(QUIL_TEST_BIN_DIR) + L"/Quillmate\" " + c.arguments).c_str(), plat::FALSE,
        0, &startup, &info));
    plat::CloseHandle(info.hThread);
    EXPECT_EQ(plat::WaitForSingleObject(info.hProcess, kProcessTimeoutMs), plat::WAIT_OBJECT_0);
    plat::CloseHandle(info.hProcess);
    if (!c.package.empty()) {
      // Its row in the download-task window, named by its task id.
      const std::wstring id = std::to_wstring(static_cast<std::int64_t>(CUtilityFuncs::BKDRHash64(c.package)));
      EXPECT_TRUE(WaitUntil([&] {
        return ui::testing::ProbeControl(L"", L"", L"QuilAppDownloadMgrWnd", L"下载任务", id, replies).found;
      }, kWaitMs, 50)) << GuiLog();
      EXPECT_TRUE(WaitUntil([&] { return Requested("GET /files/apk/" + plat::WideToUtf8(c.package) + ".apk"); },
                            kWaitMs, 50));
    } else {
      EXPECT_TRUE(WaitUntil([&] {
        return ui::testing::ProbeControl(L"", L"", kMalwareDialogClass, kMainFrameTitle, L"text_1", replies).text ==
               L"暂时无法下载该应用";
      }, kWaitMs, 50)) << GuiLog();
      plat::PostMessage(plat::FindWindow(kMalwareDialogClass, kMainFrameTitle), plat::WM_CLOSE, 0, 0);
      ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kMalwareDialogClass, kMainFrameTitle) == nullptr; }, kWaitMs, 50));
    }
  }
  EXPECT_FALSE(Requested("x.apk"));
}

TEST_F(StoreEndToEnd, HostilePagesAreRefused) {
  // The store's pages are the hostile ones; the program's own origin is 127.0.0.1's.
  std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\n" << Endpoints(store_.HttpBase() + "/hostile");
  StartAll(false);
  std::string results;
  ASSERT_TRUE(WaitForJsLog("hostile done", 0, &results)) << GuiLog();
  // The last install the page asked for was taken: the program had its time for the others.
  ASSERT_TRUE(WaitUntil([&] { return Requested("GET /files/apk/com.quilstore.notes.apk"); }, kWaitMs, 50)) << results;
  EXPECT_FALSE(Requested("com.quilstore.chess.apk")) << results;
  const std::string requests = store_.ReadRecord("requests.log");
  const size_t leak = requests.find("/_sim/leak?data=");
  ASSERT_NE(leak, std::string::npos);
  const std::string leaked = requests.substr(leak, requests.find('\n', leak) - leak);
  EXPECT_EQ(leaked.find("root"), std::string::npos) << leaked;
  // The frame of another origin is not loaded, or its call is not answered.
  EXPECT_TRUE(results.find(R"("frame":"no answer")") != std::string::npos ||
              results.find(R"("frame":"frame answered undefined")") != std::string::npos)
      << results;
  EXPECT_NE(results.find(R"("localRead":"blocked")"), std::string::npos) << results;
}

}  // namespace
