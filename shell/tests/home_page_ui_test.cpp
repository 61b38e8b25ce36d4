// Tests of the home page, headless.
#include "shell/pages/home/home_page_ui.h"

#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/base/byte_order.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/system/user_prompt.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "shell/pages/home/home_messages.h"
#include "shell/pages/phone_sdk_level.h"
#include "shell/shell_defs.h"
#include "shell/tests/support/connect_page_fixture.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/backend/display_headless.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"
#include "ui/testing/layout_check.h"

namespace {

// A save dialog that answers from a list (empty: cancelled).
class ScriptedPrompt : public plat::UserPrompt {
 public:
  int MessageBox(plat::HWND, const std::wstring&, const std::wstring&, plat::UINT) override { return plat::IDCANCEL; }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest&) override { return {}; }
  std::wstring GetSaveFileName(const plat::FileDialogRequest& request) override {
    offered_folder = request.initial_folder;
    if (answers.empty()) return {};
    std::wstring answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::wstring BrowseForFolder(const plat::FolderDialogRequest&) override { return {}; }
  std::vector<std::wstring> answers;
  std::wstring offered_folder;  // the save dialog's first folder
};

std::string Reply(std::uint16_t command, const std::vector<std::pair<std::uint32_t, std::string>>& fields) {
  CTaggedMsgBuilder reply;
  reply.Begin(command);
  for (const auto& [tag, value] : fields) reply.AddText(tag, value);
  return std::string(reinterpret_cast<const char*>(reply.Data()), reply.Size());
}

std::string Int32(int value) {
  unsigned char bytes[4];
  WriteUInt32BE(bytes, static_cast<std::uint32_t>(value));
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

AppInfo App(int id, const std::wstring& name) {
  AppInfo app;
  app.AppId = id;
  app.Name = name;
  app.PackageName = L"com.example.app" + std::to_wstring(id);
  app.Size = 1000 + id;
  return app;
}

class HomePageTest : public ::testing::Test, public ConnectPageFixture {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    plat::SetUserPrompt(&prompt_);
    page_ = std::make_unique<CHomePageUI>(&frame, [this](std::string* body) {
      fetch_thread_ = plat::GetCurrentThreadId();
      ++fetches_;
      *body = store_body_;
      return store_up_.load();
    }, [this](const std::wstring& package) { return package == on_phone_; });
    ASSERT_TRUE(page_->CreatePage());
    ui::MoveWindow(page_->GetHWND(), 0, 0, 980, 490, plat::TRUE);
  }
  void TearDown() override {
    page_.reset();
    plat::SetUserPrompt(nullptr);
  }

  void Send(plat::UINT message, plat::WPARAM wparam = 0, plat::LPARAM lparam = 0) {
    plat::SendMessage(page_->GetHWND(), message, wparam, lparam);
  }
  void Post(plat::UINT message, plat::WPARAM wparam = 0, plat::LPARAM lparam = 0) {
    plat::PostMessage(page_->GetHWND(), message, wparam, lparam);
  }
  // A reply of the services program as the IPC window hands it over.
  void Answer(plat::UINT code, const std::string& bytes) { Post(code, bytes.size(), HeapCopy(bytes)); }

  ui::CControlUI* Control(const wchar_t* name) { return page_->PaintManager().FindControl(name); }
  int Bar(const wchar_t* name) { return static_cast<ui::CProgressUI*>(Control(name))->GetValue(); }

  // The first argument of each call of a page function, in order.
  std::vector<std::string> PageCalls(const std::string& function) {
    auto* browser = static_cast<ui::CWebBrowserUI*>(Control(L"ie_homepage"));
    auto* view = static_cast<ui::HeadlessWebView*>(browser->GetWebView());
    std::vector<std::string> calls;
    const std::string head = "var f=window[" + ui::JsonQuote(plat::Utf8ToWide(function)) + "];";
    for (const std::string& script : view->Scripts()) {
      if (script.find(head) == std::string::npos) continue;
      const size_t open = script.find("return f(") + 9;
      const std::string args = script.substr(open, script.rfind(");})()") - open);
      Poco::JSON::Parser parser;
      auto array = parser.parse("[" + args + "]").extract<Poco::JSON::Array::Ptr>();
      calls.push_back(array->size() ? array->getElement<std::string>(0) : std::string());
    }
    return calls;
  }
  static Poco::JSON::Object::Ptr Json(const std::string& text) {
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
  }

  std::string Png(const std::string& name, int width, int height, plat::Rgba colour) {
    plat::Image image(static_cast<plat::UINT>(width), static_cast<plat::UINT>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image.SetPixel(x, y, colour);
    }
    const std::string path = folders() / name;
    EXPECT_TRUE(image.Save(plat::Utf8ToWide(path), plat::ImageFormat::Png));
    return path;
  }

  ScriptedPrompt prompt_;
  std::unique_ptr<CHomePageUI> page_;
  std::atomic<plat::DWORD> fetch_thread_{0};
  std::atomic<int> fetches_{0};
  std::atomic<bool> store_up_{true};
  std::string store_body_ = R"({"recommendApp":[{"appId":7,"appName":"Seven","appSize":70,"packageName":"com.seven"}]})";
  // The one package the phone has.
  std::wstring on_phone_ = L"com.on.phone";
};

TEST(ScreenshotLayout, ModelPicturesAndScreenshotsFitTheArea) {
  const ui::RECT area{10, 20, 296, 370};
  // Portrait picture 600 x 1200: 175 x 350, centred in the 286-pixel area. Its screen box
  // (480 x 960 at 120, in the picture's pixels) is scaled with it: 140 x 280 at 35.
  ScreenBox box{480, 960, 120};
  ui::RECT frame = PlaceModelPicture(area, 600, 1200, &box);
  EXPECT_EQ(frame, (ui::RECT{10 + 55, 20, 10 + 55 + 175, 370}));
  EXPECT_EQ(box.width, 140);
  EXPECT_EQ(box.height, 280);
  EXPECT_EQ(box.top, 35);
  // The screen keeps its proportions in the box, centred: a 720 x 1280 screen fills its width,
  // a 1080 x 2400 one (aspect 0.45) its height.
  EXPECT_EQ(PlaceScreenshot(area, frame, false, box, 720, 1280), (ui::RECT{65 + 17, 20 + 35 + 16, 65 + 17 + 140, 20 + 35 + 16 + 248}));
  EXPECT_EQ(PlaceScreenshot(area, frame, false, box, 1080, 2400), (ui::RECT{65 + 24, 20 + 35, 65 + 24 + 126, 20 + 35 + 280}));

  // The store's picture of 120 x 240 with its screen of 100 x 180 at 30: a 360 x 800 screenshot
  // fills the screen's height (262 of 350), not 180 pixels at the picture's top.
  box = ScreenBox{100, 180, 30};
  frame = PlaceModelPicture(area, 120, 240, &box);
  EXPECT_EQ(PlaceScreenshot(area, frame, false, box, 360, 800), (ui::RECT{65 + 29, 20 + 43, 65 + 29 + 117, 20 + 43 + 262}));

  // No model picture: a 720 x 1280 screenshot is scaled by 4.41 into the stock screen.
  frame = PlaceModelPicture(area, 0, 0, nullptr);
  EXPECT_EQ(frame, (ui::RECT{10 + 49, 20, 10 + 49 + 187, 370}));
  EXPECT_EQ(PlaceScreenshot(area, frame, true, {}, 720, 1280), (ui::RECT{10 + 61, 20 + 22, 10 + 61 + 163, 20 + 22 + 290}));

  // Landscape picture 1400 x 700: fitted to the area's width, centred vertically, with its screen.
  box = ScreenBox{300, 140, 70};
  frame = PlaceModelPicture(area, 1400, 700, &box);
  EXPECT_EQ(frame, (ui::RECT{10, 20 + 103, 296, 20 + 103 + 143}));
  const ui::RECT screen = PlaceScreenshot(area, frame, false, box, 800, 400);
  EXPECT_GE(screen.left, area.left);
  EXPECT_LE(screen.right, area.right);
  EXPECT_GE(screen.top, frame.top);
  EXPECT_LE(screen.bottom, frame.bottom);
}

TEST(StoragePercent, ClampedToZeroToHundred) {
  const struct {
    plat::INT64 total, available;
    int percent;
  } cases[] = {{100, 25, 75}, {0, 10, 0}, {-5, 0, 0}, {100, 150, 0}, {100, -50, 100},
               {INT64_MAX, 0, 100}, {INT64_MAX, INT64_MAX / 2, 50}};
  for (const auto& c : cases) EXPECT_EQ(UsedPercent(c.total, c.available), c.percent) << c.total << " " << c.available;
}

TEST_F(HomePageTest, ConnectionAsksForThePhoneAndShowsItsModelStorageAndCounts) {
  Send(kMsgConnected);
  EXPECT_TRUE(Requested(kMsgDeviceProps));
  EXPECT_TRUE(Requested(kMsgScreenshot, "PDAScreenShot"));
  EXPECT_TRUE(Requested(kMsgStorage));
  EXPECT_TRUE(Control(L"app_sum")->IsVisible());

  Answer(kMsgDeviceProps, Reply(kCmdDeviceProps, {{kTagResult, "0"}, {kTagModel, "Pixel 7"}, {kTagSdkLevel, Int32(33)}}));
  ASSERT_TRUE(PumpUntil([&] { return frame.Called(L"label Pixel 7"); }));
  EXPECT_EQ(GetPhoneSdkLevel(), 33);
  ASSERT_TRUE(PumpUntil([&] {
    const auto calls = PageCalls("SetManuModel");
    return !calls.empty() && calls.back() == "Pixel 7";
  }));

  // 3 GiB of 4 free inside; no memory card.
  Answer(kMsgStorage, Reply(kCmdAgentAnswer, {{kTagResult, "0"},
                                              {kTagStorageJson, R"({"result":0,"memo_total":"4294967296","memo_available":"3221225472","sdcard_total":"0","sdcard_available":"0"})"}}));
  ASSERT_TRUE(PumpUntil([&] { return Control(L"phoneinfostorage")->GetText() == L"3.00GB 可用"; }));
  EXPECT_EQ(Bar(L"phoneinfostoragerate"), 25);
  EXPECT_EQ(Control(L"phoneinfosd")->GetText(), L"未插入存储卡");
  EXPECT_EQ(Bar(L"phoneinfosdrate"), 0);
  // The boxes keep their captions beside the figures.
  EXPECT_EQ(Control(L"lbl_storage_caption")->GetText(), L"手机内存");
  EXPECT_TRUE(Control(L"lbl_storage_caption")->IsVisible());
  EXPECT_EQ(Control(L"lbl_card_caption")->GetText(), L"存储卡内存");

  // Installed and system apps add up; media counts by type; unknown kinds change nothing.
  for (const auto& [kind, count] : {std::pair{1, 40}, {2, 12}, {3, 99}, {0, 5}}) Post(kMsgAppCount, kind, count);
  ASSERT_TRUE(PumpUntil([&] { return Control(L"app_sum")->GetText() == L"52"; }));
  Post(kMsgAppCount, 1, 41);
  Post(kMsgMediaCount, 2, 7);
  Post(kMsgMediaCount, 1, 8);
  ASSERT_TRUE(PumpUntil([&] { return Control(L"app_sum")->GetText() == L"53" && Control(L"mus_sum")->GetText() == L"7"; }));
  EXPECT_EQ(Control(L"pic_sum")->GetText(), L"0");

  // Unplugged: the page forgets the phone and tells the web page.
  Send(kMsgPagesNoDevice);
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("ResetPhoneInfo").size() == 1; }));
  EXPECT_EQ(PageCalls("ReportDeviceLeave").size(), 1u);
  EXPECT_EQ(page_->GetPhoneInfo().Model, L"");
  EXPECT_FALSE(Control(L"app_sum")->IsVisible());
}

// The model is the phone's text: in the statistics record it is one encoded value.
TEST_F(HomePageTest, ThePhonesModelGoesIntoItsStatisticsEncoded) {
  Send(kMsgConnected);
  Answer(kMsgDeviceProps, Reply(kCmdDeviceProps, {{kTagResult, "0"}, {kTagModel, "Mi 9 SE&x=#1"}}));
  ASSERT_TRUE(PumpUntil([&] { return frame.Called(L"label Mi 9 SE&x=#1"); }));
  std::vector<std::wstring> records;
  ASSERT_NE(CLocalDatabase::GetInstance(), nullptr);
  CLocalDatabase::GetInstance()->GetPingbackInfo(&records);
  const std::wstring key = L"wendalapp.107.1?logtype=2&model=";
  std::wstring value;
  for (const std::wstring& record : records) {
    if (record.rfind(key, 0) == 0) value = record.substr(key.size(), record.find(L"&time=") - key.size());
  }
  EXPECT_EQ(value, L"Mi%209%20SE%26x%3D%231");
}

TEST_F(HomePageTest, ScreenshotIsLaidOutInTheStockPictureAndFollowsANewCapture) {
  Send(kMsgConnected);
  const std::string shot = Png("shot.png", 720, 1280, {0, 0xFF, 0, 0xFF});
  const auto answer = [&] {
    Answer(kMsgScreenshot, Reply(kCmdScreenshot, {{kTagResult, "0"}, {kTagCapturePath, shot}, {kTagCaptureWord, "PDAScreenShot"},
                                                  {kTagFramePath, " NULL "}, {kTagModel, "Pixel 7"}}));
  };
  answer();
  ui::CControlUI* screen = Control(L"ctr_pdascreenimg");
  ASSERT_TRUE(PumpUntil([&] { return screen->IsVisible(); }));
  const ui::RECT area = Control(L"phoneframearea")->GetPos();
  EXPECT_EQ(screen->GetPos(), (ui::RECT{area.left + 61, area.top + 22, area.left + 61 + 163, area.top + 22 + 290}));
  EXPECT_EQ(Control(L"ctr_pdaframeimg")->GetBkImage(), L"res='264' restype='PNG'");
  EXPECT_EQ(screen->GetBkImage(), plat::Utf8ToWide(shot));
  EXPECT_FALSE(Control(L"gif_screenshot")->IsVisible());

  // The services rewrite the file under the same name: the page follows its new shape.
  Png("shot.png", 1280, 720, {0xFF, 0, 0, 0xFF});
  answer();
  ASSERT_TRUE(PumpUntil([&] { return screen->GetPos().Width() == 168; }));
  EXPECT_EQ(screen->GetPos().Height(), 94);
}

TEST_F(HomePageTest, SavingCopiesTheNewCaptureAndACancelForgetsTheEarlierChoice) {
  Send(kMsgConnected);
  const std::string capture = Png("capture.png", 4, 4, {1, 2, 3, 0xFF});
  const std::string chosen = folders() / "saved.png";
  const auto save_reply = [&] {
    Answer(kMsgScreenshot, Reply(kCmdScreenshot, {{kTagResult, "0"}, {kTagCapturePath, capture}, {kTagCaptureWord, "save"}}));
  };

  // The dialog offers the person's pictures folder as the desktop names it, never the program
  // folder.
  folders().Set("XDG_CONFIG_HOME", folders() / "config");
  std::filesystem::create_directories(folders() / "config");
  WriteFileText(folders() / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  prompt_.answers = {plat::Utf8ToWide(chosen)};
  Post(WM_WEB_SAVESCREENSHOT);
  ASSERT_TRUE(PumpUntil([&] { return Requested(kMsgScreenshot, "save"); }));
  EXPECT_EQ(prompt_.offered_folder, plat::Utf8ToWide(folders().home() + "/Bilder"));
  save_reply();
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(chosen); }));
  std::ifstream a(capture, std::ios::binary), b(chosen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));

  // Cancelled: no request, no path; a late "save" reply writes nothing over the earlier file.
  std::filesystem::remove(chosen);
  ForgetRequests();
  Post(WM_WEB_SAVESCREENSHOT);
  Pump();
  EXPECT_FALSE(Requested(kMsgScreenshot, "save"));
  EXPECT_EQ(page_->SavePath(), L"");
  save_reply();
  Pump(50);
  Pump();
  EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST_F(HomePageTest, RecommendationsAreFetchedOffThePageThreadAndTheStoreStateReachesThePage) {
  store_up_ = false;
  Post(WM_WEB_GETTMSDATA);
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("noNetworkConnect").size() == 1; }));
  EXPECT_NE(fetch_thread_, plat::GetCurrentThreadId());
  EXPECT_TRUE(PageCalls("SetTMSData").empty());

  store_up_ = true;
  Post(WM_WEB_GETTMSDATA);
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("FetchData").size() == 1 && PageCalls("SetTMSData").size() == 1; }));
  EXPECT_EQ(Json(PageCalls("SetTMSData")[0])->getArray("recommendApp")->getObject(0)->getValue<std::string>("appName"), "Seven");
  EXPECT_EQ(PageCalls("noNetworkConnect").size(), 1u);
}

// The page is told the store is out of reach only when it is: a store on this machine needs no
// default route, one elsewhere does.
TEST_F(HomePageTest, TheStoreIsOutOfReachOnlyWithoutAWayToIt) {
  const std::string routes = folders() / "route";
  const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string local = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  const std::string fallback = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  folders().Set("QUIL_NET_ROUTE", routes);
  const std::string program = folders().UseProgramFolder();
  const struct {
    const char* store;
    bool default_route;
    bool offline;  // the page is told so as it shows and as a phone connects
  } cases[] = {
      {"http://192.0.2.7:8080/store/", false, true},
      {"http://127.0.0.1:18080/store/", false, false},
      {"http://192.0.2.7:8080/store/", true, false},
      {"http://localhost:18080/store/", false, false},
  };
  for (const auto& c : cases) {
    std::ofstream(program + "/endpoints.ini") << "[Endpoints]\nStoreWeb=" << c.store << "\n";
    std::ofstream(routes) << head << local << (c.default_route ? fallback : "");
    const size_t before = PageCalls("noNetworkConnect").size();
    page_->ShowHomePage(1);
    Send(kMsgConnected);
    Pump();
    EXPECT_EQ(PageCalls("noNetworkConnect").size() > before, c.offline) << c.store << " " << c.default_route;
  }
}

// What the phone already has is not recommended; the rest keep what the store said of them.
TEST_F(HomePageTest, RecommendationsLeaveOutTheAppsThePhoneHas) {
  store_body_ = R"({"recommendApp":[{"appId":8,"appName":"On \"phone\"","appSize":80,"packageName":"com.on.phone"},)"
                R"({"appId":7,"appName":"Seven","appSize":70,"packageName":"com.seven"}]})";
  Post(WM_WEB_GETTMSDATA);
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("SetTMSData").size() == 1; }));
  const auto apps = Json(PageCalls("SetTMSData")[0])->getArray("recommendApp");
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ(apps->getObject(0)->getValue<std::string>("packageName"), "com.seven");
  EXPECT_EQ(apps->getObject(0)->getValue<std::string>("appName"), "Seven");
  EXPECT_EQ(apps->getObject(0)->getValue<std::string>("appSize"), "70");
  EXPECT_EQ(apps->getObject(0)->getValue<std::string>("appId"), "7");
}

// "apps.htm" talks to the store's bridge: its calls reach this page, store methods answer too,
// and pages from elsewhere get nothing.
TEST_F(HomePageTest, TheLocalPagesCallsReachThePageThroughTheStoresBridge) {
  auto* browser = static_cast<ui::CWebBrowserUI*>(Control(L"ie_homepage"));
  Send(kMsgConnected);
  ForgetRequests();
  EXPECT_EQ(browser->OnExternalCall("file://", L"RefreshScreenShot", {}), "null");
  ASSERT_TRUE(PumpUntil([&] { return Requested(kMsgScreenshot, "PDAScreenShot") && Requested(kMsgStorage); }));
  const int fetches = fetches_;
  EXPECT_EQ(browser->OnExternalCall("file://", L"gettmsdata", {}), "null");
  ASSERT_TRUE(PumpUntil([&] { return fetches_ > fetches; }));
  EXPECT_NE(browser->OnExternalCall("file://", L"JudgeNetWork", {}), "");
  EXPECT_EQ(browser->OnExternalCall("http://127.0.0.1:1", L"GetTMSData", {}), "");
}

// The page asking the store itself (storesim as its web endpoint).
class HomePageStoreTest : public HomePageTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.Running());
    const std::string program = folders() / "store_program";
    std::filesystem::create_directories(program);
    std::ofstream(program + "/endpoints.ini") << "[Endpoints]\nStoreWeb=" << store_.HttpBase() << "\n";
    setenv("QUIL_PROGRAM_DIR", program.c_str(), 1);
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    page_ = std::make_unique<CHomePageUI>(&frame);
    ASSERT_TRUE(page_->CreatePage());
  }
  void TearDown() override {
    HomePageTest::TearDown();
    unsetenv("QUIL_PROGRAM_DIR");
  }
  storesim::StoreSimProcess store_;
};

// The request has its whole deadline: a store that takes a moment still answers.
TEST_F(HomePageStoreTest, ASlowStoresRecommendationsStillReachThePage) {
  ASSERT_TRUE(store_.SetMode("/v2/doGetRecommendApp.do", "slow"));
  Post(WM_WEB_GETTMSDATA);
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("SetTMSData").size() == 1 || !PageCalls("noNetworkConnect").empty(); }));
  EXPECT_TRUE(PageCalls("noNetworkConnect").empty());
  EXPECT_EQ(PageCalls("SetTMSData").size(), 1u);
}

TEST_F(HomePageTest, FeaturedAppsReachThePageAndTaskEventsUpdateIt) {
  std::vector<AppInfo> apps;
  for (int i = 1; i <= 9; ++i) apps.push_back(App(i, L"App " + std::to_wstring(i)));
  apps[0].Name = L"C:\\tools \"quoted\" 应用";
  std::thread([&] { page_->SetTopApps(apps, 12); }).join();
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("FetchApps").size() == 1; }));
  const auto featured = Json(PageCalls("FetchApps")[0]);
  EXPECT_EQ(featured->getValue<std::string>("type"), "1");
  EXPECT_EQ(featured->getValue<std::string>("amount"), "12");
  ASSERT_EQ(featured->getArray("apps")->size(), 6u);
  EXPECT_EQ(plat::Utf8ToWide(featured->getArray("apps")->getObject(0)->getValue<std::string>("appName")), apps[0].Name);

  // Kind 2 keeps the app and refreshes it; an unknown key is ignored.
  plat::INT64 key = static_cast<plat::INT64>(CUtilityFuncs::MakeAppTaskId(apps[1].AppId, apps[1].Name, apps[1].PackageName, apps[1].Size));
  Send(WM_APPTASK_EVENT, 2, reinterpret_cast<plat::LPARAM>(&key));
  plat::INT64 unknown = 42;
  Send(WM_APPTASK_EVENT, 1, reinterpret_cast<plat::LPARAM>(&unknown));
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("RefreshData").size() == 1; }));
  const auto refresh = Json(PageCalls("RefreshData")[0]);
  EXPECT_EQ(refresh->getValue<std::string>("package_name"), "com.example.app2");
  EXPECT_EQ(refresh->getValue<std::string>("type"), "2");

  // Installed one by one (found by the package's hash): the last one asks for recommendations.
  const int fetches = fetches_;
  for (const AppInfo& app : apps) {
    key = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(app.PackageName));
    Send(WM_APPTASK_EVENT, 1, reinterpret_cast<plat::LPARAM>(&key));
  }
  ASSERT_TRUE(PumpUntil([&] { return fetches_ > fetches && PageCalls("SetTMSData").size() == 1; }));
  EXPECT_EQ(PageCalls("RefreshData").size(), 9u);

  // No count, no call.
  Post(kMsgCallFetchNumberOfUpdateApp, 0);
  Post(kMsgCallFetchNumberOfUpdateApp, 3);
  ASSERT_TRUE(PumpUntil([&] { return PageCalls("FetchNumberOfUpdateApp ").size() == 1; }));
  EXPECT_EQ(PageCalls("FetchNumberOfUpdateApp ")[0], "3");
}

TEST_F(HomePageTest, AnEmptyFeaturedListKeepsThePageAsItWas) {
  page_->SetTopApps({}, 5);
  Pump(50);
  Pump();
  EXPECT_TRUE(PageCalls("FetchApps").empty());
  EXPECT_EQ(fetches_, 0);
}

}  // namespace

namespace {

// The app manager as the home page sees it: the tabs it was asked to show, on its own window's
// thread (the test's).
class RecordingManager : public IAppManagerPage {
 public:
  RecordingManager() {
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = [](plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
      return RunPageCall(message, lparam) ? plat::LRESULT{0} : plat::DefWindowProc(hwnd, message, wparam, lparam);
    };
    window_class.lpszClassName = L"RecordingManager";
    plat::RegisterClass(&window_class);
    window_ = plat::CreateWindowEx(0, L"RecordingManager", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  ~RecordingManager() override {
    plat::DestroyWindow(window_);
    plat::UnregisterClass(L"RecordingManager", nullptr);
  }
  plat::HWND GetHWND() const override { return window_; }
  void UpdateApp(const std::wstring&) override {}
  void ShowUpdateTab() override { tabs.push_back(-1); }
  void ShowTab(int item) override { tabs.push_back(item); }
  void StopUIListThread() override {}

  std::vector<int> tabs;

 private:
  plat::HWND window_ = nullptr;
};

// Connected, the manager buttons open the app manager on their tab; not connected, nothing.
TEST_F(HomePageTest, ManagerButtonsOpenTheirTabOfTheAppManagerOnlyWithAPhone) {
  RecordingManager manager;
  frame.app_manager = &manager;
  const auto click = [&](const wchar_t* name) {
    ui::TNotifyUI msg;
    msg.sType = ui::kNotifyClick;
    msg.pSender = Control(name);
    page_->Notify(msg);
  };
  click(L"pic_mgr_comb_tbn");
  Pump();
  EXPECT_FALSE(frame.Called(L"page 6"));
  Send(kMsgConnected);
  for (const wchar_t* name : {L"app_mgr_comb_tbn", L"pic_mgr_comb_tbn", L"mus_mgr_comb_tbn", L"vid_mgr_comb_tbn"}) {
    click(name);
  }
  ASSERT_TRUE(PumpUntil([&] { return manager.tabs.size() == 4; }));
  EXPECT_EQ(manager.tabs, (std::vector<int>{-1, 3, 5, 6}));
  EXPECT_TRUE(frame.Called(L"page 6"));
  frame.app_manager = nullptr;
}

// The page fills the size the frame gives it, restored and maximised, both ways: nothing cut
// off at the right or the bottom, nothing over anything else.
TEST_F(HomePageTest, ThePageLaysItselfOutForEverySizeTheFrameGivesIt) {
  Send(kMsgConnected);
  const std::pair<ui::SIZE, plat::WPARAM> sizes[] = {{{980, 490}, plat::SC_RESTORE},
                                                     {{1280, 670}, plat::SC_MAXIMIZE},
                                                     {{980, 490}, plat::SC_RESTORE},
                                                     {{1920, 950}, plat::SC_MAXIMIZE}};
  for (const auto& [size, command] : sizes) {
    ui::MoveWindow(page_->GetHWND(), 0, 0, size.cx, size.cy, plat::TRUE);
    Send(plat::WM_SYSCOMMAND, command);
    std::string faults;
    for (const std::string& fault : ui::testing::LayoutFaults(&page_->PaintManager(), size)) faults += fault + "\n";
    EXPECT_EQ(faults, "") << size.cx << "x" << size.cy;
    // The manager buttons share the bar's width at every size: the first near its left end,
    // the last near its right end, not a block on the left.
    const ui::RECT bar = Control(L"main_page_bottom_bar")->GetPos();
    const ui::RECT first = Control(L"app_mgr_comb_tbn")->GetPos();
    const ui::RECT last = Control(L"vid_mgr_comb_tbn")->GetPos();
    EXPECT_LT(first.left - bar.left, bar.Width() / 8) << size.cx << "x" << size.cy;
    EXPECT_LT(bar.right - last.right, bar.Width() / 8) << size.cx << "x" << size.cy;
  }
}

// A page's call to uninstall an app from the home page's store view: the request's payload is
// freed (the leak check at exit sees it otherwise).
TEST_F(HomePageTest, TheBridgesRequestsThePageDoesNotActOnFreeTheirPayloads) {
  for (const plat::UINT message : {kMsgWebUninstallApp, kMsgWebReGetApp}) {
    ASSERT_TRUE(plat::PostObject(page_->GetHWND(), message, 0, std::make_unique<std::wstring>(L"com.a")));
  }
  Pump();
}

// After an unplug the connect prompt offers the debugging help below its title, not over it.
TEST_F(HomePageTest, TheConnectPromptShowsItsDebuggingHelpBesideTheTitle) {
  page_->ShowConnectPrompt();
  ASSERT_TRUE(Control(L"btn_opendebug")->IsVisible());
  std::string faults;
  for (const std::string& fault : ui::testing::LayoutFaults(&page_->PaintManager(), ui::SIZE{980, 490})) {
    faults += fault + "\n";
  }
  EXPECT_EQ(faults, "");
}

}  // namespace

namespace {

TEST_F(HomePageTest, StorageTheAgentCouldNotAnswerYetIsAskedAgain) {
  Send(kMsgConnected);
  const auto asked = [&] {
    const std::vector<WindowStandIn::Message> requests = Requests();
    return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.first == kMsgStorage; });
  };
  ASSERT_EQ(asked(), 1);
  Answer(kMsgStorage, Reply(kCmdAgentAnswer, {{kTagResult, "-1"}}));
  ASSERT_TRUE(PumpUntil([&] { return asked() == 2; }));
  // Gone meanwhile: no more asking.
  Answer(kMsgStorage, Reply(kCmdAgentAnswer, {{kTagResult, "-1"}}));
  Send(kMsgPagesNoDevice);
  Pump(kStorageRetryMs + 500);
  Pump();
  EXPECT_EQ(asked(), 2);
}

}  // namespace
