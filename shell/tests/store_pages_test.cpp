// The store pages on the headless display: home, search, detail and offline addresses, the
// frame's resize commands, the device the bridge learns, and the e-book setting fetched from
// the simulated store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/ipc/shared_device_state.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/net/socket.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/pages/store/subject_app_page_ui.h"
#include "shell/shell_defs.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"
#include "ui/testing/layout_check.h"

namespace {

// Runs during static initialisation, before a test body starts, so the display variable is already
// set when the first window is made. The last argument 1 overwrites a value inherited from the
// shell; setenv returns 0 on success.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// Handles what is queued and returns once the queue is empty, since PeekMessage does not wait.
// Posted messages reach a page only while this runs, so each test pumps between posting and
// checking.
void Pump() {
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
}

plat::LRESULT FrameProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// Each test gets its own folders, listening port and frame window, so settings stored by one test
// are not seen by the next.
class StorePagesTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"appdata", "registry", "runtime", "program"}) {
      std::filesystem::create_directories(folder_ / sub);
    }
    // The folders exist before the variables name them, and both come before a page is built,
    // because the pages take their settings and program files from these places.
    setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
    setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    setenv("QUIL_PROGRAM_DIR", (folder_ / "program").c_str(), 1);
    ui::SetSkinFolder(plat::Utf8ToWide(std::string(QUIL_SOURCE_DIR) + "/skin/"));
    // Port 0 lets the system pick a free port, returned in port_. The fixture accepts no
    // connection and answers no HTTP: a listening socket is enough for a connection attempt to
    // succeed, which is what makes the store count as reachable.
    store_ = plat::ListenTcp(0, &port_);
    ASSERT_NE(store_, plat::INVALID_SOCKET);
    WriteEndpoints("http://127.0.0.1:" + std::to_string(port_));
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = FrameProc;
    window_class.lpszClassName = L"StorePagesTestFrame";
    plat::RegisterClass(&window_class);
    frame_ = plat::CreateWindowEx(0, L"StorePagesTestFrame", L"frame", 0, 0, 0, 1000, 700, nullptr, nullptr,
                                  nullptr, nullptr);
  }
  void TearDown() override {
    // After GoOffline the handle is INVALID_SOCKET, so the socket is not closed a second time.
    if (store_ != plat::INVALID_SOCKET) plat::closesocket(store_);
    // The window goes first, since a class cannot be unregistered while one of its windows exists.
    // The pump between them handles what the destruction left in the queue.
    plat::DestroyWindow(frame_);
    Pump();
    plat::UnregisterClass(L"StorePagesTestFrame", nullptr);
  }

  // Replaces the whole file, as opening the stream truncates it. The stream is a temporary, so it
  // is flushed and closed at the end of the statement and a page built next reads complete text.
  // store_base_ keeps the address without the trailing slash, ready for the expected addresses to
  // be appended.
  void WriteEndpoints(const std::string& store) {
    store_base_ = store;
    std::ofstream(folder_ / "program/endpoints.ini")
        << "[Endpoints]\nStoreWeb=" << store << "/\nMarketplace=" << store << "/market\n";
  }
  // With the listener closed, connections to the port are refused, while endpoints.ini still names
  // it: the pages see a configured store that does not answer.
  void GoOffline() {
    plat::closesocket(store_);
    store_ = plat::INVALID_SOCKET;
  }
  // Pumps first, so that a navigation still waiting in the queue is carried out before the address
  // is read.
  static std::string Url(CMainAppPageUI& page) {
    Pump();
    return plat::WideToUtf8(page.Browser()->GetUrl());
  }

  TempFolder folder_;
  plat::SOCKET store_ = plat::INVALID_SOCKET;
  plat::WORD port_ = 0;
  std::string store_base_;
  plat::HWND frame_ = nullptr;
};

TEST_F(StorePagesTest, PagesOpenOnTheirHomesWithTheBridge) {
  CMainAppPageUI soft;
  CGameAppPageUI games;
  CSubjectAppPageUI topics({});
  ASSERT_TRUE(soft.CreatePage(frame_));
  ASSERT_TRUE(games.CreatePage(frame_));
  ASSERT_TRUE(topics.CreatePage(frame_));
  // The three pages share one window class and one parent, so the title alone tells them apart in
  // this lookup.
  EXPECT_EQ(plat::FindWindowEx(frame_, nullptr, L"CQuilAppWnd", L"QuilMainAppPageUI"), soft.GetHWND());
  EXPECT_EQ(plat::FindWindowEx(frame_, nullptr, L"CQuilAppWnd", L"QuilGameAppPageUI"), games.GetHWND());
  EXPECT_EQ(plat::FindWindowEx(frame_, nullptr, L"CQuilAppWnd", L"QuilSubjectAppPageUI"), topics.GetHWND());
  EXPECT_EQ(Url(soft), store_base_ + "/v2/frame.htm?type=soft");
  EXPECT_EQ(Url(games), store_base_ + "/v2/frame.htm?type=game");
  EXPECT_EQ(Url(topics), store_base_ + "/market/go/act/other/ebooks.php");
  ASSERT_NE(soft.Bridge(), nullptr);
  EXPECT_EQ(soft.Browser()->GetEventHandler(), soft.Bridge());
  EXPECT_TRUE(soft.Browser()->IsOriginAllowed(store_base_));
  // Same scheme and host as the store but another port: the port must count when origins are
  // compared.
  EXPECT_FALSE(soft.Browser()->IsOriginAllowed("http://127.0.0.1:1"));
  // Only the games and e-book pages have a refresh button.
  EXPECT_FALSE(soft.PaintManager().FindControl(L"btn_refresh")->IsVisible());
  EXPECT_TRUE(games.PaintManager().FindControl(L"btn_refresh")->IsVisible());
}

TEST_F(StorePagesTest, SearchDetailAndOfflineAddresses) {
  CMainAppPageUI soft;
  ASSERT_TRUE(soft.CreatePage(frame_));
  soft.SearchApp(L"a&b#c+d%");
  // Each of these characters would change the meaning of the query if left bare: & starts a new
  // parameter, # starts the fragment, + can be read as a space and % starts an escape. They become
  // %26, %23, %2B and %25.
  EXPECT_EQ(Url(soft), store_base_ + "/v2/frame.htm?type=soft&p=search&kw=a%26b%23c%2Bd%25");
  soft.SearchApp(L"天 气");
  // Escapes are made from the UTF-8 bytes, three for each of these characters (E5 A4 A9 and E6 B0
  // 94), and the space becomes %20 rather than +.
  EXPECT_EQ(Url(soft), store_base_ + "/v2/frame.htm?type=soft&p=search&kw=%E5%A4%A9%20%E6%B0%94");
  soft.ShowAppDetail(1001);
  EXPECT_EQ(Url(soft), store_base_ + "/v2/frame.htm?type=soft&appId=1001");
  // An address without a query gets its first parameter after ?, whereas the home address above
  // already has ?type=soft and so continues with &.
  EXPECT_EQ(CMainAppPageUI::DetailUrl(L"http://m/go/act/other/ebooks.php", 5008),
            L"http://m/go/act/other/ebooks.php?appId=5008");
  EXPECT_FALSE(soft.IsOffline());

  // The store cannot be reached: the local page, for every way there.
  GoOffline();
  const std::string offline = folder_ / "program/pcskin/web/nonetworkconnect.htm";
  soft.NavigateHome();
  EXPECT_EQ(Url(soft), offline);
  EXPECT_TRUE(soft.IsOffline());
  // An explicit address is opened as given even while the store is down. It also moves the browser
  // off the offline page, so the search that follows has to navigate back there to pass.
  soft.PostNavigate(L"http://elsewhere/");
  EXPECT_EQ(Url(soft), "http://elsewhere/");
  soft.SearchApp(L"x");
  EXPECT_EQ(Url(soft), offline);
  soft.ShowAppDetail(7);
  EXPECT_EQ(Url(soft), offline);
}

// The frame maximises and restores: it places each page on its page area and tells it. The
// browser fills the page at each size, and nothing of the page lies under it (the games and
// e-book pages' refresh button stands in a bar above it).
TEST_F(StorePagesTest, TheBrowserFillsItsPageAtEverySizeWithNothingUnderIt) {
  CMainAppPageUI soft;
  CGameAppPageUI games;
  CSubjectAppPageUI topics({});
  ASSERT_TRUE(soft.CreatePage(frame_));
  ASSERT_TRUE(games.CreatePage(frame_));
  ASSERT_TRUE(topics.CreatePage(frame_));
  struct Step {
    plat::WPARAM command;
    ui::SIZE size;
  };
  // Both maximised sizes are followed by the same restored size, so the layout is checked when
  // growing and when shrinking back from two different widths.
  const Step steps[] = {{plat::SC_MAXIMIZE, {1280, 661}}, {plat::SC_RESTORE, {980, 490}}, {plat::SC_MAXIMIZE, {1920, 941}},
                        {plat::SC_RESTORE, {980, 490}}};
  for (CMainAppPageUI* page : {static_cast<CMainAppPageUI*>(&soft), static_cast<CMainAppPageUI*>(&games),
                               static_cast<CMainAppPageUI*>(&topics)}) {
    for (const Step& step : steps) {
      // The page is resized before it is told of the command, and SWP_NOMOVE makes the two zero
      // coordinates ignored.
      ui::SetWindowPos(page->GetHWND(), nullptr, 0, 0, step.size.cx, step.size.cy, plat::SWP_NOMOVE);
      plat::PostMessage(page->GetHWND(), plat::WM_SYSCOMMAND, step.command, 0);
      Pump();
      std::string all;
      // The faults are joined into one text, so a failure shows all of them together with the size
      // at which they occurred.
      for (const std::string& fault : ui::testing::LayoutFaults(&page->PaintManager(), step.size)) all += fault + "\n";
      EXPECT_TRUE(all.empty()) << step.size.cx << "x" << step.size.cy << ":\n" << all;
      const ui::RECT browser = page->Browser()->GetPos();
      // Just the right and bottom edges are compared, because the top differs between pages: two
      // of them have the refresh bar above the browser.
      EXPECT_EQ(browser.right, step.size.cx);
      EXPECT_EQ(browser.bottom, step.size.cy);
    }
  }
}

TEST_F(StorePagesTest, DeviceEventsReachTheBridge) {
  CMainAppPageUI soft;
  ASSERT_TRUE(soft.CreatePage(frame_));
  // The message carries no data, so the device has to be in the shared state before it is posted.
  ASSERT_TRUE(GetSharedDeviceState().WriteDeviceJson(
      LR"({"DeviceID":"","VendorID":6353,"ProductID":20199,"ManufactureName":"Google","ProductName":"Pixel","SerialNum":"E2E1","UsbCtrlName":"\\\\.\\1-2","PDAPlatform":3,"GuideState":0,"UsbPort":2})"));
  plat::PostMessage(soft.GetHWND(), kMsgConnected, 0, 0);
  Pump();
  EXPECT_EQ(soft.Bridge()->DeviceSerial(), L"E2E1");
  // The key is UsbCtrlName, an underscore and UsbPort. The JSON escapes decode to \\.\1-2, and
  // port 2 makes it \\.\1-2_2.
  EXPECT_EQ(soft.Bridge()->DeviceKey(), L"\\\\.\\1-2_2");
  // The text NULL in place of JSON means no device. The same message then makes the bridge drop
  // the key it held.
  ASSERT_TRUE(GetSharedDeviceState().WriteDeviceJson(L"NULL"));
  plat::PostMessage(soft.GetHWND(), kMsgConnected, 0, 0);
  Pump();
  EXPECT_EQ(soft.Bridge()->DeviceKey(), L"");

  // The bridge's page messages end at the page, payloads freed.
  plat::PostMessage(soft.GetHWND(), kMsgWebUninstallApp, 0, reinterpret_cast<plat::LPARAM>(new std::wstring(L"com.a")));
  plat::PostMessage(soft.GetHWND(), kMsgWebReGetApp, 0, 0);
  Pump();
}

TEST_F(StorePagesTest, TheEBookSettingIsFetchedOffThePageThreadAndStored) {
  storesim::StoreSimProcess sim;
  ASSERT_TRUE(sim.Running());
  // Points the endpoints at the simulated store before the page is created, as this test needs
  // real replies and the fixture's own socket gives none.
  WriteEndpoints(sim.HttpBase());
  std::vector<std::pair<bool, plat::DWORD>> shown;
  // The callback notes the thread it runs on, which lets the test prove that the fetch did not run
  // on the page's thread.
  CSubjectAppPageUI topics([&shown](bool visible) { shown.emplace_back(visible, plat::GetCurrentThreadId()); });
  ASSERT_TRUE(topics.CreatePage(frame_));
  topics.FetchEBookSettings();
  // The vector is filled from another thread without a lock, so it may be read only after
  // StopFetch; the checks rely on the callback having finished by then.
  topics.StopFetch();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].first);
  EXPECT_NE(shown[0].second, plat::GetCurrentThreadId());
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(kConfigEBookVisible), L"true");

  // A reply that is not the setting hides the tab; no reply changes nothing.
  ASSERT_TRUE(sim.SetMode("/v2/ebooksettings.htm", "bad"));
  topics.FetchEBookSettings();
  topics.StopFetch();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_FALSE(shown[1].first);
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(kConfigEBookVisible), L"false");
  ASSERT_TRUE(sim.SetMode("/v2/ebooksettings.htm", "fail"));
  topics.FetchEBookSettings();
  topics.StopFetch();
  // Still two entries, and the stored value is the false left by the bad reply: a failed request
  // neither calls back nor writes the setting.
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(kConfigEBookVisible), L"false");
}

}  // namespace
