// The app manager end to end on an X display: the simulated phone (paging its app list two
// apps at a time) behind Debian's adb, the real services program, storesim for the update
// check and the packages, and Quillmate's page clicked as a person does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"
#include "ui/testing/scripted_prompt.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "APPMGR01";
const GuiWindow kFrame{L"", L"", kMainFrameClass, kMainFrameTitle};
const GuiWindow kPage{kMainFrameClass, kMainFrameTitle, kAppManagerClass, kAppManagerTitle};
constexpr char kListEnded[] = "WM_PROXY_GETAPPLIST end";

struct PhoneApp {
  const char* package;
  const char* label;
  const char* version_code;
  const char* version_name;
  bool system;
};

// Five user apps, the notes app older than the store's (versionCode 3), one system app.
constexpr PhoneApp kApps[] = {
    {"com.example.alpha", "Alpha", "1", "1.0", false},   {"com.example.bravo", "Bravo", "4", "4.0", false},
    {"com.example.charlie", "Charlie", "2", "2.0", false}, {"com.example.delta", "Delta", "9", "9.1", false},
    {"com.quilstore.notes", "Notes", "2", "1.1", false},  {"com.android.settings", "Settings", "33", "13", true},
};

class AppManagerEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.Ready());
    PhoneSim& phone = session_.phone();
    phone.AddPhone(kSerial);
    phone.WritePhoneFile(kSerial, "props",
                         "ro.build.version.release=13\nro.build.version.sdk=33\nro.product.model=Pixel 7\n"
                         "ro.product.manufacturer=Google\nsys.boot_completed=1\n");
    phone.AddRunningAgent(kSerial);
    phone.WritePhoneFile(kSerial, "agent_page_size", "2");
    for (const PhoneApp& app : kApps) {
      phone.WritePhoneFile(kSerial, std::string("packages/") + app.package,
                           std::string("versionCode=") + app.version_code + "\nversionName=" + app.version_name +
                               "\nlabel=" + app.label + "\n" + (app.system ? "system=1\n" : ""));
    }
    ASSERT_TRUE(session_.StartServices());
    session_.Plug(kSerial);
    ASSERT_TRUE(session_.StartGui());
    ASSERT_TRUE(session_.WaitForText(kFrame, L"lab_Model", L"已连接 Pixel 7")) << session_.GuiLog();
    // The store's e-book setting shows the "专题" tab, which moves the tabs after it.
    ASSERT_TRUE(WaitFor([&] { return session_.Probe(kFrame, L"opt_bookpage").visible; }));
    OpenAppManager("first connect");
  }

  // The person goes to "应用管理" by way of "我的手机", again whenever the frame went back to the
  // phone's home page by itself (it does while a phone connects, whichever tab was chosen).
  void OpenAppManager(const char* when) {
    int polls = 0;
    EXPECT_TRUE(WaitFor([&] {
      if (session_.Probe(kPage, L"opt_installedapp").window_visible) return true;
      if (polls++ % 40 == 0) {
        session_.Click(kFrame, L"opt_homepage");
        session_.Click(kFrame, L"opt_appmanagerui");
      }
      return false;
    })) << when;
  }

  // A click on the page as it shows.
  bool ClickPage(const wchar_t* control) {
    OpenAppManager("click");
    return session_.Click(kPage, control);
  }

  // A click on a part of the package's first row (the installed list's, where it has one) where
  // the page drew it: a row that moved up when the one above it left is pressed where it shows.
  bool ClickRow(const char* package, const wchar_t* part) {
    OpenAppManager("click");
    ui::testing::ControlNode target;
    const bool shown = WaitFor([&] {
      if (!session_.Drawn(kPage)) return false;
      for (const auto& node : session_.ProbeTree(kPage, plat::Utf8ToWide(package))) {
        if (node.name != part || !node.visible || node.right <= node.left) continue;
        target = node;
        return true;
      }
      return false;
    });
    int x = (target.left + target.right) / 2;
    int y = (target.top + target.bottom) / 2;
    if (!shown || !session_.ToScreen(kPage, &x, &y)) return false;
    GuiSession::ClickScreen(x, y);
    return true;
  }

  size_t Count(const std::string& text) {
    const std::string log = session_.GuiLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // The lists after a walk of the phone's list: these counts, and each package listed
  // (with the counts, each exactly once).
  void ExpectListed(int users, int systems, const std::vector<std::string>& packages) {
    EXPECT_TRUE(session_.WaitForText(kPage, L"opt_installedapp", L"已安装应用  " + std::to_wstring(users)))
        << session_.Probe(kPage, L"opt_installedapp").text << session_.GuiLog();
    EXPECT_TRUE(session_.WaitForText(kPage, L"opt_systemapp", L"系统应用  " + std::to_wstring(systems)));
    for (const std::string& package : packages) {
      EXPECT_TRUE(session_.Probe(kPage, plat::Utf8ToWide(package)).found) << package;
    }
  }

  // The text of a part of the package's first row (the installed list's, where it has one).
  std::wstring RowText(const char* package, const wchar_t* part) {
    for (const auto& node : session_.ProbeTree(kPage, plat::Utf8ToWide(package))) {
      if (node.name == part) return node.text;
    }
    return L"";
  }

  // Rows from top to bottom in this order.
  bool InOrder(const std::vector<std::string>& packages) {
    int last = -1;
    for (const std::string& package : packages) {
      const auto row = session_.Probe(kPage, plat::Utf8ToWide(package));
      if (!row.found || row.top <= last) return false;
      last = row.top;
    }
    return true;
  }

  GuiSession session_;
};

TEST_F(AppManagerEndToEnd, ListsSortUpdateUninstallInstallAndSurviveReplugAndAFailingStore) {
  const std::vector<std::string> users = {"com.example.alpha", "com.example.bravo", "com.example.charlie",
                                          "com.example.delta", "com.quilstore.notes"};
  // A list request that reaches the services program before its link to the phone's agent is
  // up gets no answer: the refresh button comes back after the page's bounded wait, and the
  // person refreshes.
  size_t refreshed = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (Count(kListEnded) >= 1) return true;
        if (Count("app list did not end in time") > refreshed) {
          ++refreshed;
          ClickPage(L"btn_refreshapp_all");
        }
        return false;
      },
      3 * kGuiWaitMs))
      << session_.GuiLog();
  ExpectListed(5, 1, {users.begin(), users.end()});
  EXPECT_TRUE(session_.Probe(kPage, L"com.android.settings").found);
  GuiSession::Screenshot("app_manager");

  // Sorting by name twice: descending, then ascending.
  ASSERT_TRUE(ClickPage(L"lhi_name"));
  EXPECT_TRUE(WaitFor([&] { return InOrder({users.rbegin(), users.rend()}); }));
  ASSERT_TRUE(ClickPage(L"lhi_name"));
  EXPECT_TRUE(WaitFor([&] { return InOrder(users); }));

  // The outdated app: its versions, the badge, and an update that reaches the phone.
  EXPECT_TRUE(session_.WaitForText(kPage, L"opt_updateapp_number", L"1"));
  ASSERT_TRUE(ClickPage(L"opt_updateapp"));
  EXPECT_TRUE(session_.WaitForText(kPage, L"lbl_appversion_cur", L"当前 : 1.1"));
  EXPECT_TRUE(session_.WaitForText(kPage, L"lbl_appversion_srv", L"最新 : 1.2"));
  ASSERT_TRUE(ClickPage(L"app_btn_update"));
  EXPECT_TRUE(WaitFor([&] {
    return session_.phone().ReadPhoneFile(kSerial, "packages/com.quilstore.notes").find("versionCode=3") !=
           std::string::npos;
  })) << session_.GuiLog();
  EXPECT_TRUE(session_.WaitForText(kPage, L"opt_updateapp_number", L"0")) << session_.GuiLog();
  // The installed row shows the version the phone now has.
  EXPECT_TRUE(WaitFor([&] { return RowText("com.quilstore.notes", L"lbl_appversion") == L"1.2"; }))
      << plat::WideToUtf8(RowText("com.quilstore.notes", L"lbl_appversion"));

  // Uninstall: the first row (Alpha, the lists sorted ascending) leaves the phone and the list.
  ASSERT_TRUE(ClickPage(L"opt_installedapp"));
  ASSERT_TRUE(ClickRow("com.example.alpha", L"app_btn_uninstall"));
  EXPECT_TRUE(WaitFor([&] { return !session_.phone().PhoneFileExists(kSerial, "packages/com.example.alpha"); }))
      << session_.GuiLog();
  EXPECT_TRUE(WaitFor([&] { return !session_.Probe(kPage, L"com.example.alpha").found; }));
  EXPECT_TRUE(session_.WaitForText(kPage, L"opt_installedapp", L"已安装应用  4"));

  // A phone that refuses: the row, now the first, offers the uninstall again.
  session_.phone().WritePhoneFile(kSerial, "uninstall_failure", "DELETE_FAILED_DEVICE_POLICY_MANAGER");
  ASSERT_TRUE(ClickRow("com.example.bravo", L"app_btn_uninstall"));
  EXPECT_TRUE(WaitFor([&] { return RowText("com.example.bravo", L"app_btn_uninstall") == L"重新卸载"; }))
      << "charlie's row: " << plat::WideToUtf8(RowText("com.example.charlie", L"app_btn_uninstall")) << "\n"
      << session_.GuiLog();
  EXPECT_TRUE(session_.phone().PhoneFileExists(kSerial, "packages/com.example.bravo"));
  session_.phone().WritePhoneFile(kSerial, "uninstall_failure", "");

  // An APK from the PC, chosen in the open dialog, gets its row.
  const std::string apk = BuildTestApk(session_.phone().folder(), "local.apk", "com.example.local", "5", "5.0");
  ASSERT_FALSE(apk.empty());
  ASSERT_TRUE(ClickPage(L"btn_addlocalapp"));
  const auto question =
      ui::testing::AnswerNextPrompt(session_.PromptFolder(), {apk}, std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_EQ(question.count("kind"), 1u) << session_.GuiLog();
  EXPECT_EQ(question.at("kind"), "open");
  EXPECT_TRUE(WaitFor([&] { return session_.Probe(kPage, L"com.example.local").found; })) << session_.GuiLog();
  EXPECT_EQ(RowText("com.example.local", L"lbl_appversion"), L"5.0");
  EXPECT_TRUE(session_.phone().PhoneFileExists(kSerial, "packages/com.example.local"));

  // Unplugged and plugged again: every row once more, exactly once.
  const std::vector<std::string> now = {"com.example.bravo", "com.example.charlie", "com.example.delta",
                                        "com.example.local", "com.quilstore.notes"};
  size_t walks = Count(kListEnded);
  session_.Unplug();
  ASSERT_TRUE(session_.WaitForText(kFrame, L"lab_Model", L"未连接手机")) << session_.GuiLog();
  session_.Plug(kSerial);
  ASSERT_TRUE(WaitFor([&] { return Count(kListEnded) > walks; })) << session_.GuiLog();
  ExpectListed(5, 1, now);
  EXPECT_TRUE(session_.WaitForText(kPage, L"opt_updateapp_number", L"0"));
  ASSERT_TRUE(session_.WaitForText(kFrame, L"lab_Model", L"已连接 Pixel 7"));
  OpenAppManager("replugged");

  // The store failing: the lists stay complete and the refresh button keeps working.
  GuiSession::Screenshot("app_manager_replugged");
  ASSERT_TRUE(session_.store().SetMode("/v2/check_update.htm", "fail"));
  for (int refresh = 0; refresh < 2; ++refresh) {
    walks = Count(kListEnded);
    ASSERT_TRUE(ClickPage(L"btn_refreshapp_all"));
    ASSERT_TRUE(WaitFor([&] { return Count(kListEnded) > walks; })) << session_.GuiLog();
    ExpectListed(5, 1, now);
  }
}

}  // namespace
