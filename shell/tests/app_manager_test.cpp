// The app manager page, headless: the phone's fragments as the IPC window posts them, the rows
// and counts they make, sorting, the row states of an uninstall and its task events; and the
// update check's body and answer merge.
#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/system/user_prompt.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/window/window.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/app_manager/app_update_check.h"
#include "shell/pages/page_frame.h"
#include "shell/shell_defs.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"
#include "ui/render/render_engine.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/test_driver.h"

namespace {

// The initialiser runs before main lets gtest start a test, so the variable is set by the time a
// fixture makes its window. The last argument of setenv makes it replace a value already there.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

AppInfo App(const wchar_t* package, bool system = false) {
  AppInfo app;
  app.PackageName = package;
  app.IsSystem = system ? 1 : 0;
  return app;
}

TEST(AppUpdateCheckTest, BodyIsValidJsonInBatchOrderAndEscapesOutsideText) {
  std::list<AppInfo> batch{App(L"com.a"), App(L"com.\"b\\"), App(L"com.sys", true)};
  batch.front().VersionCode = 7;
  batch.front().Signatures = L"k1,k2";
  const std::wstring body = BuildUpdateCheckBody(batch);
  const std::wstring first =
      L"{\"data\":[{\"packageName\":\"com.a\",\"versonCode\":7, \"signkey\":\"k1,k2\",\"appType\":2},";
  // Only the first entry is compared as text, which pins the key order, the blank before signkey
  // and the spelling versonCode. The other entries go through a JSON parser, which undoes the
  // escapes and so shows that the quote and the backslash in the second name survive.
  EXPECT_EQ(body.substr(0, first.size()), first);
  Poco::JSON::Parser parser;
  const auto root = parser.parse(plat::WideToUtf8(body)).extract<Poco::JSON::Object::Ptr>();
  const auto data = root->getArray("data");
  ASSERT_EQ(data->size(), 3u);
  EXPECT_EQ(data->getObject(1)->getValue<std::string>("packageName"), "com.\"b\\");
  // A system app is sent as appType 1, a user app as 2, as the first entry shows.
  EXPECT_EQ(data->getObject(2)->getValue<int>("appType"), 1);
  // An empty batch still has to give a complete JSON object with an empty array.
  EXPECT_EQ(BuildUpdateCheckBody({}), L"{\"data\":[]}");
}

TEST(AppUpdateCheckTest, AnswerMarksAppsWhateverTheSpellingAndKeepsThePhonesName) {
  std::list<AppInfo> batch{App(L"com.Example.One"), App(L"com.two"), App(L"com.three")};
  const std::string answer =
      R"({"appUpdateResult":[{"packageName":"COM.EXAMPLE.ONE","canUpdate":true,"latestFileId":77,"softwareId":5,)"
      R"("latestApkVersion":"2.0","minSdk":9,"isPubkeyConflict":false},)"
      R"({"packageName":"com.two","canUpdate":false},{"packageName":"com.absent","canUpdate":true}]})";
  // One app of the three is marked: com.two is answered with false, com.three is not in the
  // answer, and com.absent is not in the batch. COM.EXAMPLE.ONE finds com.Example.One, so the
  // match ignores case.
  EXPECT_EQ(MergeUpdateAnswer(answer, &batch), 1);
  const AppInfo& one = batch.front();
  EXPECT_EQ(one.PackageName, L"com.Example.One");
  EXPECT_TRUE(one.CanUpdate);
  // The app id comes from latestFileId, while softwareId has a field of its own.
  EXPECT_EQ(one.AppId, 77);
  EXPECT_EQ(one.SoftwareId, 5);
  EXPECT_EQ(one.LatestVersionName, L"2.0");
  // An answer that does not parse marks nothing and keeps earlier marks.
  EXPECT_EQ(MergeUpdateAnswer("{not json", &batch), 1);
  // The count returned is of the marked apps in the batch, not of those this answer marked: with
  // nothing to read it is still 1.
  EXPECT_EQ(MergeUpdateAnswer("", &batch), 1);
}

TEST(AppUpdateCheckTest, TopAppsAreTheNamedUpdatesFilledWithUserUpdates) {
  std::vector<AppInfo> updates;
  for (const wchar_t* name : {L"u1", L"u2", L"u3", L"u4", L"u5", L"u6"}) updates.push_back(App(name));
  // The system update is put first on purpose. A fill that took updates simply in list order would
  // pick s0 before u1.
  updates.insert(updates.begin(), App(L"s0", true));
  auto names = [](const std::vector<AppInfo>& apps) {
    std::wstring text;
    for (const AppInfo& app : apps) text += app.PackageName + L" ";
    return text;
  };
  // The named apps come first, in the order they were named, and then user updates in list order
  // until there are four. u5, u6 and the system app s0 are left out.
  EXPECT_EQ(names(SelectTopApps({L"u4", L"u2"}, updates)), L"u4 u2 u1 u3 ");
  // Neither name matches, U1 because case counts here, and without one named update nothing is
  // filled in: the result is empty rather than four user updates.
  EXPECT_EQ(names(SelectTopApps({L"other", L"U1"}, updates)), L"");
  // Four is only the point up to which the list is filled. Five named updates all stay.
  EXPECT_EQ(names(SelectTopApps({L"u1", L"u2", L"u3", L"u4", L"u5"}, updates)), L"u1 u2 u3 u4 u5 ");
}

// The home page as the app manager sees it: the top apps it was handed (from any thread).
class RecordingHome : public IHomePage {
 public:
  plat::HWND GetHWND() const override { return nullptr; }
  void ShowHomePage(int) override {}
  void ShowConnecting() override {}
  void ShowConnectInit() override {}
  void ShowConnectPrompt() override {}
  void ShowDriverDownloading() override {}
  void ShowDriverProgress(const std::wstring&) override {}
  void ShowRetryText(const std::wstring&) override {}
  // Keeps each call as one string, the package names each followed by a blank, then a slash and
  // the total, such as "com.a com.b / 3". A test can then check the apps, their order, the total
  // and the number of calls in one comparison.
  void SetTopApps(std::vector<AppInfo> apps, int total) override {
    std::lock_guard lock(mutex);
    std::wstring names;
    for (const AppInfo& app : apps) names += app.PackageName + L" ";
    handed.push_back(names + L"/ " + std::to_wstring(total));
  }
  // Returns a copy made under the lock, so a test can compare it while another thread hands over
  // more apps.
  std::vector<std::wstring> Handed() {
    std::lock_guard lock(mutex);
    return handed;
  }

  std::mutex mutex;
  std::vector<std::wstring> handed;
};

class StubFrame : public CInertPageFrame {
 public:
  void ShowPageUI(int page) override { shown_page = page; }
  int UpdateCount() const override { return update_count; }
  void SetUpdateCount(int count) override { update_count = count; }
  IHomePage* HomePage() const override { return home; }

  // The three values are atomic because the test reads them while the page may be using the frame
  // from its own thread. The counts start at -1, which no real count equals, so a test that sees 0
  // knows that the page reported it.
  std::atomic<RecordingHome*> home{nullptr};
  std::atomic<int> update_count{-1};
  std::atomic<int> shown_page{-1};
};

class AppManagerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    // The number is a time limit in milliseconds for reading the phone's list. It is large here so
    // that it does not end a walk in the middle of a test; the walk test at the end passes 200 to
    // see it run out.
    page_ = std::make_unique<CAppManagerUI>(nullptr, 60000);
    ASSERT_TRUE(page_->CreatePageWindow(&frame_));
  }
  void TearDown() override {
    // The list thread is stopped before the page it works on is destroyed. The messages still
    // queued are then pumped away so that they do not run into the next test.
    page_->StopUIListThread();
    page_.reset();
    ui::testing::PumpMessages();
  }

  // Posts bytes in the form the page expects them: the length in wParam and a heap block in
  // lParam, which belongs to the receiver once posted. An empty string still gives a non-null
  // pointer, with length 0; that is how the tests mark the end of a list. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void PostBlock(plat::UINT message, const std::string& bytes) {
    auto* block = new unsigned char[bytes.size()];
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), message, bytes.size(), reinterpret_cast<plat::LPARAM>(block)));
  }
  // The total stays 9 whatever rows are sent, so the counts the tests expect can only come from
  // the rows themselves.
  void Fragment(const std::string& apps) {
    PostBlock(kMsgAppListFragment, R"({"result":0,"total":9,"data":[)" + apps + "]}");
  }
  // Builds a task event as a tagged message with the package name and any further fields, such as
  // a version code. The command inside the message is 0 for each event; the kind of event is told
  // by the window message it is posted under.
  void TaskEvent(plat::UINT code, const std::string& package,
                 const std::vector<std::pair<std::uint32_t, std::string>>& fields = {}) {
    CTaggedMsgBuilder builder;
    builder.Begin(0);
    builder.AddText(kTagPackageName, package);
    for (const auto& [tag, text] : fields) builder.AddText(tag, text);
    // The message is binary and may contain zero bytes, so the string is made with an explicit
    // length.
    PostBlock(code, std::string(reinterpret_cast<const char*>(builder.Data()), builder.Size()));
  }
  // The condition reads the page's controls under the tree's lock.
  template <typename Cond>
  bool WaitUntil(Cond cond) {
    // The lock is taken anew for each try and released in between, so the page's own thread can
    // change the controls while the test waits. A condition should only read: it may run many
    // times.
    return ui::testing::PumpUntil([&] {
      auto tree = std::unique_lock(page_->PaintManager().TreeMutex());
      return cond();
    });
  }
  ui::CControlUI* Find(const wchar_t* name) { return page_->PaintManager().FindControl(name); }
  // The cast is unchecked, so the name must be that of a list.
  ui::CListUI* List(const wchar_t* name) { return static_cast<ui::CListUI*>(Find(name)); }
  // Joins the row names in list order, each followed by a blank, so that one comparison covers
  // which rows there are, their order and their number. A separator row counts as a row too and
  // shows up under its own name.
  std::wstring Names(const wchar_t* list_name) {
    std::wstring text;
    ui::CListUI* list = List(list_name);
    for (int i = 0; i < list->GetCount(); ++i) text += list->GetItemAt(i)->GetName() + L" ";
    return text;
  }
  // A row carries its app's package as its name, which is how it is found. The result is null when
  // the list has no such row, so a test that uses it directly must first have waited for the row.
  ui::CControlUI* RowPart(const wchar_t* list_name, const std::wstring& package, const wchar_t* part) {
    ui::CListUI* list = List(list_name);
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<ui::CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
      if (row->GetName() == package) return row->FindSubControl(part);
    }
    return nullptr;
  }
  // Calls the page's Notify directly with the part as sender, so no mouse position or layout is
  // involved. The condition assigns the sender while it waits, so when the wait succeeds the
  // message is ready; when it fails, Notify is not called.
  void ClickIn(const wchar_t* list_name, const std::wstring& package, const wchar_t* part) {
    ui::TNotifyUI msg;
    msg.sType = ui::kNotifyClick;
    // The page places rows on its own thread: the row may come a moment after what announced it.
    ASSERT_TRUE(WaitUntil([&] { return (msg.pSender = RowPart(list_name, package, part)) != nullptr; }));
    page_->Notify(msg);
  }
  // Plays a whole walk through the phone's list: the connect message, two fragments, then the
  // empty list message that ends it. The order matters, as connecting starts the lists afresh. The
  // refresh button coming back is taken as the sign that the walk is over. An empty text gives a
  // fragment without apps.
  void Connect(const std::string& fragments_json_a, const std::string& fragments_json_b) {
    ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgConnected, 0, 0));
    Fragment(fragments_json_a);
    Fragment(fragments_json_b);
    PostBlock(kMsgAppList, "");
    ASSERT_TRUE(WaitUntil([&] { return Find(L"btn_refreshapp_all")->IsEnabled(); }));
  }

  StubFrame frame_;
  std::unique_ptr<CAppManagerUI> page_;
};

// Flag 0 makes a user app and flag 1 a system app. com.b has the same size as com.a in the second
// fragment, which gives the size sort a tie to keep in order.
constexpr char kFirst[] =
    R"({"package_name":"com.b","software_name":"Beta","version_name":"1.0","size":300,"flags":0},)"
    R"({"package_name":"com.sys","software_name":"Sys","version_name":"9","size":10,"flags":1})";
constexpr char kSecond[] =
    R"({"package_name":"com.a","software_name":"Alpha","version_name":"1.1","size":300,"flags":0},)"
    R"({"package_name":"com.c","software_name":"Gamma","version_name":"2","size":900,"flags":0})";

TEST_F(AppManagerPageTest, FragmentsFillTheListsOnceEachWithCountsAndAnEmptyUpdateList) {
  ASSERT_TRUE(WaitUntil([&] { return Find(L"ctr_nonephone")->IsOwnVisible(); }));
  // Without a phone the panel stands alone: no tabs beside it.
  EXPECT_FALSE(Find(L"opt_installedapp")->IsVisible());
  Connect(kFirst, kSecond);
  EXPECT_TRUE(Find(L"opt_installedapp")->IsVisible());
  // The rows stand in the order they arrived, across both fragments, not by name: Beta comes
  // before Alpha.
  EXPECT_EQ(Names(L"list_installedapp"), L"com.b com.a com.c ");
  EXPECT_EQ(Names(L"list_systemapp"), L"com.sys ");
  EXPECT_EQ(Find(L"opt_installedapp")->GetText(), L"已安装应用  3");
  EXPECT_EQ(Find(L"opt_systemapp")->GetText(), L"系统应用  1");
  EXPECT_FALSE(Find(L"ctr_nonephone")->IsOwnVisible());
  EXPECT_FALSE(Find(L"vlayout_no_installed_app")->IsOwnVisible());
  EXPECT_EQ(RowPart(L"list_installedapp", L"com.c", L"lbl_appversion")->GetText(), L"2");
  // No update service answered: no update rows.
  EXPECT_EQ(List(L"list_updateapp")->GetCount(), 0);
  // A fragment repeated by a second walk adds no second row.
  Fragment(kFirst);
  // This event also serves as a marker. Posted messages are handled in order, so once com.z has
  // its row the repeated fragment before it has been handled. Five apps are then the four of the
  // phone and com.z, with nothing doubled.
  TaskEvent(kMsgUiInstallSucceeded, "com.z");
  // The app is kept before its row is added: wait for both.
  ASSERT_TRUE(WaitUntil([&] {
    return page_->PhoneApps().size() == 5u && Names(L"list_installedapp") == L"com.b com.a com.c com.z ";
  })) << Names(L"list_installedapp");
  EXPECT_EQ(Names(L"list_systemapp"), L"com.sys ");

  // Disconnect empties every list and shows the no-phone panel.
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgPagesNoDevice, 0, 0));
  ASSERT_TRUE(WaitUntil(
      [&] { return List(L"list_installedapp")->GetCount() == 0 && List(L"list_systemapp")->GetCount() == 0; }));
  EXPECT_TRUE(Find(L"ctr_nonephone")->IsOwnVisible());
  EXPECT_FALSE(Find(L"opt_installedapp")->IsVisible());
  // The caption drops its number altogether instead of showing 0.
  EXPECT_EQ(Find(L"opt_installedapp")->GetText(), L"已安装应用");
  EXPECT_TRUE(page_->PhoneApps().empty());
}

TEST_F(AppManagerPageTest, SortingTogglesDirectionAndKeepsEqualKeysInOrder) {
  Connect(kFirst, kSecond);
  ui::MoveWindow(page_->GetHWND(), 0, 0, 980, 540, plat::TRUE);
  const struct {
    const wchar_t* header;
    const wchar_t* order;
  } steps[] = {
      {L"lhi_size", L"com.c com.b com.a "},  // descending; b and a (equal) keep their order
      {L"lhi_size", L"com.b com.a com.c "},  // ascending
      {L"lhi_name", L"com.c com.b com.a "},  // Gamma, Beta, Alpha
      {L"lhi_name", L"com.a com.b com.c "},
  };
  // The steps build on each other. The first click on a header sorts descending, the next click on
  // the same one turns it round, and moving to another header starts with descending again, so the
  // rows of this table cannot be reordered freely.
  for (const auto& step : steps) {
    // What a header item reports when it is clicked.
    ui::TNotifyUI msg;
    msg.sType = ui::kNotifyHeaderClick;
    msg.pSender = Find(step.header);
    page_->Notify(msg);
    EXPECT_TRUE(WaitUntil([&] { return Names(L"list_installedapp") == step.order; })) << Names(L"list_installedapp");
    // The column shows its arrow, an image the skin has.
    ui::CControlUI* arrow = Find(std::wstring(step.header) == L"lhi_name" ? L"lhi_installed_name_sort_icon"
                                                                          : L"lhi_installed_size_sort_icon");
    EXPECT_TRUE(arrow->IsOwnVisible());
    // The background string can carry more than a file name, so it is parsed first and the
    // resource then looked up the way the skin does it.
    const ui::TImageInfo image = ui::ParseImageString(arrow->GetBkImage());
    EXPECT_TRUE(std::filesystem::exists(ui::ResolveSkinResource(image.res, image.restype)))
        << plat::WideToUtf8(arrow->GetBkImage());
    // Drawn in its own column's title cell, over no title's text.
    const std::vector<ui::DrawnText> texts = ui::testing::DrawnTexts(&page_->PaintManager(), {980, 540});
    auto tree = std::unique_lock(page_->PaintManager().TreeMutex());
    const ui::RECT box = arrow->GetPos();
    const ui::RECT cell = Find(step.header)->GetPos();
    EXPECT_TRUE(box.left >= cell.left && box.right <= cell.right && box.top >= cell.top && box.bottom <= cell.bottom)
        << box.left << "-" << box.right << " outside " << cell.left << "-" << cell.right;
    for (const ui::DrawnText& text : texts) {
      // The comparisons are strict, so boxes that only share an edge do not count as overlapping:
      // an arrow ending at 100 and a text beginning at 100 pass.
      const bool over = box.left < text.box.right && text.box.left < box.right && box.top < text.box.bottom &&
                        text.box.top < box.bottom;
      EXPECT_FALSE(over) << "over " << plat::WideToUtf8(text.text);
    }
  }
  EXPECT_EQ(Find(L"opt_installedapp")->GetText(), L"已安装应用  3");

  // A full refresh (the list read anew) brings the lists unsorted: the arrow goes.
  ASSERT_TRUE(Find(L"lhi_installed_name_sort_icon")->IsOwnVisible());
  // Only the connect message is sent, without any fragment: the arrow has to go when the reading
  // starts, not when new rows arrive.
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgConnected, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return !Find(L"lhi_installed_name_sort_icon")->IsOwnVisible(); }));
}

TEST_F(AppManagerPageTest, HundredsOfRowsSortByThePersonsCollationAndKeepTheirRowsAndStates) {
  // 400 apps, Chinese and Latin names, two fragments.
  std::string fragments[2];
  std::list<AppInfo> apps;
  for (int i = 0; i < 400; ++i) {
    AppInfo app;
    app.PackageName = L"com.app" + std::to_wstring(i);
    // 7919 and 400 have no common factor, so each number from 0 to 399 comes up once: i = 1 gives
    // 319, i = 2 gives 238. No two names are equal, even if "app" and "App" compare alike. The
    // expected order therefore does not depend on the order of arrival, which is the even numbers
    // and then the odd ones.
    app.Name = (i % 3 == 0 ? L"应用" : i % 3 == 1 ? L"app " : L"App ") + std::to_wstring((i * 7919) % 400);
    apps.push_back(app);
    std::string& fragment = fragments[i % 2];
    fragment += std::string(fragment.empty() ? "" : ",") + R"({"package_name":")" + plat::WideToUtf8(app.PackageName) +
                R"(","software_name":")" + plat::WideToUtf8(app.Name) + R"(","version_name":"1","size":1,"flags":0})";
  }
  Connect(fragments[0], fragments[1]);
  ASSERT_TRUE(WaitUntil([&] { return List(L"list_installedapp")->GetCount() == 400; }));
  // The row's address is kept to recognise it later. A sort that rebuilt the rows would show the
  // same names but fail the comparison with this pointer, and could lose the uninstall state as
  // well.
  ui::CControlUI* row = RowPart(L"list_installedapp", L"com.app7", L"lbl_appname")->GetParent();
  ClickIn(L"list_installedapp", L"com.app7", L"app_btn_uninstall");
  ASSERT_TRUE(WaitUntil([&] { return RowPart(L"list_installedapp", L"com.app7", L"app_lbl_uninstall")->IsOwnVisible(); }));

  for (bool descending : {true, false}) {
    // The expected order comes from SortAppsByName itself, applied to the test's own copy. What is
    // checked is that the list follows that function for hundreds of rows; the collation is not
    // spelled out here. Descending comes first because that is what the first click gives.
    SortAppsByName(&apps, descending);
    std::wstring expected;
    for (const AppInfo& app : apps) expected += app.PackageName + L" ";
    ui::TNotifyUI msg;
    msg.sType = ui::kNotifyHeaderClick;
    msg.pSender = Find(L"lhi_name");
    page_->Notify(msg);
    EXPECT_TRUE(WaitUntil([&] { return Names(L"list_installedapp") == expected; })) << descending;
    // The rows moved: the same row, still uninstalling.
    EXPECT_EQ(RowPart(L"list_installedapp", L"com.app7", L"lbl_appname")->GetParent(), row);
    EXPECT_TRUE(RowPart(L"list_installedapp", L"com.app7", L"app_lbl_uninstall")->IsOwnVisible());
  }
  EXPECT_EQ(Find(L"opt_installedapp")->GetText(), L"已安装应用  400");
}

// A row's parts lie under their columns' titles (the uninstall button under "操作"), restored
// and maximised.
TEST_F(AppManagerPageTest, RowPartsLieUnderTheirColumnsAtEverySize) {
  Connect(kFirst, kSecond);
  ASSERT_TRUE(WaitUntil([&] { return RowPart(L"list_installedapp", L"com.a", L"app_btn_uninstall") != nullptr; }));
  // Compares left and right edges only, the part of com.a's row against the header cell with the
  // given index. The layout is brought up to date first, or the positions could be those of the
  // size before.
  const auto under = [&](const wchar_t* part, int column) {
    // WaitUntil already holds this lock on the same thread when it runs the condition, so the
    // helper relies on the tree's mutex being recursive.
    std::lock_guard lock(page_->PaintManager().TreeMutex());
    page_->PaintManager().UpdateLayout();
    const ui::RECT cell = RowPart(L"list_installedapp", L"com.a", part)->GetPos();
    const ui::RECT title = List(L"list_installedapp")->GetHeader()->GetItemAt(column)->GetPos();
    return cell.left >= title.left && cell.right <= title.right;
  };
  // The columns take the width the page gets: the actions' column ends at the list's right
  // edge, with the row's button under it, not in a block on the left.
  const auto at_right = [&] {
    std::lock_guard lock(page_->PaintManager().TreeMutex());
    return List(L"list_installedapp")->GetHeader()->GetItemAt(4)->GetPos().right ==
           List(L"list_installedapp")->GetPos().right;
  };
  // Each size goes with the window command that belongs to it, so the restored look is checked at
  // 980 and the maximised one at two widths. The second maximised width shows that the columns
  // really grow with the page.
  for (const auto& [width, command] :
       {std::pair{980, plat::SC_RESTORE}, std::pair{1280, plat::SC_MAXIMIZE}, std::pair{1920, plat::SC_MAXIMIZE}}) {
    ui::MoveWindow(page_->GetHWND(), 0, 0, width, 490, plat::TRUE);
    plat::SendMessage(page_->GetHWND(), plat::WM_SYSCOMMAND, command, 0);
    EXPECT_TRUE(WaitUntil([&] {
      return under(L"lbl_appname", 0) && under(L"lbl_appversion", 1) && under(L"lbl_appsize", 2) &&
             under(L"ctr_appsite", 3) && under(L"app_btn_uninstall", 4) && at_right();
    })) << width;
  }
}

TEST_F(AppManagerPageTest, UninstallMarksTheRowAndTheEventsEndIt) {
  Connect(kFirst, kSecond);
  ClickIn(L"list_installedapp", L"com.a", L"app_btn_uninstall");
  ASSERT_TRUE(WaitUntil([&] {
    ui::CControlUI* label = RowPart(L"list_installedapp", L"com.a", L"app_lbl_uninstall");
    return label->IsOwnVisible() && label->GetText() == L"卸载中...";
  }));
  EXPECT_FALSE(RowPart(L"list_installedapp", L"com.a", L"app_btn_uninstall")->IsOwnVisible());
  // The count goes up with the click and must come back to 0 on failure as well as on success;
  // both ends are checked below.
  EXPECT_EQ(page_->PendingUninstalls(), 1);

  TaskEvent(kMsgUiUninstallFailed, "com.a");
  // After a failure the same button returns with a new caption, so the retry below clicks
  // app_btn_uninstall again. The update list differs: there a separate button, app_btn_reupdate,
  // takes over.
  ASSERT_TRUE(WaitUntil([&] {
    ui::CControlUI* button = RowPart(L"list_installedapp", L"com.a", L"app_btn_uninstall");
    return button->IsOwnVisible() && button->GetText() == L"重新卸载";
  }));
  EXPECT_EQ(page_->PendingUninstalls(), 0);

  ClickIn(L"list_installedapp", L"com.a", L"app_btn_uninstall");
  TaskEvent(kMsgUiUninstallSucceeded, "com.a");
  ASSERT_TRUE(WaitUntil([&] { return Names(L"list_installedapp") == L"com.b com.c "; }));
  EXPECT_EQ(Find(L"opt_installedapp")->GetText(), L"已安装应用  2");
  // Three apps are left because the page's list of apps includes the system one: com.b, com.c and
  // com.sys. The caption above counts the two user apps.
  EXPECT_EQ(page_->PhoneApps().size(), 3u);
  EXPECT_EQ(page_->PendingUninstalls(), 0);
}

TEST_F(AppManagerPageTest, AnInstalledAppGetsOneRowAndEventsForUnknownAppsChangeNothing) {
  Connect(kFirst, kSecond);
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgPagesNoDevice, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return page_->PhoneApps().empty(); }));
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgConnected, 0, 0));
  // Only the first fragment is sent after the reconnect. com.a and com.c were listed before the
  // disconnect, so the wait for "com.b " alone also shows that nothing of the earlier list comes
  // back.
  Fragment(kFirst);
  PostBlock(kMsgAppList, "");
  ASSERT_TRUE(WaitUntil([&] { return Names(L"list_installedapp") == L"com.b "; }));
  TaskEvent(kMsgUiInstallSucceeded, "com.new");
  ASSERT_TRUE(WaitUntil([&] { return Names(L"list_installedapp") == L"com.b com.new "; }));
  // A second report of the same install adds nothing.
  TaskEvent(kMsgUiInstallSucceeded, "com.new");
  TaskEvent(kMsgUiUninstallSucceeded, "com.none");
  // The three are com.b, com.sys and com.new.
  ASSERT_TRUE(WaitUntil([&] { return page_->PhoneApps().size() == 3u; }));
  EXPECT_EQ(Names(L"list_installedapp"), L"com.b com.new ");
}

std::string Field(const std::string& bytes, std::uint16_t tag) {
  CTaggedMsgParser parser(false, static_cast<plat::DWORD>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.data()));
  // Parse answers 0 on success. A message that does not parse gives a text that no test expects,
  // so the comparison fails with something readable in its output.
  if (parser.Parse() != 0) return "<bad>";
  return CTaggedMsgParser::GetFieldString(&parser, tag);
}

// The store's catalogue against a phone with older versions: two user apps, one system app
// and one the store does not know.
constexpr char kOutdated[] =
    R"({"package_name":"com.quilstore.notes","software_name":"  Notes  ","version_name":"0.1","version_code":0,"flags":0},)"
    R"({"package_name":"com.quilstore.weather","software_name":"Weather","version_name":"0.1","version_code":0,"flags":0},)"
    R"({"package_name":"com.quilstore.chess","software_name":"Chess","version_name":"0.1","version_code":0,"flags":1},)"
    R"({"package_name":"com.unknown","software_name":"Other","version_name":"1","version_code":1,"flags":0})";

class AppManagerUpdateTest : public AppManagerPageTest {
 protected:
  // The order is needed: the store must run before its address can be written, the address must be
  // in the file before the page exists, and the worker window must be there to receive what the
  // page sends when it connects.
  void SetUp() override {
    ASSERT_TRUE(store_.Running());
    const std::string program = env_.UseProgramFolder();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the next line runs.
    std::ofstream(program + "/endpoints.ini") << "[Endpoints]\nUpdateCheck=" << store_.HttpBase() << "\n";
    services_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle, Answer());
    AppManagerPageTest::SetUp();
  }
  // Goes the opposite way to SetUp: the page and its thread end first, so the window they send
  // commands to is still there until then.
  void TearDown() override {
    AppManagerPageTest::TearDown();
    services_.reset();
  }
  // The payload of the first command of this code the services program got since the last
  // ForgetCommands.
  bool WaitCommand(plat::DWORD code, std::string* bytes) {
    // Looks at the commands in the order they came and takes the first with this code. An old
    // command matches just as well as a new one, which is why a test that expects a repeat calls
    // ForgetCommands first.
    return WaitUntil([&] {
      for (const auto& [got, payload] : services_->Received()) {
        if (got != code) continue;
        *bytes = payload;
        return true;
      }
      return false;
    });
  }
  void ForgetCommands() { services_->ForgetReceived(); }
  // The worker window's answers: update commands are refused (as for a link that is not http
  // or https) while refuse_updates_ is set.
  WindowStandIn::Handler Answer() {
    return [this](plat::DWORD code, const std::string&) -> plat::LRESULT {
      // The && binds tighter than the ?:, so only the update command can be refused; any other
      // code is answered as taken. The flag is read for each command, so a test may change it
      // after the window was made.
      return code == kMsgTaskUpdateDownload && refuse_updates_ ? kTaskCommandRefused : kTaskCommandTaken;
    };
  }

  ScopedUserFolders env_;
  // Declared before services_, so it is destroyed after it: the handler of that window reads this
  // flag.
  std::atomic<bool> refuse_updates_{false};
  storesim::StoreSimProcess store_;
  // The services program's worker window, as far as the page needs it: the commands it got.
  std::unique_ptr<WindowStandIn> services_;
};

TEST_F(AppManagerUpdateTest, OutdatedAppsGetUpdateRowsAndTheCountFollowsThem) {
  Connect(kOutdated, "");
  // Three of the four apps have updates. The fourth, com.unknown, is not in the store's catalogue,
  // but it still gets its row among the installed apps.
  ASSERT_TRUE(WaitUntil([&] { return Find(L"opt_updateapp_number")->GetText() == L"3"; }));
  // User updates above the separator, newest first; system updates below it.
  EXPECT_EQ(Names(L"list_updateapp"),
            L"com.quilstore.weather com.quilstore.notes update_separator com.quilstore.chess ");
  EXPECT_EQ(frame_.update_count, 3);
  EXPECT_EQ(RowPart(L"list_updateapp", L"com.quilstore.notes", L"lbl_appversion_cur")->GetText(), L"当前 : 0.1");
  // The label must hold more than its prefix. The version itself is not compared, so a change in
  // the store's catalogue does not break the test.
  EXPECT_NE(RowPart(L"list_updateapp", L"com.quilstore.notes", L"lbl_appversion_srv")->GetText(), L"最新 : ");

  // The update: the store's download link, the name without its blanks, the rows updating.
  ClickIn(L"list_updateapp", L"com.quilstore.notes", L"app_btn_update");
  std::string command;
  ASSERT_TRUE(WaitCommand(kMsgTaskUpdateDownload, &command));
  EXPECT_EQ(Field(command, kTagPackageName), "com.quilstore.notes");
  EXPECT_EQ(Field(command, kTagAppName), "Notes");
  EXPECT_NE(Field(command, kTagDownloadUrl).find(store_.HttpBase()), std::string::npos);
  ASSERT_TRUE(WaitUntil([&] {
    return RowPart(L"list_updateapp", L"com.quilstore.notes", L"app_lbl_update")->GetText() == L"升级中...";
  }));
  // The same app has a row in two lists, and both must show the update; in the installed list it
  // is the uninstall label that carries the text.
  EXPECT_EQ(RowPart(L"list_installedapp", L"com.quilstore.notes", L"app_lbl_uninstall")->GetText(), L"升级中...");

  // An install the phone does not show at a newer version leaves the app to update: the
  // event names no version code, or the one the phone listed.
  for (const auto& fields : std::vector<std::vector<std::pair<std::uint32_t, std::string>>>{
           {}, {{kTagVersionCode, "0"}, {kTagVersionName, "1.2"}}}) {
    TaskEvent(kMsgUpdateSucceeded, "com.quilstore.notes", fields);
    // The wait also ends when the button or its row is gone. That is the wrong outcome, and the
    // check after it then reports it at once instead of the wait running out.
    ASSERT_TRUE(WaitUntil([&] {
      ui::CControlUI* again = RowPart(L"list_updateapp", L"com.quilstore.notes", L"app_btn_reupdate");
      return again == nullptr || again->IsOwnVisible();
    }));
    ASSERT_NE(RowPart(L"list_updateapp", L"com.quilstore.notes", L"app_btn_reupdate"), nullptr);
    EXPECT_EQ(Find(L"opt_updateapp_number")->GetText(), L"3");
    EXPECT_EQ(RowPart(L"list_installedapp", L"com.quilstore.notes", L"lbl_appversion")->GetText(), L"0.1");
    // Starts the update again, for the next round and, after the last one, for the success that
    // follows the loop. Without it that event would find no update under way.
    ClickIn(L"list_updateapp", L"com.quilstore.notes", L"app_btn_reupdate");
    ASSERT_TRUE(WaitUntil([&] {
      return RowPart(L"list_updateapp", L"com.quilstore.notes", L"app_lbl_update")->GetText() == L"升级中...";
    }));
  }
  // The phone names the new version: the app leaves the list, its row shows the version.
  TaskEvent(kMsgUpdateSucceeded, "com.quilstore.notes", {{kTagVersionCode, "2"}, {kTagVersionName, "1.2"}});
  // Version code 2 is above the 0 the phone listed, which is what makes this success count where
  // the two before it did not.
  ASSERT_TRUE(WaitUntil([&] { return Find(L"opt_updateapp_number")->GetText() == L"2"; }));
  EXPECT_EQ(frame_.update_count, 2);
  EXPECT_EQ(page_->PendingUpdates(), 0);
  EXPECT_EQ(RowPart(L"list_installedapp", L"com.quilstore.notes", L"lbl_appversion")->GetText(), L"1.2");

  ClickIn(L"list_updateapp", L"com.quilstore.weather", L"app_btn_update");
  TaskEvent(kMsgUpdateFailed, "com.quilstore.weather");
  ASSERT_TRUE(WaitUntil(
      [&] { return RowPart(L"list_updateapp", L"com.quilstore.weather", L"app_btn_reupdate")->IsOwnVisible(); }));
  EXPECT_FALSE(RowPart(L"list_updateapp", L"com.quilstore.weather", L"app_btn_update")->IsOwnVisible());

  // The last updates done: nothing to update, and the badge goes instead of showing 0.
  EXPECT_TRUE(Find(L"opt_updateapp_number")->IsOwnVisible());
  ClickIn(L"list_updateapp", L"com.quilstore.weather", L"app_btn_reupdate");
  TaskEvent(kMsgUpdateSucceeded, "com.quilstore.weather", {{kTagVersionCode, "5"}});
  ClickIn(L"list_updateapp", L"com.quilstore.chess", L"app_btn_update");
  TaskEvent(kMsgUpdateSucceeded, "com.quilstore.chess", {{kTagVersionCode, "5"}});
  // Both remaining updates report code 5 without a version name: the code is enough to take an app
  // off the list.
  ASSERT_TRUE(WaitUntil([&] { return frame_.update_count == 0; }));
  EXPECT_FALSE(Find(L"opt_updateapp_number")->IsOwnVisible());
}

TEST_F(AppManagerUpdateTest, TopAppsTheAgentNamesReachTheHomePageFilledWithUserUpdates) {
  RecordingHome home;
  frame_.home = &home;
  Connect(kOutdated, "");
  // The updates must be known before the answers are posted, because a named app is only featured
  // when it has one.
  ASSERT_TRUE(WaitUntil([&] { return frame_.update_count == 3; }));
  const auto answer = [&](const std::string& package) {
    const std::string json = R"({"result":0,"total":1,"data":[{"package_name":")" + package + R"("}]})";
    CTaggedMsgBuilder builder;
    builder.Begin(0);
    builder.AddText(kTagResult, json);
    PostBlock(kMsgTopApps, std::string(reinterpret_cast<const char*>(builder.Data()), builder.Size()));
  };
  // An app without an update is not featured: the home page hears nothing of that answer.
  answer("com.unknown");
  answer("com.quilstore.weather");
  // Both answers are handled in the order they were posted. Once something has arrived, the answer
  // for com.unknown has been dealt with too, so a single entry in the comparison below shows that
  // it handed over nothing.
  ASSERT_TRUE(WaitUntil([&] { return !home.Handed().empty(); }));
  // The named one, then the other user update (the system app stays out); all 3 updates counted.
  EXPECT_EQ(home.Handed(), std::vector<std::wstring>{L"com.quilstore.weather com.quilstore.notes / 3"});
  // The home page is a local of this test while the frame belongs to the fixture, whose page is
  // still running until TearDown. The pointer is cleared before its target goes.
  frame_.home = nullptr;
}

TEST_F(AppManagerUpdateTest, AFailingStoreLeavesTheListsCompleteAndTheCountAtZero) {
  Connect(kOutdated, "");
  ASSERT_TRUE(WaitUntil([&] { return frame_.update_count == 3; }));
  // The store is switched to failing only after a good first walk. The frame then holds a 3, which
  // the second walk has to replace by 0.
  ASSERT_TRUE(store_.SetMode("/v2/check_update.htm", "fail"));
  // A new walk: the update list stays empty and the frame hears it, the refresh comes back.
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgConnected, 0, 0));
  // Cuts the text at the comma before com.quilstore.chess, which also drops com.unknown behind it.
  // Two user apps are left, hence the 2 in the caption below.
  Fragment(std::string(kOutdated).substr(0, std::string(kOutdated).find(R"(,{"package_name":"com.quilstore.chess")")));
  PostBlock(kMsgAppList, "");
  ASSERT_TRUE(WaitUntil([&] { return Find(L"opt_installedapp")->GetText() == L"已安装应用  2"; }));
  EXPECT_EQ(Names(L"list_installedapp"), L"com.quilstore.notes com.quilstore.weather ");
  EXPECT_EQ(frame_.update_count, 0);
  EXPECT_EQ(List(L"list_updateapp")->GetCount(), 0);
  EXPECT_TRUE(WaitUntil([&] { return Find(L"btn_refreshapp_all")->IsEnabled(); }));
}

TEST_F(AppManagerUpdateTest, AnUpdateWithoutDownloadLinkEndsFailedWithoutACommand) {
  Connect(kOutdated, "");
  ASSERT_TRUE(WaitUntil([&] { return frame_.update_count == 3; }));
  // Only the request for the download link fails; the update check has already succeeded, so the
  // row and its button are there to be clicked.
  ASSERT_TRUE(store_.SetMode("/updatedownload", "fail"));
  ClickIn(L"list_updateapp", L"com.quilstore.weather", L"app_btn_update");
  ASSERT_TRUE(WaitUntil(
      [&] { return RowPart(L"list_updateapp", L"com.quilstore.weather", L"app_btn_reupdate")->IsOwnVisible(); }));
  EXPECT_EQ(page_->PendingUpdates(), 0);
  // Other commands, such as the one that reads the app list, may well have been sent; only the
  // update download must be missing.
  for (const auto& [code, bytes] : services_->Received()) EXPECT_NE(code, kMsgTaskUpdateDownload);
}

TEST_F(AppManagerUpdateTest, AnUpdateWhoseDownloadFailsEndsFailedAndTheRefreshAsksThePhoneAgain) {
  Connect(kOutdated, "");
  ASSERT_TRUE(WaitUntil([&] { return frame_.update_count == 3; }));
  ClickIn(L"list_updateapp", L"com.quilstore.weather", L"app_btn_update");
  std::string command;
  ASSERT_TRUE(WaitCommand(kMsgTaskUpdateDownload, &command));
  ASSERT_TRUE(WaitUntil([&] { return RowPart(L"list_updateapp", L"com.quilstore.weather", L"app_lbl_update")->IsOwnVisible(); }));
  // The services' failure event names the task by the id the command gave it.
  CTaggedMsgBuilder failed;
  failed.Begin(203);
  // The id is read back from the page's own command. This event carries no package name, so the
  // page has to find the row by the id alone.
  const std::string id = Field(command, kTagAppId);
  failed.AddText(kTagAppId, id);
  PostBlock(kMsgTaskDownloadError, std::string(reinterpret_cast<const char*>(failed.Data()), failed.Size()));
  ASSERT_TRUE(WaitUntil([&] { return RowPart(L"list_updateapp", L"com.quilstore.weather", L"app_btn_reupdate")->IsOwnVisible(); }));
  EXPECT_TRUE(RowPart(L"list_installedapp", L"com.quilstore.weather", L"app_btn_uninstall")->IsOwnVisible());
  EXPECT_EQ(page_->PendingUpdates(), 0);
  // Connecting already made the page ask for the app list once. Without this the wait at the end
  // would be satisfied by that old command.
  ForgetCommands();
  ui::TNotifyUI click;
  click.sType = ui::kNotifyClick;
  click.pSender = Find(L"btn_refreshapp_all");
  page_->Notify(click);
  EXPECT_TRUE(WaitCommand(kMsgAppList, &command));
}

// An app list the phone could not give shows as failed, never as a phone without apps; the
// refresh asks the phone again, and a list that comes whole takes the failure away.
TEST_F(AppManagerUpdateTest, AListThatCouldNotBeReadShowsItsFailureAndTheRefreshReadsItAgain) {
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgConnected, 0, 0));
  std::string command;
  ASSERT_TRUE(WaitCommand(kMsgAppList, &command));
  ui::CControlUI* failed_note = Find(L"lbl_listfailed_installed");
  ASSERT_NE(failed_note, nullptr);
  // The services' end of a list that could not be read.
  CTaggedMsgBuilder failed;
  failed.Begin(kCmdAgentAnswer);
  // The 2 is the length of the text "-1".
  failed.AddField(kTagResult, 2, "-1");
  PostBlock(kMsgAppList, std::string(reinterpret_cast<const char*>(failed.Data()), failed.Size()));
  ASSERT_TRUE(WaitUntil([&] { return failed_note->IsOwnVisible() && Find(L"btn_refreshapp_all")->IsEnabled(); }));
  // One failed reading covers both kinds of apps, so the system list must show its note as well.
  EXPECT_TRUE(Find(L"lbl_listfailed_system")->IsOwnVisible());
  EXPECT_FALSE(Find(L"vlayout_no_installed_app")->IsOwnVisible());

  ForgetCommands();
  ui::TNotifyUI click;
  click.sType = ui::kNotifyClick;
  click.pSender = Find(L"btn_refreshapp_all");
  page_->Notify(click);
  ASSERT_TRUE(WaitCommand(kMsgAppList, &command));
  // The note goes when the refresh begins, before a single fragment of the new list is there.
  EXPECT_TRUE(WaitUntil([&] { return !failed_note->IsOwnVisible(); }));
  Fragment(kFirst);
  PostBlock(kMsgAppList, "");
  ASSERT_TRUE(WaitUntil([&] { return Find(L"btn_refreshapp_all")->IsEnabled() && Names(L"list_installedapp") == L"com.b "; }));
  EXPECT_FALSE(failed_note->IsOwnVisible());
}

// An update command the services do not take brings no event: the row ends failed there and
// then, and the refresh asks the phone again.
TEST_F(AppManagerUpdateTest, AnUpdateTheServicesDoNotTakeEndsFailedAndTheRefreshAsksThePhoneAgain) {
  Connect(kOutdated, "");
  ASSERT_TRUE(WaitUntil([&] { return frame_.update_count == 3; }));
  // The two cases match the two ways SendTaskCommand returns false: the worker window answers with
  // a refusal, or there is no window to deliver to.
  const struct {
    const char* what;
    const wchar_t* package;
    bool window;  // the worker window is there
  } cases[] = {{"refused", L"com.quilstore.weather", true}, {"not delivered", L"com.quilstore.notes", false}};
  for (const auto& c : cases) {
    // Refusing is switched off in the second case, so the failure there can only come from the
    // missing window.
    refuse_updates_ = c.window;
    if (!c.window) services_.reset();
    ClickIn(L"list_updateapp", c.package, L"app_btn_update");
    EXPECT_TRUE(WaitUntil([&] {
      ui::CControlUI* reupdate = RowPart(L"list_updateapp", c.package, L"app_btn_reupdate");
      return reupdate && reupdate->IsOwnVisible();
    })) << c.what;
    EXPECT_FALSE(RowPart(L"list_updateapp", c.package, L"app_lbl_update")->IsOwnVisible()) << c.what;
    EXPECT_TRUE(RowPart(L"list_installedapp", c.package, L"app_btn_uninstall")->IsOwnVisible()) << c.what;
    EXPECT_EQ(page_->PendingUpdates(), 0) << c.what;
    // The refresh below needs a worker window to receive its command, so the one taken away is put
    // back first.
    if (!services_) services_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle, Answer());
    ForgetCommands();
    ui::TNotifyUI click;
    click.sType = ui::kNotifyClick;
    click.pSender = Find(L"btn_refreshapp_all");
    page_->Notify(click);
    std::string command;
    EXPECT_TRUE(WaitCommand(kMsgAppList, &command)) << c.what;
    // The phone answers the refresh.
    Fragment(kOutdated);
    PostBlock(kMsgAppList, "");
    // The update button, in place of the retry button, shows that the refresh has rebuilt the
    // rows. The next case clicks this very button and cannot start without it.
    ASSERT_TRUE(WaitUntil([&] { return RowPart(L"list_updateapp", L"com.quilstore.notes", L"app_btn_update"); })) << c.what;
  }
}

// Stands in for the person at the dialogs: opening a file yields the one path given, a message box
// answers 0, and the save and folder dialogs come back empty, as if cancelled.
class ChosenApk : public plat::UserPrompt {
 public:
  explicit ChosenApk(std::wstring path) : path_(std::move(path)) {}
  int MessageBox(plat::HWND, const std::wstring&, const std::wstring&, plat::UINT) override { return 0; }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest&) override { return {path_}; }
  std::wstring GetSaveFileName(const plat::FileDialogRequest&) override { return {}; }
  std::wstring BrowseForFolder(const plat::FolderDialogRequest&) override { return {}; }

 private:
  std::wstring path_;
};

TEST_F(AppManagerUpdateTest, ALocalApkChosenInTheOpenDialogIsSentWithItsPathAndItsRowComesWithTheInstall) {
  Connect(kFirst, kSecond);
  // The blanks and the ampersand are there to show that the path travels whole, neither quoted nor
  // cut.
  const std::string apk = env_ / "my apps/demo & co.apk";
  std::filesystem::create_directories(env_ / "my apps");
  std::ofstream(apk) << "PK";
  ChosenApk prompt(plat::Utf8ToWide(apk));
  plat::SetUserPrompt(&prompt);
  ui::TNotifyUI msg;
  msg.sType = ui::kNotifyClick;
  msg.pSender = Find(L"btn_addlocalapp");
  ASSERT_NE(msg.pSender, nullptr);
  page_->Notify(msg);
  // The prompt is registered only for the duration of the click, because the registered pointer
  // refers to a local object. The page has asked for the file by the time Notify returns.
  plat::SetUserPrompt(nullptr);
  std::string command;
  ASSERT_TRUE(WaitCommand(kMsgTaskInstallFromPath, &command));
  EXPECT_EQ(Field(command, kTagApkPath), apk);
  // Nothing ties this event to the path that was sent: the row is made from the package name the
  // event brings.
  TaskEvent(kMsgUiInstallSucceeded, "com.demo");
  EXPECT_TRUE(WaitUntil([&] { return Names(L"list_installedapp") == L"com.b com.a com.c com.demo "; }));
}

// A walk that never ends gives the refresh back and says the list was not read.
TEST(AppManagerWalkTest, AWalkThatNeverEndsGivesTheRefreshBack) {
  // Builds its own page instead of using the fixture, which fixes the limit at 60000. The frame is
  // declared before the page and so outlives it.
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  StubFrame frame;
  CAppManagerUI page(nullptr, 200);
  ASSERT_TRUE(page.CreatePageWindow(&frame));
  ASSERT_TRUE(plat::PostMessage(page.GetHWND(), kMsgConnected, 0, 0));
  // After the connect message neither a fragment nor an end is sent, so only the 200 ms limit can
  // bring the button back. Both signs are asked for in one condition, under one lock, so they must
  // hold together.
  EXPECT_TRUE(ui::testing::PumpUntil([&] {
    auto tree = std::unique_lock(page.PaintManager().TreeMutex());
    return page.PaintManager().FindControl(L"btn_refreshapp_all")->IsEnabled() &&
           page.PaintManager().FindControl(L"lbl_listfailed_installed")->IsOwnVisible();
  }));
  // The page is a local here, so its thread is stopped by hand before the page is destroyed, as
  // TearDown does for the fixture.
  page.StopUIListThread();
}

}  // namespace
