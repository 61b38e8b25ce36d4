// The recommended-apps dialog against a local web service and the simulated phone behind
// Debian's adb: tiles for the apps the phone lacks, the summary, select-all, the install
// requests; no dialog when nothing is left to offer; closing while the web stalls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/tests/support/test_web_server.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/window/window.h"
#include "shell/pages/recommend/abortable_fetch.h"
#include "shell/pages/recommend/recommend_app_dlg.h"
#include "shell/pages/recommend/recommend_app_host.h"
#include "shell/pages/recommend/tile_list_ui.h"
#include "shell/tests/support/program_peers.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/testing/test_driver.h"

namespace fs = std::filesystem;

namespace {

// Runs during static initialisation, so the variable is in the environment before a fixture or
// test body starts. The last argument of setenv replaces a value that is already set.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();
constexpr char kSerial[] = "REC0001";

// The name and package are pasted in as they are, so they must hold no quote or backslash or the
// answer stops being JSON. The link ends in the package plus ".apk", which the install test
// rebuilds and compares.
std::string Detail(const std::string& package, const std::string& name, long long size) {
  return R"({"apk_size":)" + std::to_string(size) + R"(,"appname":")" + name + R"(","icon":"","package_name":")" +
         package + R"(","version_name":"1.0","downloadUrl":"http://127.0.0.1:9/)" + package +
         R"(.apk","version_code":1})";
}

// SetUp leads the dialog to this fixture's own services: endpoints.ini in the program folder names
// web_ as the store, and sim_ holds the phone. Tests then open a dialog with Open and pump
// messages until hwnd_ shows or is gone.
class RecommendAppDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    // This app is on the phone from the start, so a dialog that is offered it has to leave it out.
    sim_.SetPackage(kSerial, "com.quil.notes", "3", "1.2");
    const fs::path program = sim_.folder() / "program";
    // An ofstream creates no folders, so the program folder has to exist before endpoints.ini is
    // written into it.
    fs::create_directories(program);
    setenv("QUIL_PROGRAM_DIR", program.c_str(), 1);
    std::ofstream(program / "endpoints.ini") << "[Endpoints]\nStoreWeb=" << web_.Url("") << "\n";
    const struct {
      const char* package;
      const char* name;
      long long size;
    } apps[] = {{"com.quil.notes", "Notes", 1000000},
                {"com.quil.weather", "100%25 Weather", 1572864},
                {"com.quil.chess", "Chess", 2097152}};
    for (const auto& app : apps) {
      TestWebServer::Reply reply;
      reply.body = Detail(app.package, app.name, app.size);
      // The reply is set for the whole request address, query included. A package without an entry
      // here, such as com.quil.unknown, is one the store has no details for.
      web_.SetReply(std::string("/GetAppDetailByPackageName.do?package_name=") + app.package, reply);
    }
  }


  // A dialog for the packages; null when it could not be made.
  CRecommendAppDlg* Open(const std::vector<std::wstring>& packages, const std::wstring& serial = L"REC0001",
                         IRecommendDialogHost* host = nullptr) {
    // The dialog is deleted here only when it got no window. Otherwise it must outlive this call,
    // and tests end it through its window, not with delete. hwnd_ holds the latest dialog's
    // window, so the waits below refer to that one.
    auto* dialog = new CRecommendAppDlg;
    hwnd_ = dialog->CreateRecommendDialog(nullptr, serial, packages, host);
    if (!hwnd_) delete dialog;
    return hwnd_ ? dialog : nullptr;
  }
  // The dialog was filled: shown, or gone without showing.
  bool WaitFilled() {
    // True for both outcomes, so a test that needs the dialog open must still check that it is
    // visible.
    return PumpUntil([&] { return !plat::IsWindow(hwnd_) || plat::IsWindowVisible(hwnd_); });
  }

  PhoneSim sim_;
  TestWebServer web_;
  Peers peers_;
  plat::HWND hwnd_ = nullptr;
};

TEST_F(RecommendAppDlgTest, OffersWhatThePhoneLacksAndQueuesTheChoiceAsStoreInstalls) {
  CRecommendAppDlg* dialog = Open({L"com.quil.notes", L"com.quil.weather", L"com.quil.chess"});
  ASSERT_NE(dialog, nullptr);
  // Creation leaves the window hidden; it shows after the messages pumped in WaitFilled.
  EXPECT_FALSE(plat::IsWindowVisible(hwnd_));
  ASSERT_TRUE(WaitFilled());
  ASSERT_TRUE(plat::IsWindowVisible(hwnd_));
  CTileListUI* tiles = dialog->Tiles();
  // The list has a fixed number of tiles. The two offers come first, in the order asked and with
  // no gap for the skipped app; the unused tiles carry "0".
  ASSERT_EQ(tiles->GetCount(), kRecommendTileCount);
  std::vector<std::wstring> data;
  for (int i = 0; i < tiles->GetCount(); ++i) data.push_back(tiles->GetItemAt(i)->GetUserData());
  // A tile's user data is the package hash as signed decimal text, so a hash with its top bit set
  // is expected with a minus sign.
  const std::wstring weather = std::to_wstring(static_cast<std::int64_t>(CUtilityFuncs::BKDRHash64(L"com.quil.weather")));
  const std::wstring chess = std::to_wstring(static_cast<std::int64_t>(CUtilityFuncs::BKDRHash64(L"com.quil.chess")));
  EXPECT_EQ(data, (std::vector<std::wstring>{weather, chess, L"0", L"0", L"0", L"0", L"0", L"0"}));
  // The reply's text as it came: "%25" is not decoded.
  auto* first = static_cast<ui::CContainerUI*>(tiles->GetItemAt(0)->GetInterface(L"Container"));
  EXPECT_EQ(first->FindSubControl(L"apkname")->GetText(), L"100%25 Weather");
  // Both offers start out chosen: 1572864 + 2097152 = 3670016 bytes, which is 3.5 times 1048576.
  // The app already on the phone adds nothing.
  EXPECT_EQ(dialog->SummaryText(),
            L"{f 7}{c #000000}已选择{/c}{c #e94d27}2{/c}{c #000000}个软件，共节省{/c}{c #e94d27}3.5MB{/c}{/f}");
  // Select-all cleared: nothing chosen.
  ui::CPaintManagerUI& pm = dialog->PaintManager();
  // The box starts checked, so the first click clears the choice and the second one brings both
  // apps back for the install.
  ASSERT_TRUE(ui::testing::Click(pm, L"recom_dlg_selall"));
  EXPECT_EQ(dialog->SummaryText(),
            L"{f 7}{c #000000}已选择{/c}{c #e94d27}0{/c}{c #000000}个软件，共节省{/c}{c #e94d27}0KB{/c}{/f}");
  ASSERT_TRUE(ui::testing::Click(pm, L"recom_dlg_selall"));
  // The install button queues both as store installs and closes the dialog.
  ASSERT_TRUE(ui::testing::Click(pm, L"reco_dlg_btn_install"));
  ASSERT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd_); }));
  std::vector<std::string> queued;
  for (const Received& r : peers_.Got()) {
    // The peers may receive other messages too; just the store install requests count here.
    if (r.message != plat::WM_COPYDATA || r.code != kMsgTaskStoreInstall) continue;
    CTaggedMsgParser request(r.payload.data(), static_cast<std::uint32_t>(r.payload.size()));
    request.Parse();
    const std::string package = CTaggedMsgParser::GetFieldString(&request, kTagPackageName);
    queued.push_back(package);
    // The package names are plain ASCII, so widening them char by char gives the same text, and
    // the same hash, as the wide literals above.
    EXPECT_EQ(CTaggedMsgParser::GetFieldInt64(&request, kTagAppId),
              static_cast<std::int64_t>(CUtilityFuncs::BKDRHash64(std::wstring(package.begin(), package.end()))));
    EXPECT_EQ(CTaggedMsgParser::GetFieldString(&request, kTagDownloadUrl), "http://127.0.0.1:9/" + package + ".apk");
  }
  EXPECT_EQ(queued, (std::vector<std::string>{"com.quil.weather", "com.quil.chess"}));
}

// The "连接后不再推荐" box tells the host, which keeps the choice for the next connects.
TEST_F(RecommendAppDlgTest, TheDeclineBoxDecidesWhetherTheNextConnectAsksTheStore) {
  const auto recommendations_asked = [&] {
    int asked = 0;
    // Each comparison adds 0 or 1, so the sum is the number of recommendation requests so far.
    for (const auto& request : web_.Requests()) asked += request.uri == "/v2/doGetRecommendApp.do";
    return asked;
  };
  CRecommendAppHost host;
  CRecommendAppDlg* dialog = Open({L"com.quil.weather"}, L"REC0001", &host);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitFilled());
  ASSERT_TRUE(plat::IsWindowVisible(hwnd_));
  ui::CPaintManagerUI& pm = dialog->PaintManager();
  ASSERT_TRUE(ui::testing::Click(pm, L"recdlg_chkb_recapp"));
  // Ticking the box stores "0", and the connect that follows must not ask the store. That is
  // proved by the final count: had this connect asked as well, it would be 2.
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(kConfigRecommendApp), L"0");
  host.OnConnected(nullptr);

  ASSERT_TRUE(ui::testing::Click(pm, L"recdlg_chkb_recapp"));
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(kConfigRecommendApp), L"1");
  host.OnConnected(nullptr);
  EXPECT_TRUE(PumpUntil([&] { return recommendations_asked() > 0; }));
  host.Close();
  // Only the connect after the box was cleared asked.
  EXPECT_EQ(recommendations_asked(), 1);
  plat::DestroyWindow(hwnd_);
}

TEST_F(RecommendAppDlgTest, NothingToOfferClosesWithoutShowing) {
  const struct {
    const char* name;
    std::vector<std::wstring> packages;
    std::wstring serial;
  } cases[] = {
      {"all on the phone", {L"com.quil.notes"}, L"REC0001"},
      {"unknown to the store", {L"com.quil.unknown"}, L"REC0001"},
      // A phone that cannot be asked: its apps are not taken for missing.
      {"phone gone", {L"com.quil.weather"}, L"GONE0001"},
  };
  for (const auto& c : cases) {
    // The window exists at first in each case, and goes away once it turns out that there is
    // nothing to offer.
    ASSERT_NE(Open(c.packages, c.serial), nullptr) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd_); })) << c.name;
  }
  // The package name travels percent-encoded.
  Open({L"a&b c/d"});
  ASSERT_TRUE(PumpUntil([&] { return !plat::IsWindow(hwnd_); }));
  bool encoded = false;
  for (const auto& request : web_.Requests()) {
    // "&" becomes %26, the space %20 and "/" %2F. A bare "&" would end the parameter's value after
    // "a".
    encoded |= request.uri == "/GetAppDetailByPackageName.do?package_name=a%26b%20c%2Fd";
  }
  EXPECT_TRUE(encoded);
}

TEST_F(RecommendAppDlgTest, ClosingWhileTheStoreStallsEndsAtOnce) {
  TestWebServer::Reply stalled;
  stalled.stall = true;
  web_.SetReply("/GetAppDetailByPackageName.do?package_name=com.quil.slow", stalled);
  ASSERT_NE(Open({L"com.quil.slow", L"com.quil.chess"}), nullptr);
  // Waits until the server has the request, so the close meets a fetch in progress and not one
  // still to start.
  ASSERT_TRUE(PumpUntil([&] { return !web_.Requests().empty(); }));
  const auto begin = std::chrono::steady_clock::now();
  plat::DestroyWindow(hwnd_);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(plat::IsWindow(hwnd_));
  // Far below the fetch's own time-out: the wait was aborted, not waited out.
  EXPECT_LT(took, std::chrono::seconds(CAbortableFetch::kTimeoutSeconds / 2));
}

// The phone leaves (the frame closes the host) while the store stalls: first the
// recommendation request, then the open dialog's detail query; each ends at once.
TEST_F(RecommendAppDlgTest, APhoneThatLeavesWhileTheStoreStallsEndsTheRequestAndTheDialog) {
  TestWebServer::Reply stalled;
  stalled.stall = true;
  web_.SetReply("/v2/doGetRecommendApp.do", stalled);
  web_.SetReply("/GetAppDetailByPackageName.do?package_name=com.quil.slow", stalled);
  // Looks for one exact address, because the second wait must not be satisfied by the request left
  // over from the first half.
  const auto asked = [&](const std::string& uri) {
    return PumpUntil([&] {
      for (const auto& request : web_.Requests()) {
        if (request.uri == uri) return true;
      }
      return false;
    });
  };
  // Half the fetch's time-out, so a close that sat the time-out through could not pass.
  const auto bound = std::chrono::seconds(CAbortableFetch::kTimeoutSeconds / 2);
  CRecommendAppHost host;
  host.OnConnected(nullptr);
  ASSERT_TRUE(asked("/v2/doGetRecommendApp.do"));
  auto begin = std::chrono::steady_clock::now();
  host.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, bound);

  // The list is handed over as a raw pointer and the test keeps no copy of it, so freeing it falls
  // to Open. The same host is used again after its Close.
  host.Open(nullptr, reinterpret_cast<plat::LPARAM>(new std::vector<std::wstring>{L"com.quil.slow"}));
  // Taken before Close, so that the window can still be checked afterwards.
  const plat::HWND dialog = host.Dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(asked("/GetAppDetailByPackageName.do?package_name=com.quil.slow"));
  begin = std::chrono::steady_clock::now();
  host.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, bound);
  EXPECT_FALSE(plat::IsWindow(dialog));
}

// The entry with an empty package name is skipped and the second "p.a" is dropped, so four entries
// give two packages in the order of their first appearance.
TEST(RecommendedPackages, FromTheStoreAnswerInOrderEachOnce) {
  EXPECT_EQ(RecommendedPackages(R"({"recommendApp":[{"appId":"1","appName":"A","appSize":"5","packageName":"p.a"},)"
                                R"({"appId":"2","appName":"B","appSize":"5","packageName":""},)"
                                R"({"appId":"3","appName":"C","appSize":"5","packageName":"p.b"},)"
                                R"({"appId":"4","appName":"D","appSize":"5","packageName":"p.a"}]})"),
            (std::vector<std::wstring>{L"p.a", L"p.b"}));
  // Text that cannot be parsed gives an empty list, the same as an answer without recommendations.
  EXPECT_TRUE(RecommendedPackages("not json").empty());
}

}  // namespace
