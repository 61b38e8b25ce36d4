// Tests of the main frame with stand-in pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/page_factory.h"
#include "shell/shell_defs.h"
#include "shell/startup_steps.h"
#include "shell/tests/support/page_placeholders.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"

namespace {

const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

class FakeTray : public ITrayIcon {
 public:
  bool Add(plat::HWND, const std::wstring&) override { return ++added > 0; }
  bool Remove() override { return ++removed > 0; }
  int added = 0;
  int removed = 0;
};

// Pages as the stand-ins make them; the app manager late, or never.
class TestFactory : public CPageFactory {
 public:
  // The frame is tried with stand-ins in the place of the wizard, the home page and the app
  // manager.
  std::unique_ptr<IWizardPage> CreateWizard(IPageFrame* frame) override {
    for (int waited = 0; hold_wizard && waited < 60000; waited += 5) plat::Sleep(5);
    auto page = std::make_unique<CPlaceholderPage>(kWizardClass, kWizardTitle, IpcTarget::Wizard);
    return page->CreatePage(frame) ? std::move(page) : nullptr;
  }
  std::unique_ptr<IHomePage> CreateHomePage(IPageFrame* frame) override {
    // Made slowly: a page not shown at start that is asked for meanwhile comes too early.
    for (int waited = 0; slow_home && !hidden_page_asked && waited < 3000; waited += 5) plat::Sleep(5);
    auto page = std::make_unique<CPlaceholderPage>(kHomePageClass, kHomePageTitle, IpcTarget::HomePage);
    if (!page->CreatePage(frame)) return nullptr;
    home_made = true;
    return page;
  }
  std::unique_ptr<IAppManagerPage> CreateAppManager(IPageFrame* frame) override {
    HiddenPageAsked();
    if (manager_delay_ms < 0) return nullptr;
    plat::Sleep(static_cast<plat::DWORD>(manager_delay_ms));
    for (int waited = 0; hold_manager && waited < 60000; waited += 5) plat::Sleep(5);
    auto page = std::make_unique<CPlaceholderPage>(kAppManagerClass, kAppManagerTitle, IpcTarget::AppManager);
    return page->CreatePage(frame) ? std::move(page) : nullptr;
  }
  // Stand-ins for the store pages too, which then trace their navigations.
  std::unique_ptr<IStorePage> CreateStorePage(StoreKind kind, IPageFrame* frame) override {
    HiddenPageAsked();
    if (!store_stand_ins) return CPageFactory::CreateStorePage(kind, frame);
    const wchar_t* title = kind == StoreKind::Software ? L"QuilMainAppPageUI"
                           : kind == StoreKind::Games  ? L"QuilGameAppPageUI"
                                                       : L"QuilSubjectAppPageUI";
    auto page = std::make_unique<CPlaceholderPage>(L"CQuilAppWnd", title, IpcTarget::MainFrame);
    return page->CreatePage(frame) ? std::move(page) : nullptr;
  }
  bool store_stand_ins = false;
  int manager_delay_ms = 0;
  // While set, the app manager is not made yet (bounded).
  std::atomic<bool> hold_manager{false};
  // While set, the wizard is not made yet (bounded).
  std::atomic<bool> hold_wizard{false};
  bool slow_home = false;
  std::atomic<bool> home_made{false};
  std::atomic<bool> hidden_page_asked{false};
  std::atomic<int> asked_before_home{0};

 private:
  void HiddenPageAsked() {
    if (!home_made) ++asked_before_home;
    hidden_page_asked = true;
  }
};

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    worker_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle);
    PageTrace::Clear();
  }

  void TearDown() override {
    frame_.reset();
    worker_.reset();
  }

  void Open() {
    parts_.pages = &factory_;
    parts_.tray = &tray_;
    frame_ = std::make_unique<CQuilMAMainFrameWnd>(parts_);
    ASSERT_NE(frame_->Create(nullptr, kMainFrameTitle, kMainFrameStyle, 0, 0, 0, 980, 620), nullptr);
  }
  void OpenWithPages() {
    Open();
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsManagerUiReady() && Page(kHomePageClass, kHomePageTitle); }));
    ASSERT_TRUE(PumpUntil(
        [&] { return plat::FindWindowEx(frame_->GetHWND(), nullptr, L"CQuilAppWnd", L"QuilSubjectAppPageUI"); }));
    // The window shows before the frame holds the page: events reach pages the frame holds.
    ASSERT_TRUE(PumpUntil([&] { return frame_->AreStorePagesReady(); }));
  }

  plat::HWND Page(const wchar_t* class_name, const wchar_t* title) {
    return plat::FindWindowEx(frame_->GetHWND(), nullptr, class_name, title);
  }
  ui::CControlUI* Control(const wchar_t* name) { return frame_->PaintManager().FindControl(name); }
  std::wstring Label() { return Control(L"lab_Model")->GetText(); }
  bool Traced(const std::wstring& entry) {
    const auto entries = PageTrace::Entries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  bool StopAdbSignalled() { return plat::WaitForSingleObject(frame_->StopAdbEvent(), 0) == plat::WAIT_OBJECT_0; }

  static unsigned char* Block(const CTaggedMsgBuilder& message) {
    auto* block = new unsigned char[message.Size()];
    std::memcpy(block, message.Data(), message.Size());
    return block;
  }

  ScopedUserFolders folder_;
  TestFactory factory_;
  FakeTray tray_;
  MainFrameParts parts_;
  // The services program's worker window: the codes and payloads it gets.
  std::unique_ptr<WindowStandIn> worker_;
  std::unique_ptr<CQuilMAMainFrameWnd> frame_;
};

TEST_F(MainFrameTest, DeviceEventsDriveTheLabelTheStripAndTheStopEvent) {
  OpenWithPages();
  const plat::HWND hwnd = frame_->GetHWND();
  // A device JSON that does not parse changes nothing but the present flag.
  ASSERT_TRUE(GetSharedDeviceState().WriteDeviceJson(L"{\"VendorID\":"));
  plat::SendMessage(hwnd, kMsgFrameDevicePresent, 0, 0);
  EXPECT_EQ(Label(), kTextNotConnected);
  EXPECT_TRUE(frame_->IsDevicePresent());

  ASSERT_TRUE(GetSharedDeviceState().WriteDeviceJson(
      L"{\"DeviceID\":\"0x18D1_0x4EE7_0x02\",\"VendorID\":6353,\"ProductID\":20199,\"ManufactureName\":\"G\","
      L"\"ProductName\":\"P\",\"SerialNum\":\"S\",\"UsbCtrlName\":\"1-1\",\"PDAPlatform\":\"Android\","
      L"\"GuideState\":13,\"UsbPort\":2}"));
  plat::SetEvent(frame_->StopAdbEvent());
  plat::SendMessage(hwnd, kMsgFrameDeviceChanged, 0, 0);  // leaves the event as it is
  EXPECT_EQ(Label(), kTextConnecting);
  EXPECT_TRUE(StopAdbSignalled());
  plat::SendMessage(hwnd, kMsgFrameDevicePresent, 0, 0);
  EXPECT_FALSE(StopAdbSignalled());

  // Connected: the home page is told, the strip shows the phone, the prompt is due.
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "2");
  plat::PostMessage(hwnd, kMsgConnected, connected.Size(), reinterpret_cast<plat::LPARAM>(Block(connected)));
  ASSERT_TRUE(PumpUntil([&] { return Traced(L"QuilHomePageUI 9217"); }));
  // Unfinished tasks: the frame's repaint shows the history prompt.
  EXPECT_TRUE(PumpUntil([] { return plat::FindWindow(L"TaskPromptDlg", nullptr) != nullptr; }));
  EXPECT_TRUE(Control(L"hor_onepad")->IsVisible());
  EXPECT_FALSE(Control(L"hor_nopda")->IsVisible());
  EXPECT_EQ(Control(L"btn_dopda")->GetText(), kTextDisconnect);
  EXPECT_EQ(frame_->CurrentPage(), Page(kHomePageClass, kHomePageTitle));

  // The device properties reach the home page, which names the phone on the frame.
  CTaggedMsgBuilder props;
  props.Begin(29);
  props.AddField(kTagResult, 1, "0");
  props.AddField(kTagModel, 6, "Nexus5");
  plat::PostMessage(Page(kHomePageClass, kHomePageTitle), kMsgDeviceProps, props.Size(),
                    reinterpret_cast<plat::LPARAM>(Block(props)));
  ASSERT_TRUE(PumpUntil([&] { return Label() == L"已连接 Nexus5"; }));

  // Gone: the label, the strip, the stop event and the pages' disconnect.
  plat::SendMessage(hwnd, kMsgFrameDeviceGone, 0, 0);
  EXPECT_EQ(Label(), kTextNotConnected);
  EXPECT_TRUE(StopAdbSignalled());
  EXPECT_FALSE(frame_->IsDevicePresent());
  EXPECT_TRUE(Control(L"hor_nopda")->IsVisible());
  ASSERT_TRUE(
      PumpUntil([&] { return Traced(L"QuilAppManagerUI 5125") && Traced(L"QuilHomePageUI ShowConnectPrompt"); }));
  EXPECT_TRUE(PumpUntil([] { return plat::FindWindow(L"TaskPromptDlg", nullptr) == nullptr; }));
}

// "断开连接" lets the phone go: the strip says what the pages now say, and its button connects
// the phone again.
TEST_F(MainFrameTest, TheStripFollowsThePagesWhenThePersonDisconnects) {
  OpenWithPages();
  const plat::HWND hwnd = frame_->GetHWND();
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  plat::PostMessage(hwnd, kMsgConnected, connected.Size(), reinterpret_cast<plat::LPARAM>(Block(connected)));
  ASSERT_TRUE(PumpUntil([&] { return Control(L"btn_dopda")->GetText() == kTextDisconnect; }));
  frame_->SetConnectedLabel(L"Pixel 7");
  ASSERT_EQ(Label(), L"已连接 Pixel 7");
  PageTrace::Clear();

  ASSERT_TRUE(ui::testing::Click(frame_->PaintManager(), L"btn_dopda"));
  ASSERT_TRUE(PumpUntil([&] { return Traced(L"QuilHomePageUI ShowConnectPrompt"); }));
  EXPECT_TRUE(StopAdbSignalled());
  EXPECT_TRUE(Traced(L"QuilAppManagerUI 5125"));
  EXPECT_EQ(Label(), kTextNotConnected);
  EXPECT_TRUE(Control(L"hor_nopda")->IsVisible());
  EXPECT_FALSE(Control(L"hor_onepad")->IsVisible());
  EXPECT_EQ(Control(L"btn_dopda")->GetText(), L"连接手机");

  // Its button now asks the services program to look for the phone again.
  worker_->ForgetReceived();
  ASSERT_TRUE(ui::testing::Click(frame_->PaintManager(), L"btn_dopda"));
  EXPECT_TRUE(worker_->WaitFor(kMsgRescanUsb, nullptr, 60000));
}

// A phone connected while the pages are still being made: they hear of it once they all exist.
TEST_F(MainFrameTest, AConnectionBeforeThePagesExistReachesThemWhenTheyDo) {
  factory_.hold_manager = true;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Page(kHomePageClass, kHomePageTitle) && frame_->AreStorePagesReady(); }));
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  plat::PostMessage(frame_->GetHWND(), kMsgConnected, connected.Size(),
                    reinterpret_cast<plat::LPARAM>(Block(connected)));
  ASSERT_TRUE(PumpUntil([&] { return Control(L"hor_onepad")->IsVisible(); }));
  EXPECT_FALSE(Traced(L"QuilHomePageUI 9217"));
  factory_.hold_manager = false;
  EXPECT_TRUE(PumpUntil([&] { return Traced(L"QuilHomePageUI 9217") && Traced(L"QuilAppManagerUI 9217"); }));
}

// The wizard asked for while the pages are still being made (its guidance to turn USB
// debugging on comes that early): it shows once they all exist.
TEST_F(MainFrameTest, APageAskedForBeforeThePagesExistShowsWhenTheyDo) {
  factory_.hold_manager = true;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Page(kHomePageClass, kHomePageTitle) && frame_->AreStorePagesReady(); }));
  frame_->ShowPageUI(0);
  EXPECT_FALSE(Traced(L"QuilWizardUI ShowWizard 1,0"));
  factory_.hold_manager = false;
  ASSERT_TRUE(PumpUntil([&] { return Traced(L"QuilWizardUI ShowWizard 1,0"); }));
  EXPECT_EQ(frame_->CurrentPage(), Page(kWizardClass, kWizardTitle));
}

// The pages not shown at start are made once the home page is, so they do not hold it up.
TEST_F(MainFrameTest, ThePagesNotShownAreMadeAfterTheHomePage) {
  factory_.slow_home = true;
  OpenWithPages();
  EXPECT_EQ(factory_.asked_before_home, 0);
}

// What the services program sends for the app manager while it is not made yet reaches it once
// it is, in the order it came.
TEST_F(MainFrameTest, ServiceMessagesForAPageNotMadeYetReachItWhenItIs) {
  factory_.hold_manager = true;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return GetUIIpcNode()->ipc_window && Page(kHomePageClass, kHomePageTitle); }));
  for (const plat::ULONG_PTR code : {kMsgAndroidVersion, kMsgStartMarketApp}) {
    const char version[] = "9";
    plat::COPYDATASTRUCT data;
    data.dwData = code;
    data.cbData = sizeof(version);
    data.lpData = const_cast<char*>(version);
    plat::SendMessage(GetUIIpcNode()->ipc_window, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data));
  }
  factory_.hold_manager = false;
  ASSERT_TRUE(PumpUntil([&] { return Traced(L"QuilAppManagerUI 29707"); }));
  const auto entries = PageTrace::Entries();
  const auto version = std::find(entries.begin(), entries.end(), L"QuilAppManagerUI 29699");
  EXPECT_LT(version, std::find(entries.begin(), entries.end(), L"QuilAppManagerUI 29707"));
}

// The help to turn USB debugging on, told before the wizard exists (the phone's plug started
// the program): the wizard gets it and shows once it exists.
TEST_F(MainFrameTest, TheUsbDebuggingHelpBeforeTheWizardExistsReachesItWhenItDoes) {
  factory_.hold_wizard = true;
  Open();
  plat::SendMessage(frame_->GetHWND(), kMsgUiAdbCallFailed, 0, 0);
  EXPECT_EQ(Label(), kTextNotConnected);
  factory_.hold_wizard = false;
  ASSERT_TRUE(PumpUntil([&] { return Traced(L"QuilWizardUI ShowDebugHelp") && Traced(L"QuilWizardUI ShowWizard 1,0"); }));
  EXPECT_EQ(frame_->CurrentPage(), Page(kWizardClass, kWizardTitle));
}

// The frame alone chooses between the wizard and the home page, in the order the device events
// reach it: the help to turn USB debugging on stays until adb comes or the phone goes, however
// late the phone's "连接中..." comes.
TEST_F(MainFrameTest, TheUsbDebuggingHelpStaysUntilAdbComesOrThePhoneGoes) {
  OpenWithPages();
  const plat::HWND hwnd = frame_->GetHWND();
  const plat::HWND wizard = Page(kWizardClass, kWizardTitle);
  const plat::HWND home = Page(kHomePageClass, kHomePageTitle);
  const struct {
    std::vector<plat::UINT> events;
    plat::HWND shown;
  } cases[] = {
      {{kMsgUiAndroidIdentified}, home},
      {{kMsgUiAdbCallFailed}, wizard},
      {{kMsgUiAndroidIdentified, kMsgUiAdbCallFailed, kMsgUiAndroidIdentified}, wizard},
      {{kMsgUiAdbCallFailed, kMsgUiDriverCheckBegins, kMsgUiAndroidIdentified}, home},
      {{kMsgUiAdbCallFailed, kMsgUiDeviceGone, kMsgUiAndroidIdentified}, home},
  };
  for (const auto& c : cases) {
    plat::SendMessage(hwnd, kMsgFrameDeviceGone, 0, 0);
    for (const plat::UINT event : c.events) plat::SendMessage(hwnd, event, 0, 0);
    EXPECT_EQ(frame_->CurrentPage(), c.shown) << c.events.size() << " events, first " << c.events[0];
  }

  // A connection shows the home page and ends the help.
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  plat::SendMessage(hwnd, kMsgUiAdbCallFailed, 0, 0);
  plat::SendMessage(hwnd, kMsgConnected, connected.Size(), reinterpret_cast<plat::LPARAM>(Block(connected)));
  EXPECT_EQ(frame_->CurrentPage(), home);
  plat::SendMessage(hwnd, kMsgUiAndroidIdentified, 0, 0);
  EXPECT_EQ(frame_->CurrentPage(), home);

  // The wizard's connection states reach the home page and show it.
  plat::SendMessage(hwnd, kMsgUiAdbCallFailed, 0, 0);
  PageTrace::Clear();
  frame_->ConnectStatus()->ShowDriverProgress(L"驱动安装中...");
  EXPECT_EQ(frame_->CurrentPage(), home);
  EXPECT_TRUE(PumpUntil([&] { return Traced(L"QuilHomePageUI ShowDriverProgress 驱动安装中..."); }));
}

TEST_F(MainFrameTest, OneHistoryPromptForTwoConnectionsClosedWhenThePhoneGoes) {
  OpenWithPages();
  const plat::HWND hwnd = frame_->GetHWND();
  plat::SendMessage(hwnd, kMsgFrameDevicePresent, 0, 0);
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(kTagUnfinishedTasks, 1, "3");
  for (int i = 0; i < 2; ++i) {
    plat::SendMessage(hwnd, kMsgConnected, connected.Size(), reinterpret_cast<plat::LPARAM>(Block(connected)));
    plat::SendMessage(hwnd, plat::WM_NCPAINT, 0, 0);
  }
  EXPECT_FALSE(frame_->IsHistoryPromptDue());
  ASSERT_TRUE(PumpUntil([] { return plat::FindWindow(L"TaskPromptDlg", nullptr) != nullptr; }));
  const plat::HWND prompt = plat::FindWindow(L"TaskPromptDlg", nullptr);
  plat::Sleep(50);
  ui::testing::PumpMessages();
  EXPECT_EQ(plat::FindWindowEx(nullptr, prompt, L"TaskPromptDlg", nullptr), nullptr);  // only one
  // The phone goes: the prompt closes and its own thread deletes it.
  plat::SendMessage(hwnd, kMsgFrameDeviceGone, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(prompt); }));
}

TEST_F(MainFrameTest, MalformedConnectedEventsDoNotCrash) {
  OpenWithPages();
  const unsigned char garbage[] = {0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF, 1};
  auto* block = new unsigned char[sizeof(garbage)];
  std::memcpy(block, garbage, sizeof(garbage));
  plat::PostMessage(frame_->GetHWND(), kMsgConnected, sizeof(garbage), reinterpret_cast<plat::LPARAM>(block));
  plat::PostMessage(frame_->GetHWND(), kMsgConnected, 0, reinterpret_cast<plat::LPARAM>(new unsigned char[0]));
  ASSERT_TRUE(PumpUntil([&] { return PageTrace::Entries().size() >= 2 && Traced(L"QuilHomePageUI 9217"); }));
  EXPECT_FALSE(frame_->IsHistoryPromptDue());
}

// A page's request for an app's detail in the games or software store ends on the detail:
// showing the store page sends it home, so the detail's navigation comes after.
TEST_F(MainFrameTest, AStoreDetailRequestEndsOnTheDetailNotOnTheStoresHome) {
  factory_.store_stand_ins = true;
  OpenWithPages();
  const std::pair<const wchar_t*, std::wstring> cases[] = {{L"game", L"QuilGameAppPageUI"},
                                                           {L"soft", L"QuilMainAppPageUI"}};
  for (const auto& [kind, page] : cases) {
    PageTrace::Clear();
    const std::wstring detail = L"http://127.0.0.1/detail?kind=" + std::wstring(kind);
    ASSERT_TRUE(plat::PostMessage(frame_->GetHWND(), kMsgNavigateStoreKind,
                                  reinterpret_cast<plat::WPARAM>(new std::wstring(kind)),
                                  reinterpret_cast<plat::LPARAM>(new std::wstring(detail))));
    ASSERT_TRUE(PumpUntil([&] { return Traced(page + L" PostNavigate " + detail); }));
    std::vector<std::wstring> navigations;
    for (const std::wstring& entry : PageTrace::Entries()) {
      if (entry.rfind(page, 0) == 0 && entry.find(L"Navigate") != std::wstring::npos) navigations.push_back(entry);
    }
    ASSERT_FALSE(navigations.empty());
    EXPECT_EQ(navigations.back(), page + L" PostNavigate " + detail) << plat::WideToUtf8(kind);
  }
}

// The task button and the "下载任务" text beside it both show the download-task window.
TEST_F(MainFrameTest, TheTaskButtonAndItsTextShowTheDownloadTaskWindow) {
  OpenWithPages();
  for (const wchar_t* name : {L"btn_updateappnum", L"btn_apptasknum"}) {
    plat::HWND tasks = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (tasks = plat::FindWindow(L"QuilAppDownloadMgrWnd", nullptr)) != nullptr; }));
    plat::ShowWindow(tasks, plat::SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return !plat::IsWindowVisible(tasks); }));
    ASSERT_TRUE(ui::testing::Click(frame_->PaintManager(), name));
    EXPECT_TRUE(PumpUntil([&] { return plat::IsWindowVisible(tasks) != plat::FALSE; })) << plat::WideToUtf8(name);
  }
}

TEST_F(MainFrameTest, TheTabOfThePageShownIsTheOneChosen) {
  OpenWithPages();
  const auto chosen = [&](const wchar_t* name) {
    return static_cast<ui::COptionUI*>(Control(name)->GetInterface(L"Option"))->IsSelected();
  };
  EXPECT_TRUE(chosen(L"opt_homepage"));
  frame_->ShowPageUI(6);
  ASSERT_TRUE(PumpUntil([&] { return chosen(L"opt_appmanagerui"); }));
  EXPECT_FALSE(chosen(L"opt_homepage"));
  // The frame goes back to the phone's page by itself (a connection): its tab shows again, and
  // the home page is shown once (what that showing set off has run when the next page shows).
  PageTrace::Clear();
  frame_->ShowPageUI(1);
  ASSERT_TRUE(PumpUntil([&] { return chosen(L"opt_homepage"); }));
  EXPECT_FALSE(chosen(L"opt_appmanagerui"));
  frame_->ShowPageUI(6);
  ASSERT_TRUE(PumpUntil([&] { return chosen(L"opt_appmanagerui"); }));
  // The home page runs its calls on its own thread: one queued behind them marks them all run.
  std::atomic<bool> home_ran{false};
  CallOnPage(Page(kHomePageClass, kHomePageTitle), [&home_ran] { home_ran = true; });
  ASSERT_TRUE(PumpUntil([&] { return home_ran.load(); }));
  const auto entries = PageTrace::Entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), std::wstring(kHomePageTitle) + L" ShowHomePage 1"), 1);
}

// The e-book setting comes from the store a while after the frame shows: its tab coming or
// going moves none of the others.
TEST_F(MainFrameTest, TheEBookTabComingOrGoingMovesNoOtherTab) {
  Open();
  const wchar_t* const others[] = {L"opt_homepage", L"opt_mainapppage", L"opt_gamepage", L"opt_appmanagerui"};
  const auto places = [&] {
    frame_->PaintManager().UpdateLayout();
    std::vector<ui::RECT> at;
    for (const wchar_t* name : others) at.push_back(Control(name)->GetPos());
    return at;
  };
  const std::vector<ui::RECT> before = places();
  for (const bool visible : {true, false}) {
    frame_->SetBookTabVisible(visible);
    ASSERT_TRUE(PumpUntil([&] { return Control(L"opt_bookpage")->IsVisible() == visible; }));
    EXPECT_EQ(places(), before) << "the e-book tab " << (visible ? "shown" : "hidden");
  }
}

TEST_F(MainFrameTest, TheDeviceStripShowsTheHandUnderThePointer) {
  Open();
  ui::POINT strip;
  ASSERT_TRUE(ui::testing::ControlCentre(frame_->PaintManager(), L"hor_nopda", &strip));
  const plat::HWND hwnd = frame_->GetHWND();
  plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, plat::MAKELPARAM(strip.x, strip.y));
  EXPECT_EQ(frame_->PaintManager().GetCursor(), ui::Cursor::kHand);
  plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, plat::MAKELPARAM(strip.x, 2));
  EXPECT_EQ(frame_->PaintManager().GetCursor(), ui::Cursor::kArrow);
}

TEST_F(MainFrameTest, AMaximisedFrameStaysMaximisedThroughAnUnplug) {
  OpenWithPages();
  const plat::HWND hwnd = frame_->GetHWND();
  ui::ShowWindow(hwnd, plat::SW_SHOWNORMAL);
  plat::SendMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0);
  ASSERT_TRUE(ui::IsZoomed(hwnd));
  plat::SendMessage(hwnd, kMsgFrameDeviceGone, 0, 0);
  EXPECT_TRUE(ui::IsZoomed(hwnd));
  EXPECT_TRUE(Control(L"restorebtn")->IsVisible());
}

TEST_F(MainFrameTest, TaskCountShowsOnItsButton) {
  Open();
  const plat::HWND hwnd = frame_->GetHWND();
  auto* button = static_cast<ui::CButtonUI*>(Control(L"btn_apptasknum"));
  const struct {
    plat::UINT message;
    plat::WPARAM wparam;
    int stored;
    const wchar_t* text;
    const wchar_t* image;
  } steps[] = {{kMsgFrameTaskAdded, 0, 1, L"1", L"res='184' restype='PNG'"},
               {kMsgTaskCount, 0, 1, L"", L"res='181' restype='PNG'"},
               {kMsgFrameTaskAdded, 0, 2, L"2", L"res='184' restype='PNG'"},
               {kMsgTaskCount, 7, 2, L"7", L"res='184' restype='PNG'"}};
  for (const auto& step : steps) {
    plat::SendMessage(hwnd, step.message, step.wparam, 0);
    EXPECT_EQ(frame_->TaskCount(), step.stored) << step.message;
    EXPECT_EQ(button->GetText(), step.text) << step.message;
    EXPECT_EQ(button->GetNormalImage(), step.image) << step.message;
  }
}

TEST_F(MainFrameTest, CaptionBandDragsExceptOverItsControls) {
  Open();
  const plat::HWND hwnd = frame_->GetHWND();
  ui::RECT window;
  ui::GetWindowRect(hwnd, &window);
  const auto hit_at = [&](ui::POINT pt) {
    return plat::SendMessage(hwnd, plat::WM_NCHITTEST, 0, plat::MAKELPARAM(window.left + pt.x, window.top + pt.y));
  };
  const auto hit = [&](const wchar_t* name) {
    ui::POINT pt;
    EXPECT_TRUE(ui::testing::ControlCentre(frame_->PaintManager(), name, &pt)) << name;
    return hit_at(pt);
  };
  EXPECT_EQ(hit(L"lbl_logo"), plat::HTCAPTION);
  EXPECT_EQ(hit(L"pc_version"), plat::HTCAPTION);
  EXPECT_EQ(hit_at({260, 20}), plat::HTCAPTION);  // the band's own background
  for (const wchar_t* name : {L"closebtn", L"opt_homepage", L"edt_searchapp"})
    EXPECT_EQ(hit(name), plat::HTCLIENT) << name;
  EXPECT_EQ(hit(L"lab_Model"), plat::HTCLIENT);  // below the band
  EXPECT_EQ(hit(L"hor_nopda"), plat::HTCLIENT);
}

TEST_F(MainFrameTest, AnApkRequestWaitsForTheDownloadWindowThenReachesTheWorkerWindow) {
  factory_.manager_delay_ms = 300;
  parts_.ready_interval_ms = 20;
  Open();
  const std::string path = "/tmp/相册 app.apk";
  plat::COPYDATASTRUCT data;
  data.dwData = kForwardCommandLineCode;
  data.cbData = static_cast<plat::DWORD>(path.size());
  data.lpData = const_cast<char*>(path.data());
  plat::SendMessage(frame_->GetHWND(), plat::WM_COPYDATA, kLaunchApkFile, reinterpret_cast<plat::LPARAM>(&data));
  ASSERT_TRUE(PumpUntil([&] { return !worker_->Received().empty(); }));
  const WindowStandIn::Message sent = worker_->Received()[0];
  ASSERT_EQ(sent.first, kMsgTaskInstallFromPathAlt);
  const std::string& request = sent.second;
  CTaggedMsgParser parser(false, static_cast<std::uint32_t>(request.size()), request.data());
  ASSERT_EQ(parser.Parse(), 0);
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagCommand), std::string("\x00\xCF", 2));
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, kTagApkPath), path);
}

TEST_F(MainFrameTest, TrayExitClosesWithoutWaitingForAPendingRequest) {
  factory_.manager_delay_ms = -1;  // the download window never comes
  Open();
  const std::string path = "/tmp/x.apk";
  plat::COPYDATASTRUCT data;
  data.dwData = kForwardCommandLineCode;
  data.cbData = static_cast<plat::DWORD>(path.size());
  data.lpData = const_cast<char*>(path.data());
  plat::SendMessage(frame_->GetHWND(), plat::WM_COPYDATA, kLaunchApkFile, reinterpret_cast<plat::LPARAM>(&data));
  // A length without data is no request.
  data.lpData = nullptr;
  plat::SendMessage(frame_->GetHWND(), plat::WM_COPYDATA, kLaunchApkFile, reinterpret_cast<plat::LPARAM>(&data));
  const plat::HWND hwnd = frame_->GetHWND();
  plat::PostMessage(hwnd, kWmCommand, kMenuExit, 0);
  frame_->Run();  // until the frame's destruction posts WM_QUIT
  EXPECT_FALSE(plat::IsWindow(hwnd));
  EXPECT_EQ(tray_.removed, 1);
  EXPECT_TRUE(StopAdbSignalled());
  frame_.reset();  // the UI threads end; nothing waits on the request
  const std::vector<WindowStandIn::Message> sent = worker_->Received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, kMsgTaskGuiClosing);
}

}  // namespace
