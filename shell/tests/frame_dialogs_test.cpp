// The feedback, settings and update dialogs driven as a person clicks them (headless),
// against storesim for the web services and the desktop's association files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <json/json.h>

#include "foundation/association/apk_association.h"
#include "foundation/base/string_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/system/user_prompt.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/window/window.h"
#include "shell/dialogs/feedback_dialog.h"
#include "shell/dialogs/setting_dialog.h"
#include "shell/dialogs/update_dialog.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/testing/test_driver.h"

namespace {

namespace fs = std::filesystem;

// The lambda runs during static initialisation, so the variable is in the environment before gtest
// runs a test and the first window is made.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// Answers folder questions with a set folder and keeps the messages it was shown.
class RecordingPrompt : public plat::UserPrompt {
 public:
  // Answers at once with IDOK, so a message box never blocks the test thread. Only the text is
  // kept, which is what the tests compare.
  int MessageBox(plat::HWND, const std::wstring& text, const std::wstring&, plat::UINT) override {
    messages.push_back(text);
    return plat::IDOK;
  }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest&) override { return {}; }
  std::wstring GetSaveFileName(const plat::FileDialogRequest&) override { return {}; }
  // Returns whatever the test last put in folder, and an empty string until it sets one.
  std::wstring BrowseForFolder(const plat::FolderDialogRequest&) override { return folder; }

  std::wstring folder;
  std::vector<std::wstring> messages;
};

// Each test gets its own folders, store process and prompt. Settings and association files are
// redirected before a dialog exists, so a test must create its dialogs in its body and not
// earlier.
class FrameDialogs : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but gtest still calls TearDown.
    ASSERT_TRUE(store_.Running());
    program_ = env_.UseProgramFolder();
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before a dialog can look up the feedback address.
    std::ofstream(program_ + "/endpoints.ini") << "[Endpoints]\nFeedback=" << store_.HttpBase() << "\n";
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    // Both variables point below env_, which keeps the APK tie tests away from the desktop
    // settings of whoever runs them.
    setenv("XDG_DATA_HOME", (env_ / "xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (env_ / "xdg-config").c_str(), 1);
    plat::SetUserPrompt(&prompt_);
  }
  void TearDown() override {
    // The prompt was installed as a plain pointer to prompt_, a member of this fixture. It has to
    // be taken back here, before the fixture is destroyed.
    plat::SetUserPrompt(nullptr);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }

  // Declared first, so it is constructed before the store process and the prompt and destroyed
  // after them.
  ScopedUserFolders env_;
  storesim::StoreSimProcess store_;
  RecordingPrompt prompt_;
  std::string program_;
};

std::wstring TextOf(ui::CPaintManagerUI& manager, const wchar_t* name) {
  ui::CControlUI* control = manager.FindControl(name);
  return control ? control->GetText() : L"<none>";
}

// A missing control counts as disabled, so waiting for a button that isn't there fails instead of
// crashing.
bool Enabled(ui::CPaintManagerUI& manager, const wchar_t* name) {
  ui::CControlUI* control = manager.FindControl(name);
  return control && control->IsEnabled();
}

TEST_F(FrameDialogs, FeedbackIsSentAsValidJsonAndItsAnswerShown) {
  auto* dialog = new CFeedbackDialog;
  const ui::HWND hwnd = dialog->CreateFeedbackDialog(nullptr);
  ASSERT_NE(hwnd, nullptr);
  dialog->ShowDialog(true);
  ui::CPaintManagerUI& manager = dialog->PaintManager();

  // Nothing entered: nothing is sent.
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_submit"));
  // Waits for the text and the button together: the next click below needs the button enabled
  // again.
  EXPECT_TRUE(PumpUntil([&] { return TextOf(manager, L"lbl_submit") == kFeedbackNoContent && Enabled(manager, L"btn_submit"); }));
  EXPECT_EQ(store_.ReadRecord("feedback.log"), "");

  // Two reasons and a description holding a quote and a backslash.
  const std::wstring description = L"慢 \"quoted\" back\\slash";
  // Each ticked reason adds its caption and a semicolon to the title, so these two clicks give the
  // two-part feedbackTitle expected below.
  ASSERT_TRUE(ui::testing::Click(manager, L"cb_DownloadSlow"));
  ASSERT_TRUE(ui::testing::Click(manager, L"cb_LinkStable"));
  manager.FindControl(L"redt_desc")->SetText(description);
  ui::testing::PumpMessages();
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_submit"));
  EXPECT_TRUE(PumpUntil([&] { return TextOf(manager, L"lbl_submit") == kFeedbackSucceeded; }));
  // The dialog hides itself after a success. Waiting for that keeps a late hide from falling into
  // the second round, which shows the same dialog again.
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindowVisible(hwnd); }));
  Json::Value sent;
  // The description holds a quote and a backslash, so parsing succeeds only if both were escaped
  // on the way out.
  ASSERT_TRUE(Json::Reader().parse(store_.ReadRecord("feedback.log"), sent)) << store_.ReadRecord("feedback.log");
  EXPECT_EQ(sent["feedbackTitle"].asString(), "下载太慢;连接不稳定;");
  EXPECT_EQ(sent["feedbackDesc"].asString(), plat::WideToUtf8(description));
  EXPECT_EQ(sent["version"].asString(), "2.1.40");
  EXPECT_EQ(sent["channel"].asString(), "7");

  // A service that fails: the failure text, and the button works again.
  ASSERT_TRUE(store_.SetMode("/pcFeedBack.htm", "fail"));
  dialog->ShowDialog(true);
  // Nothing is entered in this round, yet the failure text is expected and not kFeedbackNoContent.
  // The test therefore relies on the dialog keeping the first round's entries when it is shown
  // again.
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_submit"));
  EXPECT_TRUE(PumpUntil([&] { return TextOf(manager, L"lbl_submit") == kFeedbackFailed && Enabled(manager, L"btn_submit"); }));
  plat::DestroyWindow(hwnd);
  ui::testing::PumpMessages();
}

TEST_F(FrameDialogs, FeedbackRepliesCountOnlyWhenTheyParseAsSuccess) {
  // The second row has spaces and a line end around the same value, so comparing the reply with a
  // fixed string would fail it. The last row lacks its closing brace, so searching for "Success"
  // would wrongly accept it, as it would the array.
  const struct {
    const char* reply;
    bool accepted;
  } rows[] = {{R"({"result":"Success"})", true},     {"{\"result\" : \"Success\"}\n", true},
              {R"({"result":"Failed"})", false},      {"", false},
              {R"(["Success"])", false},              {R"({"result":"Success")", false}};
  for (const auto& row : rows) EXPECT_EQ(IsFeedbackAccepted(row.reply), row.accepted) << row.reply;
  FeedbackEntries entries;
  entries.contact = L"a\"b";
  // The trailing backslash is the telling case: written unescaped, it would escape the closing
  // quote and run the value into the next field.
  entries.desc = L"line\nnext\\";
  Json::Value parsed;
  ASSERT_TRUE(Json::Reader().parse(BuildFeedbackJson(entries, L"2.1.41"), parsed));
  EXPECT_EQ(parsed["contact"].asString(), "a\"b");
  EXPECT_EQ(parsed["feedbackDesc"].asString(), "line\nnext\\");
  // rfind with position 0 is a starts-with test. It pins the order contact, channel, version,
  // which the parsed value can't show.
  EXPECT_EQ(BuildFeedbackJson({}, L"2.1.41").rfind("{\"contact\":\"\",\"channel\":\"7\",\"version\":\"2.1.41\",", 0), 0u);
}

TEST_F(FrameDialogs, SettingsKeepAUsableDownloadFolderAndSwitchTheApkTie) {
  ASSERT_TRUE(CApkAssociation().ApkRelatedQuilApk());
  auto* dialog = new CSettingDialog;
  const ui::HWND hwnd = dialog->CreateSettingDialog(nullptr);
  ASSERT_NE(hwnd, nullptr);
  dialog->ShowSettings();
  ui::CPaintManagerUI& manager = dialog->PaintManager();
  // GetInterface hands back the control under the type asked for by name, so the name "Option" and
  // the cast to COptionUI have to agree. The pointer is used again after later ShowSettings calls.
  auto* tie = static_cast<ui::COptionUI*>(manager.FindControl(L"setdlg_chkb_relapk")->GetInterface(L"Option"));
  EXPECT_TRUE(tie->IsSelected());

  // A folder chosen in the chooser and confirmed is kept.
  prompt_.folder = env_.wide("my downloads");
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_browsedlg"));
  EXPECT_EQ(TextOf(manager, L"edt_downloadfolder"), prompt_.folder);
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_Confirm"));
  ui::testing::PumpMessages();
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), prompt_.folder);
  // The test never creates this folder itself; confirming the dialog has to leave it in place.
  EXPECT_TRUE(fs::is_directory(env_ / "my downloads"));
  EXPECT_TRUE(prompt_.messages.empty());

  // A relative folder is refused with a message; the old one stays.
  manager.FindControl(L"edt_downloadfolder")->SetText(L"relative/folder");
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_Confirm"));
  ui::testing::PumpMessages();
  EXPECT_EQ(prompt_.messages.size(), 1u);
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), prompt_.folder);
  // Showing the settings again reloads the field from the stored value, which replaces the refused
  // text still standing in it.
  dialog->ShowSettings();
  EXPECT_EQ(TextOf(manager, L"edt_downloadfolder"), prompt_.folder);

  // Unticking takes the APK tie away; ticking gives it back.
  ASSERT_TRUE(ui::testing::Click(manager, L"setdlg_chkb_relapk"));
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_Confirm"));
  ui::testing::PumpMessages();
  // Any relation other than ours passes, since what handles APK files after the tie is gone is not
  // this test's concern.
  EXPECT_NE(CApkAssociation().IsApkRelated(), kApkRelationOurs);
  dialog->ShowSettings();
  EXPECT_FALSE(tie->IsSelected());
  ASSERT_TRUE(ui::testing::Click(manager, L"setdlg_chkb_relapk"));
  ASSERT_TRUE(ui::testing::Click(manager, L"btn_Confirm"));
  ui::testing::PumpMessages();
  EXPECT_EQ(CApkAssociation().IsApkRelated(), kApkRelationOurs);
  plat::DestroyWindow(hwnd);
  ui::testing::PumpMessages();
}

// A download folder another account can write (now, or below a folder it can write, or
// through a link) is refused with its message and the old folder kept; one of this user's
// own is kept, made when it is not there.
TEST_F(FrameDialogs, SettingsRefuseADownloadFolderOtherAccountsCanWrite) {
  for (const char* open : {"open", "open-above", "sticky"}) {
    fs::create_directory(env_ / open);
    // Set in a step of its own because a new directory's mode is cut down by the umask, which
    // would normally take away the write access for others that these cases need.
    fs::permissions(env_ / open, fs::perms::all);
  }
  // perm_options::add keeps the bits already there, turning 0777 into 01777. The default, replace,
  // would leave the sticky bit alone.
  fs::permissions(env_ / "sticky", fs::perms::sticky_bit, fs::perm_options::add);
  fs::create_directory_symlink(env_ / "open", env_ / "link");
  std::ofstream(env_ / "a file") << "text";
  fs::create_directory(env_ / "mine");
  const struct {
    std::string folder;
    const wchar_t* refusal;  // nullptr: kept
  } cases[] = {{env_ / "open", kDownloadFolderOpenText},
               {env_ / "open-above/new", kDownloadFolderOpenText},
               {env_ / "link", kDownloadFolderOpenText},
               {env_ / "link/new", kDownloadFolderOpenText},
               {env_ / "sticky/mine", kDownloadFolderOpenText},
               {env_ / "a file", L"下载目录无法创建或写入，请重新选择"},
               {"relative/folder", L"下载目录必须是完整路径，例如 /home/用户/下载"},
               {env_ / "mine", nullptr},
               {env_ / "made/here", nullptr}};
  auto* dialog = new CSettingDialog;
  const ui::HWND hwnd = dialog->CreateSettingDialog(nullptr);
  ASSERT_NE(hwnd, nullptr);
  ui::CPaintManagerUI& manager = dialog->PaintManager();
  // The value every refusal is measured against. It starts as the setting before the first case
  // and moves on with each accepted folder.
  std::wstring kept = CUtilityFuncs::ReadConfigString(L"DownloadFolder");
  for (const auto& c : cases) {
    dialog->ShowSettings();
    const std::wstring folder = plat::Utf8ToWide(c.folder);
    manager.FindControl(L"edt_downloadfolder")->SetText(folder);
    prompt_.messages.clear();
    ASSERT_TRUE(ui::testing::Click(manager, L"btn_Confirm"));
    ui::testing::PumpMessages();
    if (c.refusal) {
      // Comparing the whole list checks two things at once: exactly one message appeared, and it
      // was the one for this reason.
      EXPECT_EQ(prompt_.messages, std::vector<std::wstring>{c.refusal}) << c.folder;
      EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), kept) << c.folder;
    } else {
      EXPECT_TRUE(prompt_.messages.empty()) << c.folder;
      kept = folder;
      EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), kept) << c.folder;
      EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
    }
  }
  // Nothing was made where others could reach it.
  EXPECT_FALSE(fs::exists(env_ / "open-above/new"));
  // The path "link/new" resolves to this one, so a folder made through the link would be found
  // here.
  EXPECT_FALSE(fs::exists(env_ / "open/new"));
  EXPECT_FALSE(fs::exists(env_ / "sticky/mine"));
  plat::DestroyWindow(hwnd);
  ui::testing::PumpMessages();
}

// Runs the update dialog to its end; the cancel button is clicked once the label shows
// cancel_at (a failure text, or "" to cancel at once).
bool RunUpdate(const UpdateCheckInfo& remote, const std::wstring& path, const std::wstring& cancel_at,
               std::wstring* last_label) {
  // Lives on this stack and is used by the canceller thread through a reference, so the thread has
  // to be joined before the function returns.
  CUpdateDlg dialog(remote, path);
  std::atomic<bool> finished{false};
  std::thread canceller([&] {
    WaitUntil([&] {
      // Ends the wait when the dialog closes by itself. With cancel_at "<never>" no label matches,
      // and this is the normal way out.
      if (finished) return true;
      const ui::HWND hwnd = dialog.GetHWND();
      if (!hwnd || (!cancel_at.empty() && TextOf(dialog.PaintManager(), L"Label_loadstatus") != cancel_at)) return false;
      // Posted, not sent: the canceller doesn't wait for the dialog's thread to handle the close.
      plat::PostMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
      return true;
    });
  });
  int done = 0;
  const bool whole = dialog.RunDialog(&done);
  // Must come before the join; otherwise a canceller still waiting for its label would hold the
  // join up until its own wait ran out.
  finished = true;
  canceller.join();
  *last_label = TextOf(dialog.PaintManager(), L"Label_loadstatus");
  EXPECT_EQ(done == 1, whole);
  return whole;
}

TEST_F(FrameDialogs, TheUpdaterCountsOnlyWhenItArrivedWhole) {
  const std::string content = storesim::GeneratedContent(0, 4096);
  std::string md5;
  Md5Hex(content, md5);
  // The program's own files beside where an answer's link could point.
  fs::create_directories(env_ / "install");
  for (const char* name : {"kv.db", "endpoints.ini", "Setup.bin"}) {
    // Each file contains its own name, so the check after every row can tell an overwritten file
    // from an untouched one without keeping copies.
    std::ofstream(env_ / (std::string("install/") + name)) << name;
  }
  fs::create_directories(env_ / "private");
  const std::wstring path = env_.wide("private") + L"/updater.run";
  const auto remote = [&](const std::string& link, long long size, const std::string& digest) {
    UpdateCheckInfo info;
    info.DownloadUrl = plat::Utf8ToWide(store_.HttpBase() + link);
    info.Size = size;
    // A size of 0 means the answer gave none, as in the "missing" row.
    info.SizeGiven = size > 0;
    info.Md5 = plat::Utf8ToWide(digest);
    return info;
  };
  const struct {
    const char* what;
    UpdateCheckInfo info;
    bool whole;
  } rows[] = {
      {"whole", remote("/gen/4096/Setup.bin", 4096, md5), true},
      {"digest differs", remote("/gen/4096/Setup2.bin", 4096, std::string(32, '0')), false},
      {"size differs", remote("/gen/4096/Setup3.bin", 5000, md5), false},
      {"missing", remote("/files/missing/Setup4.bin", 0, ""), false},
      {"a program file's name", remote("/gen/4096/kv.db", 4096, std::string(32, '0')), false},
      {"a name after '#'", remote("/gen/4096/x#/endpoints.ini", 9, ""), false},
      {"a whole one under a program file's name", remote("/gen/4096/endpoints.ini?a=b", 4096, md5), true},
  };
  for (const auto& row : rows) {
    std::wstring label;
    // A failed run keeps its dialog open with the failure text, and the canceller closes it on
    // seeing that text. A whole one closes by itself.
    EXPECT_EQ(RunUpdate(row.info, path, row.whole ? L"<never>" : kUpdateFailedText, &label), row.whole) << row.what;
    const std::string file = plat::WideToUtf8(path);
    // The rows share one path. The first leaves an updater there, so the second passes only if a
    // failed run also leaves no older file behind.
    EXPECT_EQ(fs::exists(file), row.whole) << row.what;
    EXPECT_EQ(label, row.whole ? L"100%" : kUpdateFailedText) << row.what;
    if (row.whole) {
      EXPECT_EQ(ReadFileText(file), content) << row.what;
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      // The mask drops the file type bits. 0700 lets the owner read, write and run the updater and
      // gives group and others nothing.
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // Nothing but the updater's own file is written or deleted.
    for (const char* name : {"kv.db", "endpoints.ini", "Setup.bin"}) {
      EXPECT_EQ(ReadFileText(env_ / (std::string("install/") + name)), name) << row.what;
    }
  }
  // A slow download cancelled: no updater, no partial file.
  ASSERT_TRUE(store_.SetMode("/gen/", "slow"));
  std::wstring label;
  EXPECT_FALSE(RunUpdate(remote("/gen/200000/Slow.bin", 200000, ""), path, L"", &label));
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(path)));

  // A cancel as soon as the dialog is there, the server holding the download: the dialog leaves
  // the screen at once, and its loop ends only after the download did.
  {
    // Takes back the slow mode, so that only the hold in the link delays this download.
    ASSERT_TRUE(store_.SetMode("/gen/", "normal"));
    CUpdateDlg dialog(remote("/gen/200000/Held.bin?sim=hold&key=upd", 200000, ""), path);
    std::atomic<bool> hidden_at_once{false};
    std::thread canceller([&] {
      const bool shown = PumpUntil([&] { return dialog.GetHWND() && plat::IsWindowVisible(dialog.GetHWND()); });
      const ui::HWND hwnd = dialog.GetHWND();
      if (shown) plat::PostMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
      // The server still holds the download during this wait, so a dialog that hid only after its
      // download ended would fail here.
      hidden_at_once = shown && PumpUntil([&] { return !plat::IsWindowVisible(hwnd); });
      // Called whether or not the window was seen: RunDialog returns only after the download has
      // ended, so skipping it would leave the main thread waiting.
      store_.Release("upd");
    });
    int done = 0;
    EXPECT_FALSE(dialog.RunDialog(&done));
    // Joined before hidden_at_once is read and before the dialog leaves its scope, as the thread
    // uses both.
    canceller.join();
    EXPECT_TRUE(hidden_at_once);
    EXPECT_FALSE(fs::exists(plat::WideToUtf8(path)));
  }

  // Nothing to fetch: the failure shows at once.
  EXPECT_FALSE(RunUpdate(UpdateCheckInfo{}, path, kUpdateFailedText, &label));
  EXPECT_EQ(label, kUpdateFailedText);
}

}  // namespace
