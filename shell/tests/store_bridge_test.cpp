// The store's window.external, called as a page calls it (through the browser control, which
// checks the page's origin): what reaches the services program's worker window, the main
// frame and the hosting page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/string_utils.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/net/socket.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/pages/store/app_web_browser_javascript.h"
#include "shell/pages/store/store_task_ids.h"
#include "shell/shell_defs.h"
#include "ui/web/web_browser.h"

namespace {

// The initializer runs before main, so the variable is in the environment before any test body or
// SetUp makes a window. The last argument of setenv replaces an inherited value.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// What the stand-in windows got: "frame 0x3401 pkg", "page 0x3402 pkg", "worker 0x8415".
std::vector<std::string> g_seen;

// At least four upper-case digits, so expected strings must be spelled "0x340B", not "0x340b". The
// 16 bytes hold "0x", the eight digits of a full 32-bit value and the terminator.
std::string Hex(plat::UINT message) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", message);
  return text;
}

// Takes ownership: the string is deleted on return, so a payload may be passed here once. A null
// pointer reads as "(none)".
std::string TakeText(plat::LPARAM value) {
  std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(value));
  return text ? plat::WideToUtf8(*text) : "(none)";
}

// Reads and frees the payload the bridge posted, by message.
std::string Payload(plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  // Which parameter holds a pointer, and to what type, depends on the message. A case must delete
  // through the type the sender allocated, so a new message with a payload needs its own case
  // here.
  switch (message) {
    case kMsgUpdateApp:
    case kMsgWebUninstallApp:
    case kMsgNavigateSoftware:
    case kMsgShowStoreKind: return " " + TakeText(lparam);
    // Both parameters own a string here: the kind travels in wparam and the link in lparam.
    case kMsgNavigateStoreKind: {
      const std::string kind = TakeText(static_cast<plat::LPARAM>(wparam));
      return " " + kind + " " + TakeText(lparam);
    }
    case kMsgUpdateCountSet: {
      std::unique_ptr<int> cell(reinterpret_cast<int*>(lparam));
      return " " + std::to_string(*cell);
    }
    case kMsgShowAppDetail: {
      std::unique_ptr<std::int64_t> cell(reinterpret_cast<std::int64_t*>(lparam));
      return " " + std::to_string(*cell);
    }
    // This lparam is a plain number, not a pointer. It is the 2 in the "frame 0x4402 2" that the
    // tests expect when an install fails.
    case kMsgAgentRefusedNotice: return " " + std::to_string(lparam);
    // A payload on a message without a case still shows up in the record, so a test that expects
    // none fails instead of missing it.
    default: return lparam ? " (payload)" : "";
  }
}

plat::LRESULT StandInProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  // From WM_USER up to 0xBFFF lie the messages programs define themselves. System messages below
  // and registered ones from 0xC000 up would add noise to the record, so they go to the default
  // handling.
  if (message >= plat::WM_USER && message < 0xC000) {
    wchar_t title[64] = {};
    plat::GetWindowText(hwnd, title, 64);
    // The windows are told apart by title, not by handle. Anything not titled kMainFrameTitle is
    // recorded as "page".
    const std::string who = std::wstring(title) == kMainFrameTitle ? "frame" : "page";
    g_seen.push_back(who + " " + Hex(message) + Payload(message, wparam, lparam));
    return 0;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// A class left over from an earlier call is unregistered first, because registering a name twice
// fails. When there is none, the failed UnregisterClass changes nothing.
plat::HWND MakeWindow(const wchar_t* class_name, const wchar_t* title) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = StandInProc;
  window_class.lpszClassName = class_name;
  plat::UnregisterClass(class_name, nullptr);
  plat::RegisterClass(&window_class);
  return plat::CreateWindowEx(0, class_name, title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// PeekMessage does not wait, so the loop ends once the thread's queue is empty. Posted messages
// reach StandInProc through this loop, so without it g_seen stays behind what the bridge posted.
void Pump() {
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
}

// Pumps first, then empties the record, so a call reports what arrived since the previous one.
// Tests also use it to drop messages they don't care about.
std::vector<std::string> TakeSeen() {
  Pump();
  return std::exchange(g_seen, {});
}

ui::Variant T(const std::wstring& text) { return ui::Variant::FromString(text); }
// The tests pass 5000000001 through here, which needs a long of 64 bits.
ui::Variant N(long value) { return ui::Variant::FromInt(value); }

// A call runs from Call through browser_, which checks the origin, to bridge_. Its effects are
// then read in two places: Sent for what the worker window received, and TakeSeen for what was
// posted to the frame and the page. The windows must exist before the bridge, which gets their
// handles in its constructor.
class StoreBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The store answers on a port of this test.
    store_ = plat::ListenTcp(0, &port_);
    ASSERT_NE(store_, plat::INVALID_SOCKET);
    // The port is known only after ListenTcp has filled port_, so the origin differs from run to
    // run. The settings file and both origin lists below have to be built from this same string.
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the bridge is made.
    std::ofstream(folders_.UseProgramFolder() + "/endpoints.ini")
        << "[Endpoints]\nStoreWeb=" << origin_ << "\nMarketplace=http://market.example\n";
    frame_ = MakeWindow(kMainFrameClass, kMainFrameTitle);
    page_ = MakeWindow(L"StoreBridgeTestPage", L"QuilMainAppPageUI");
    worker_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle);
    // The channel is a shared instance, and one test shortens its timeout. Setting it here keeps
    // that from reaching the next test.
    CWorkerWndChannel::GetInstance()->SetSendTimeout(CWorkerWndChannel::kSendTimeoutMs);
    // The remembered task ids are static and outlive a fixture. An id left by an earlier test
    // would otherwise be found by a later cancel.
    CStoreTaskIds::Clear();
    // Drops whatever making the windows put in the record, so a test starts with an empty one.
    TakeSeen();
    bridge_ = new CAppWebBrowserJavaScript(page_, frame_);
    bridge_->SetAllowedOrigins({origin_, "http://market.example"});
    browser_.SetAllowedOrigins({origin_, "http://market.example"});
    browser_.SetWebBrowserEventHandler(bridge_);
  }

  void TearDown() override {
    // The browser keeps a plain pointer to its handler, so it is detached before the bridge is
    // released.
    browser_.SetWebBrowserEventHandler(nullptr);
    bridge_->Release();
    worker_.reset();
    for (plat::HWND hwnd : {frame_, page_}) {
      if (plat::IsWindow(hwnd)) plat::DestroyWindow(hwnd);
    }
    // g_seen is global, so leftovers are cleared here rather than showing up in the next test.
    TakeSeen();
    // A class can't be unregistered while a window of it exists, so this comes after the windows
    // are destroyed. The notice's class is registered by just one test; for the others the call
    // fails without effect.
    for (const wchar_t* name : {kMainFrameClass, L"StoreBridgeTestPage", kMalwareDialogClass}) {
      plat::UnregisterClass(name, nullptr);
    }
    // The network test closes the socket itself and resets the member, which keeps it from being
    // closed twice.
    if (store_ != plat::INVALID_SOCKET) plat::closesocket(store_);
  }

  // A call of the store page; the JSON text of its answer ("" when refused).
  std::string Call(const std::wstring& name, const std::vector<ui::Variant>& args) {
    return browser_.OnExternalCall(origin_, name, args);
  }
  // Passes the six arguments in the order InstallApp takes them: id, name, link, icon, size,
  // package. The icon is fixed, and the install test looks for that same link in the message.
  std::string Install(const std::wstring& id, const std::wstring& name, const std::wstring& url,
                      const std::wstring& size, const std::wstring& package) {
    return Call(L"InstallApp", {T(id), T(name), T(url), T(L"http://x/i.png"), T(size), T(package)});
  }
  // What the worker window received since the last ForgetSent.
  std::vector<WindowStandIn::Message> Sent() const { return worker_->Received(); }
  void ForgetSent() { worker_->ForgetReceived(); }
  static std::string Field(const std::string& bytes, std::uint16_t tag) {
    // The tests read the message with the program's own parser. The field is returned as a string
    // of its own, so it doesn't depend on this local parser.
    CTaggedMsgParser parser(false, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    parser.Parse();
    return CTaggedMsgParser::GetFieldString(&parser, tag);
  }

  ScopedUserFolders folders_;
  plat::SOCKET store_ = plat::INVALID_SOCKET;
  plat::WORD port_ = 0;
  std::string origin_;
  plat::HWND frame_ = nullptr;
  plat::HWND page_ = nullptr;
  std::unique_ptr<WindowStandIn> worker_;
  CAppWebBrowserJavaScript* bridge_ = nullptr;
  ui::CWebBrowserUI browser_;
};

TEST_F(StoreBridgeTest, EveryMethodResolvesByItsNameIgnoringCaseAndWidthOnly) {
  size_t count = 0;
  const auto* table = CAppWebBrowserJavaScript::MethodTable(&count);
  // Pins the size of the table: adding or removing a method means changing this number too.
  ASSERT_EQ(count, 30u);
  for (size_t i = 0; i < count; ++i) {
    ui::DISPID id = 0;
    EXPECT_EQ(bridge_->GetIDsOfNames(table[i].name, &id), plat::S_OK) << plat::WideToUtf8(table[i].name);
    EXPECT_EQ(id, table[i].id);
  }
  const struct {
    const wchar_t* name;
    ui::DISPID id;
  } cases[] = {{L"installapp", 13601}, {L"ＩｎｓｔａｌｌＡｐｐ", 13601}, {L"JUDGENETWORK", 13703},
               {L"InstallAppX", -1},   {L"Install", -1},                 {L"", -1}};
  // An id of -1 marks a name that must not resolve. Full-width letters and other casing match,
  // while a longer name, a mere prefix and an empty name don't.
  for (const auto& c : cases) {
    ui::DISPID id = -1;
    EXPECT_EQ(bridge_->GetIDsOfNames(c.name, &id), c.id < 0 ? ui::DISP_E_UNKNOWNNAME : plat::S_OK);
    if (c.id >= 0) {
      EXPECT_EQ(id, c.id);
    }
  }
  ui::Variant result;
  EXPECT_EQ(bridge_->Invoke(99999, {}, &result), plat::E_NOTIMPL);
}

TEST_F(StoreBridgeTest, InstallSendsTheStoreInstallWithA64BitSizeAndRemembersTheTask) {
  // Quotes, an ampersand and Chinese characters have to arrive unchanged as UTF-8. The size lies
  // above 4294967296, so a 32-bit field would cut 5000000000 down to 705032704.
  const std::wstring name = L"Tom's \"便签\" & more";
  EXPECT_EQ(Install(L"1001", name, L"http://s/a.apk", L"5000000000", L"com.quilstore.notes"), "1");
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].first, kMsgTaskStoreInstall);
  const std::string bytes = Sent()[0].second;
  // The id is computed again from the same app id, name, package and size. A bridge that passed
  // any of them on differently would most likely send another id.
  const std::uint64_t task = CUtilityFuncs::MakeAppTaskId(1001, name, L"com.quilstore.notes", 5000000000LL);
  // The unsigned 64-bit id is written as signed decimal text, hence the cast.
  EXPECT_EQ(Field(bytes, kTagAppId), std::to_string(static_cast<std::int64_t>(task)));
  EXPECT_EQ(Field(bytes, kTagAppName), plat::WideToUtf8(name));
  EXPECT_EQ(Field(bytes, kTagSize), "5000000000");
  EXPECT_EQ(Field(bytes, kTagDownloadUrl), "http://s/a.apk");
  EXPECT_EQ(Field(bytes, kTagStoreIcon), "http://x/i.png");
  EXPECT_EQ(Field(bytes, kTagPackageName), "com.quilstore.notes");
  EXPECT_EQ(Field(bytes, kTagOption), "1");
  CTaggedMsgParser parser(false, static_cast<std::uint32_t>(bytes.size()), bytes.data());
  parser.Parse();
  std::uint32_t length = 0;
  const unsigned char* command = parser.GetField(kTagCommand, &length);
  ASSERT_EQ(length, 2u);
  // The command is two bytes, high byte first: 0x00 and 0xC8 give 200. The length is asserted
  // above because both bytes are read here.
  EXPECT_EQ((command[0] << 8) | command[1], 200);
  // An accepted install posts nothing to the frame or the page.
  EXPECT_TRUE(TakeSeen().empty());
  // Take hands out the ids remembered for an app and removes them. One install must have left
  // exactly one.
  EXPECT_EQ(CStoreTaskIds::Take(1001), std::vector<std::uint64_t>{task});

  // No name: the package name stands in, in the message and in the task id.
  ForgetSent();
  Install(L"1002", L"", L"http://s/b.apk", L"10", L"com.b");
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Field(Sent()[0].second, kTagAppName), "com.b");
  EXPECT_EQ(Field(Sent()[0].second, kTagAppId),
            std::to_string(static_cast<std::int64_t>(CUtilityFuncs::MakeAppTaskId(1002, L"com.b", L"com.b", 10))));
  // Numbers given as numbers are taken as their decimal text.
  ForgetSent();
  Call(L"InstallApp", {N(1003), T(L"C"), T(L"http://s/c.apk"), T(L""), N(77), T(L"com.c")});
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Field(Sent()[0].second, kTagSize), "77");
}

TEST_F(StoreBridgeTest, UnusableInstallsQueueNothingAndShowTheNoticeUnlessItIsOpen) {
  const struct {
    const char* what;
    std::vector<ui::Variant> args;
    bool notice;
  } cases[] = {
      {"no name, no package", {T(L"1"), T(L""), T(L"http://s/a.apk"), T(L""), T(L"1"), T(L"")}, true},
      {"no link", {T(L"1"), T(L"A"), T(L""), T(L""), T(L"1"), T(L"com.a")}, true},
      {"id not a number", {T(L"12ab"), T(L"A"), T(L"http://s/a.apk"), T(L""), T(L"1"), T(L"com.a")}, true},
      {"size not a number", {T(L"1"), T(L"A"), T(L"http://s/a.apk"), T(L""), T(L"1e9"), T(L"com.a")}, true},
      {"negative size", {T(L"1"), T(L"A"), T(L"http://s/a.apk"), T(L""), T(L"-5"), T(L"com.a")}, true},
      {"a local file", {T(L"1"), T(L"A"), T(L"file:///etc/hostname"), T(L""), T(L"1"), T(L"com.a")}, true},
      {"another scheme", {T(L"1"), T(L"A"), T(L"ftp://s/a.apk"), T(L""), T(L"1"), T(L"com.a")}, true},
      {"five arguments", {T(L"1"), T(L"A"), T(L"http://s/a.apk"), T(L""), T(L"1")}, false},
      {"seven arguments", {T(L"1"), T(L"A"), T(L"u"), T(L""), T(L"1"), T(L"p"), T(L"x")}, false},
      {"an argument of no kind", {T(L"1"), ui::Variant{}, T(L"u"), T(L""), T(L"1"), T(L"p")}, false},
  };
  for (const auto& c : cases) {
    // "0" means the method ran and turned the install down, which also brings the notice. The
    // empty answer means the call was refused for the number or kind of its arguments, and then no
    // notice appears.
    EXPECT_EQ(Call(L"InstallApp", c.args), c.notice ? "0" : "") << c.what;
    EXPECT_TRUE(Sent().empty()) << c.what;
    const std::vector<std::string> seen = TakeSeen();
    EXPECT_EQ(seen, c.notice ? std::vector<std::string>{"frame 0x4402 2"} : std::vector<std::string>{}) << c.what;
  }
  // While the notice is open, no second one.
  const plat::HWND notice = MakeWindow(kMalwareDialogClass, kMainFrameTitle);
  Install(L"1", L"", L"http://s/a.apk", L"1", L"");
  EXPECT_TRUE(TakeSeen().empty());
  // TearDown destroys just the frame and the page, and the notice's class can't be unregistered
  // while this window lives.
  plat::DestroyWindow(notice);
}

TEST_F(StoreBridgeTest, AnInstallTheServicesDoNotTakeShowsTheNotice) {
  // With the worker window gone, the install has no receiver. The bridge must treat that like a
  // refusal and tell the frame.
  worker_.reset();
  Install(L"1", L"A", L"http://s/a.apk", L"1", L"com.a");
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"frame 0x4402 2"});
  Call(L"ExInstallAppJson", {T(LR"({"id":7,"size":9,"name":"N","url":"http://s/n.apk","icon":"","packageName":"com.n","minSdk":8,"pubkey":""})")});
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"frame 0x4402 2"});

  // A worker window that does not answer within the bound.
  worker_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle);
  worker_->HoldReplies();
  // A short bound keeps the test from waiting out the usual timeout. SetUp puts the usual value
  // back for the next test.
  CWorkerWndChannel::GetInstance()->SetSendTimeout(200);
  Install(L"1", L"A", L"http://s/a.apk", L"1", L"com.a");
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"frame 0x4402 2"});
}

TEST_F(StoreBridgeTest, JsonInstallsSendOneCheckedTask) {
  const std::wstring json =
      LR"({"id":1002,"size":120000,"name":"天气 & \"Co\"","url":"http://s/w.apk","icon":"http://s/w.png","packageName":"com.quilstore.weather","minSdk":8,"pubkey":""})";
  EXPECT_EQ(Call(L"ExInstallAppJson", {T(json)}), "1");
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].first, kMsgTaskJsonInstall);
  // Unlike the tagged message of InstallApp, this one carries the page's JSON text itself, turned
  // into UTF-8 and otherwise unchanged.
  EXPECT_EQ(Sent()[0].second, plat::WideToUtf8(json));
  // The app id is read from the JSON, so a cancel can find this task just like one from
  // InstallApp.
  EXPECT_EQ(CStoreTaskIds::Take(1002).size(), 1u);
  // In turn: no text, no fields, an array, missing fields, text that isn't JSON, and a complete
  // object whose link is not a web link. Each has to end in the notice with nothing sent.
  for (const wchar_t* bad : {L"", L"{}", L"[1,2]", L"{\"id\":1}", L"not json",
                             LR"({"id":8,"size":9,"name":"N","url":"file:///etc/passwd","icon":"","packageName":"com.n","minSdk":8,"pubkey":""})"}) {
    ForgetSent();
    Call(L"ExInstallAppJson", {T(bad)});
    EXPECT_TRUE(Sent().empty()) << plat::WideToUtf8(bad);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"frame 0x4402 2"}) << plat::WideToUtf8(bad);
  }
}

TEST_F(StoreBridgeTest, CancelsReachTheTaskQueueForTheTasksThisStoreQueued) {
  std::vector<std::string> tasks;
  for (const wchar_t* id : {L"11", L"12", L"13"}) {
    Install(id, std::wstring(L"App ") + id, L"http://s/a.apk", L"5", L"com.a");
    // The worker window's list grows with each install, so the last entry is the one just sent.
    // App id and name differ between the three, which gives each its own task id.
    tasks.push_back(Field(Sent().back().second, kTagAppId));
  }
  ForgetSent();
  Call(L"CancelAllApp", {T(LR"({"data":[{"appId":11},{"appId":12},{"appId":99}]})")});
  Call(L"CancelOneApp", {N(13)});
  Call(L"CancelOneApp", {N(13)});  // nothing left to cancel
  // Apps 11 and 12 come from the list and 13 from the single cancel. App 99 was never queued, and
  // the second cancel of 13 finds its id already taken, so neither sends anything.
  ASSERT_EQ(Sent().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Sent()[i].first, kMsgTaskCancel);
    // The cancels carry the ids of the installs, in the order they were asked for.
    EXPECT_EQ(Field(Sent()[i].second, kTagAppId), tasks[i]);
  }
  // The frame's count follows the download-task window, which hears the services' cancels.
  EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(StoreBridgeTest, TaskIdsOfAll64BitsTravelAsTheServicesWriteThem) {
  // Apps until task ids with the top bit set and clear were both sent (the id is a hash).
  bool negative = false;
  bool positive = false;
  // The loop stops as soon as both signs have been seen. The app id is the one input that changes,
  // and the upper limit keeps the test finite.
  for (long app = 1; app < 1000 && !(negative && positive); ++app) {
    ForgetSent();
    ASSERT_EQ(Install(std::to_wstring(app), L"Notes", L"http://s/a.apk", L"5000", L"com.quilstore.notes"), "1");
    ASSERT_EQ(Sent().size(), 1u);
    const std::uint64_t task = CUtilityFuncs::MakeAppTaskId(app, L"Notes", L"com.quilstore.notes", 5000);
    const std::string text = Field(Sent()[0].second, kTagAppId);
    EXPECT_EQ(text, std::to_string(static_cast<std::int64_t>(task)));
    // The text must lead back to the same 64 bits. An id with all bits set, for example, is
    // written as "-1" and has to be read as that id again.
    EXPECT_EQ(static_cast<std::uint64_t>(ParseTaskId(text)), task);
    (task >> 63 ? negative : positive) = true;
  }
  // Without this check the loop could run out having tried one sign alone, and the test would
  // still pass.
  EXPECT_TRUE(negative && positive);
}

TEST_F(StoreBridgeTest, AnInstallTheServicesRefuseIsAnsweredToThePageAndShowsTheNotice) {
  // A worker window that refuses every task command, as the services do with a full queue.
  worker_.reset();
  // The old window is destroyed first. Otherwise two windows of the same class and title would
  // exist for a moment, since make_unique builds the new one before the assignment drops the old.
  worker_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                            [](plat::DWORD, const std::string&) -> plat::LRESULT {
                                              return kTaskCommandRefused;
                                            });
  EXPECT_EQ(Install(L"1", L"A", L"http://s/a.apk", L"1", L"com.a"), "0");
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"frame 0x4402 2"});
  EXPECT_EQ(Call(L"ExInstallAppJson",
                 {T(LR"({"id":7,"size":9,"name":"N","url":"https://s/n.apk","icon":"","packageName":"com.n","minSdk":8,"pubkey":""})")}),
            "0");
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"frame 0x4402 2"});
  // Nothing refused is there to cancel.
  EXPECT_TRUE(CStoreTaskIds::Take(1).empty());
  EXPECT_TRUE(CStoreTaskIds::Take(7).empty());
}

TEST_F(StoreBridgeTest, PageAndFrameMessagesCarryTheirCopies) {
  // A list gives one message per entry, in list order.
  Call(L"UpdateAllApp", {T(LR"({"data":[{"appPackageName":"com.a"},{"appPackageName":"com.b"}]})")});
  Call(L"UpdateOneApp", {T(L"com.c")});
  Call(L"UnInstallApp", {T(LR"({"data":[{"appPackageName":"com.d"}]})")});
  Call(L"UnInstallOneApp", {T(L"com.e")});
  // An empty package name and, on the next line, text that is not a list post nothing, which is
  // why the expected list has no entry for either.
  Call(L"UnInstallOneApp", {T(L"")});
  Call(L"UpdateAllApp", {T(L"not a list")});
  Call(L"LookAllUpApp", {});
  Call(L"SetTabSelStatus", {T(L"game")});
  Call(L"SetUpdateAppNum", {N(4)});
  Call(L"OpenAppDetail", {T(L"1001")});
  // Too large for 32 bits, so the app id must travel in a 64-bit cell. The call before it shows
  // that an id given as text works as well.
  Call(L"OpenAppDetail", {N(5000000001)});
  Call(L"RefreshScreenShot", {});
  Call(L"SaveScreenShot", {});
  Call(L"GetTMSData", {});
  // Both windows belong to this thread and share its queue, so the record keeps the order of the
  // calls across them.
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{
                            "frame 0x3401 com.a", "frame 0x3401 com.b", "frame 0x3401 com.c",
                            "page 0x3402 com.d", "page 0x3402 com.e", "frame 0x340B", "frame 0x3410 game",
                            "frame 0x3409 4", "frame 0x5406 1001", "frame 0x5406 5000000001","page 0x5402", "page 0x5403",
                            "page 0x3408"}));

  // Without a known parent, the frame's messages are skipped.
  auto* orphan = new CAppWebBrowserJavaScript(page_, nullptr);
  ui::Variant result;
  // Invoked by id on the bridge itself, since browser_ is attached to the fixture's bridge and not
  // to this one.
  orphan->Invoke(kJsUpdateOneApp, {T(L"com.x")}, &result);
  orphan->Invoke(kJsOpenAppDetail, {N(5)}, &result);
  orphan->Release();
  EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(StoreBridgeTest, NavigationMethodsTakeOnlyTheStoresOwnWebLinks) {
  const std::string good = origin_ + "/v2/frame.htm?type=soft&appId=1";
  const struct {
    std::string url;
    bool taken;
  } cases[] = {{good, true},
               {"http://market.example/go/act/other/ebooks.php", true},
               {"javascript:alert(1)", false},
               {"file:///etc/passwd", false},
               {"quil-local://local/etc/passwd", false},
               {"http://evil.example/v2/frame.htm", false},
               {"http://evil.example\\@" + origin_.substr(7) + "/v2/frame.htm", false},
               {origin_ + "/a\nb", false},
               {"", false}};
  for (const auto& c : cases) {
    Call(L"OpenWebviewPageByUrl", {T(plat::Utf8ToWide(c.url))});
    Call(L"Switch2AppDetailPage", {T(L"game"), T(plat::Utf8ToWide(c.url))});
    const std::vector<std::string> seen = TakeSeen();
    // A link that is taken gives one message per method, the second with the kind in front. A
    // refused link must give none from either method.
    const std::vector<std::string> expected =
        c.taken ? std::vector<std::string>{"frame 0x340C " + c.url, "frame 0x3411 game " + c.url}
                : std::vector<std::string>{};
    EXPECT_EQ(seen, expected) << c.url;
  }
}

TEST_F(StoreBridgeTest, AnswersToThePage) {
  EXPECT_EQ(Call(L"IsWebForwardBackJS", {}), "0");
  bridge_->CommandStateChange(ui::CSC_NAVIGATEBACK, true);
  // The answer is a sum: 16 when going back is possible and 1 when going forward is, so both
  // together give 17.
  EXPECT_EQ(Call(L"IsWebForwardBackJS", {}), "16");
  bridge_->CommandStateChange(ui::CSC_NAVIGATEFORWARD, true);
  EXPECT_EQ(Call(L"isWebForwardBackJs", {}), "17");
  // A command other than back and forward leaves the answer as it was.
  bridge_->CommandStateChange(5, false);
  EXPECT_EQ(Call(L"IsWebForwardBackJS", {}), "17");

  // The listening socket from SetUp stands for a store that can be reached. Once it is closed, the
  // same call must answer "0".
  EXPECT_EQ(Call(L"JudgeNetWork", {}), "1");
  plat::closesocket(store_);
  // Tells TearDown that the socket is already closed.
  store_ = plat::INVALID_SOCKET;
  EXPECT_EQ(Call(L"JudgeNetWork", {}), "0");

  // What comes to nothing says so.
  for (const wchar_t* name : {L"ReDownloadOneApp", L"ReInstallOneApp", L"PauseOneApp", L"ResumeOneApp"}) {
    EXPECT_EQ(Call(name, {N(3)}), "0") << plat::WideToUtf8(name);
  }
  for (const wchar_t* name : {L"ReDownloadAllApp", L"ReInstallAllApp", L"PauseAllApp", L"ResumeAllApp"}) {
    EXPECT_EQ(Call(name, {T(LR"({"data":[{"appId":3}]})")}), "0") << plat::WideToUtf8(name);
  }
  EXPECT_EQ(Call(L"ReGetApp", {}), "0");
  // ReGetApp still posts its message to the page, although it answers "0".
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"page 0x3405"});
  EXPECT_TRUE(Sent().empty());

  // Wrong counts and kinds are refused.
  EXPECT_EQ(Call(L"JudgeNetWork", {N(1)}), "");
  EXPECT_EQ(Call(L"OpenAppDetail", {T(L"12x")}), "");
  EXPECT_EQ(Call(L"SetUpdateAppNum", {}), "");
  EXPECT_TRUE(TakeSeen().empty());
}

// Arguments as the page's script passes them: a boolean is no number, neither for a number
// argument nor for an id or a size given as text.
TEST_F(StoreBridgeTest, ABooleanIsNoNumber) {
  const struct {
    const wchar_t* method;
    const char* args;
    const char* answer;
    std::vector<std::string> seen;
  } cases[] = {
      {L"InstallApp", R"([true,"A","http://s/a.apk","","1","com.a"])", "0", {"frame 0x4402 2"}},
      {L"InstallApp", R"(["1","A","http://s/a.apk","",false,"com.a"])", "0", {"frame 0x4402 2"}},
      {L"OpenAppDetail", "[true]", "", {}},
      {L"SetUpdateAppNum", "[true]", "", {}},
  };
  for (const auto& c : cases) {
    // ParseBridgeArgs makes the arguments from JSON text, as a script's call would arrive. A true
    // taken for 1 would pass as a valid app id. InstallApp takes the call and answers "0" with the
    // notice, while the two methods that want a number refuse the call itself.
    EXPECT_EQ(Call(c.method, ui::ParseBridgeArgs(c.args)), c.answer) << c.args;
    EXPECT_TRUE(Sent().empty()) << c.args;
    EXPECT_EQ(TakeSeen(), c.seen) << c.args;
  }
  // Numbers as numbers still count.
  EXPECT_EQ(Call(L"InstallApp", ui::ParseBridgeArgs(R"([1,"A","http://s/a.apk","",1,"com.a"])")), "1");
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(StoreBridgeTest, PagesOfOtherOriginsGetNoAnswer) {
  // Calls the browser control directly, because Call always passes the store's own origin.
  EXPECT_EQ(browser_.OnExternalCall("http://evil.example", L"InstallApp",
                                    {T(L"1"), T(L"A"), T(L"http://s/a.apk"), T(L""), T(L"1"), T(L"com.a")}),
            "");
  // The host is the store's but the port is not, and that makes it another origin.
  EXPECT_EQ(browser_.OnExternalCall("http://127.0.0.1:1", L"JudgeNetWork", {}), "");
  // WebKit's reading of a '\\': the host ends there.
  EXPECT_EQ(browser_.OnExternalCall("http://evil.example\\@" + origin_.substr(7) + "/x", L"JudgeNetWork", {}), "");
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(TakeSeen().empty());
}

TEST(StoreBridgeArguments, NumbersAndTextsConvertByTheirKind) {
  // 9007199254740993 is 2^53 + 1, which a double can't hold, so a detour through one would give
  // ...992. Twenty nines exceed a signed 64-bit number and must fail rather than be clamped. Text
  // that is no number still converts as text, while a value of no kind fails both ways.
  const struct {
    ui::Variant value;
    bool number_ok;
    long long number;
    bool text_ok;
    const wchar_t* text;
  } cases[] = {{N(42), true, 42, true, L"42"},
               {T(L"9007199254740993"), true, 9007199254740993LL, true, L"9007199254740993"},
               {T(L"-7"), true, -7, true, L"-7"},
               {T(L"99999999999999999999"), false, 0, true, L"99999999999999999999"},
               {T(L"1.5"), false, 0, true, L"1.5"},
               {T(L" 1"), false, 0, true, L" 1"},
               {T(L"-"), false, 0, true, L"-"},
               {T(L""), false, 0, true, L""},
               {ui::Variant{}, false, 0, false, L""}};
  for (const auto& c : cases) {
    long long number = 0;
    std::wstring text;
    EXPECT_EQ(CWebBrowserJavascriptHelp::ToNumber(c.value, &number), c.number_ok) << plat::WideToUtf8(c.text);
    if (c.number_ok) {
      EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(CWebBrowserJavascriptHelp::ToText(c.value, &text), c.text_ok);
    if (c.text_ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(StoreDownloadFolder, OnlyAnExistingFolderIsOpenedAndTheDefaultIsMade) {
  ScopedUserFolders folder;
  // None configured: the data folder's "download", made and stored.
  const std::wstring made = CAppWebBrowserJavaScript::DownloadFolderToOpen();
  // The returned folder must really exist on disk, not just be named.
  EXPECT_TRUE(std::filesystem::is_directory(plat::WideToUtf8(made)));
  std::wstring stored;
  CUtilityFuncs::GetDownloadFolderSetting(&stored);
  EXPECT_EQ(stored, made);
  // A file, or a folder that is gone, is not opened.
  std::ofstream(folder / "file.apk") << "PK";
  CUtilityFuncs::SetDownloadFolderSetting(folder.wide("file.apk"));
  EXPECT_EQ(CAppWebBrowserJavaScript::DownloadFolderToOpen(), L"");
  CUtilityFuncs::SetDownloadFolderSetting(folder.wide("gone"));
  EXPECT_EQ(CAppWebBrowserJavaScript::DownloadFolderToOpen(), L"");
  // A configured folder that is missing is not created. That is done for the default alone, when
  // nothing is configured.
  EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
  std::filesystem::create_directories(folder / "mine");
  CUtilityFuncs::SetDownloadFolderSetting(folder.wide("mine"));
  EXPECT_EQ(CAppWebBrowserJavaScript::DownloadFolderToOpen(), folder.wide("mine"));
}

}  // namespace
