// The feedback, settings and update dialogs end to end on an X display: Quillmate with the
// real services program and storesim, clicked and typed into as a person does.
#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/window/window.h"
#include "shell/dialogs/feedback_dialog.h"
#include "shell/dialogs/update_dialog.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"
#include "shell/update_check.h"
#include "ui/testing/scripted_prompt.h"

namespace fs = std::filesystem;

namespace {

const GuiWindow kFrame{L"", L"", kMainFrameClass, kMainFrameTitle};
const GuiWindow kFeedback{L"", L"", L"FeedbackDialog", L"反馈"};
const GuiWindow kSettings{L"", L"", L"SettingDialog", L"设置"};
const GuiWindow kUpdate{L"", L"", L"QuilAppUpdateDlg", L"QuilAppUpdateDlg"};
// Any child of the frame: its pages sit on the frame's page area.
const GuiWindow kFramePage{kMainFrameClass, kMainFrameTitle, L"", L""};

bool Requested(GuiSession& session, const std::string& text) {
  return session.store().ReadRecord("requests.log").find(text) != std::string::npos;
}

// Clicks a control and waits until the click reached it (the control took the focus). The
// window manager holds each click until it has focused the window, while the next input is
// already queued behind it: without the wait, the next click's move lands before this click's
// release (which then misses the control), and typed keys go to whatever had the focus before.
bool ClickAndWait(GuiSession& session, const GuiWindow& window, const std::wstring& control) {
  return session.Click(window, control) && WaitFor([&] { return session.Probe(window, control).focused; });
}

// Whether the desktop shows a window with this title.
bool Shown(GuiSession& session, const std::string& title) {
  for (const XWindow window : session.desktop().Clients()) {
    if (session.desktop().Title(window) == title && session.desktop().IsShown(window)) return true;
  }
  return false;
}

// What the desktop opens .apk files with.
std::string ApkHandler() {
  std::string out;
  if (FILE* pipe = popen("xdg-mime query default application/vnd.android.package-archive 2>/dev/null", "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(DialogsEndToEnd, FeedbackIsSentOnlyWithContentAndAsValidJson) {
  GuiSession session;
  ASSERT_TRUE(session.Ready());
  ASSERT_TRUE(session.StartServices());
  ASSERT_TRUE(session.StartGui());
  ASSERT_TRUE(session.Click(kFrame, L"btn_feedback")) << session.GuiLog();

  // Nothing entered: the person is told and nothing is sent.
  ASSERT_TRUE(session.Click(kFeedback, L"btn_submit"));
  ASSERT_TRUE(session.WaitForText(kFeedback, L"lbl_submit", kFeedbackNoContent)) << session.GuiLog();
  EXPECT_FALSE(Requested(session, "/pcFeedBack.htm"));

  // Two reasons and a description with a quote and a backslash; the service fails first.
  ASSERT_TRUE(ClickAndWait(session, kFeedback, L"cb_DownloadSlow"));
  ASSERT_TRUE(ClickAndWait(session, kFeedback, L"cb_LinkStable"));
  // The box's hint goes when it takes the focus: what is typed is all its text.
  ASSERT_TRUE(ClickAndWait(session, kFeedback, L"redt_desc"));
  const std::string desc = "say \"hi\" at C:\\dir";
  GuiSession::TypeKeys(desc);
  ASSERT_TRUE(session.WaitForText(kFeedback, L"redt_desc", plat::Utf8ToWide(desc)));
  ASSERT_TRUE(session.store().SetMode("/pcFeedBack.htm", "fail"));
  ASSERT_TRUE(session.Click(kFeedback, L"btn_submit"));
  ASSERT_TRUE(session.WaitForText(kFeedback, L"lbl_submit", kFeedbackFailed)) << session.GuiLog();
  EXPECT_TRUE(Requested(session, "/pcFeedBack.htm"));

  // The submit button works again, and the service now takes it.
  ASSERT_TRUE(session.store().SetMode("/pcFeedBack.htm", "normal"));
  ASSERT_TRUE(session.Click(kFeedback, L"btn_submit"));
  ASSERT_TRUE(session.WaitForText(kFeedback, L"lbl_submit", kFeedbackSucceeded)) << session.GuiLog();
  const std::string body = session.store().ReadRecord("uploads/feedback/feedback.json");
  Poco::JSON::Object::Ptr sent;
  ASSERT_NO_THROW(sent = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>()) << body;
  EXPECT_EQ(sent->getValue<std::string>("feedbackTitle"), "下载太慢;连接不稳定;");
  EXPECT_EQ(sent->getValue<std::string>("feedbackDesc"), desc);
  // The contact box kept its hint: a hint is never sent.
  EXPECT_EQ(sent->getValue<std::string>("contact"), "");
  // The thanks stay a moment, then the dialog goes.
  EXPECT_TRUE(WaitFor([&] { return !session.Probe(kFeedback, L"btn_submit").window_visible; }));
}

TEST(DialogsEndToEnd, SettingsChooseTheDownloadFolderAndSwitchTheApkTie) {
  GuiSession session;
  ASSERT_TRUE(session.Ready());
  ASSERT_TRUE(session.StartServices());
  ASSERT_TRUE(session.StartGui());
  ASSERT_TRUE(WaitFor([&] { return !ApkHandler().empty(); })) << "the start ties .apk files to the program";
  const std::string ours = ApkHandler();

  // The dialog is kept and shown again: a click for the next opening must not reach this one
  // while it is still going, neither in the program nor on the desktop.
  const auto hidden = [&] {
    return WaitFor([&] { return !session.Probe(kSettings, L"btn_Confirm").window_visible && !Shown(session, "设置"); });
  };

  // A folder chosen in the folder dialog and confirmed.
  const std::string chosen = session.phone().folder() / "my downloads";
  ASSERT_TRUE(session.Click(kFrame, L"btn_setting")) << session.GuiLog();
  ASSERT_TRUE(session.Click(kSettings, L"btn_browsedlg"));
  const auto question =
      ui::testing::AnswerNextPrompt(session.PromptFolder(), {chosen}, std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_EQ(question.count("kind"), 1u) << session.GuiLog();
  EXPECT_EQ(question.at("kind"), "folder");
  ASSERT_TRUE(session.WaitForText(kSettings, L"edt_downloadfolder", plat::Utf8ToWide(chosen)));
  ASSERT_TRUE(session.Click(kSettings, L"btn_Confirm"));
  ASSERT_TRUE(WaitFor([&] { return CUtilityFuncs::ReadConfigString(L"DownloadFolder") == plat::Utf8ToWide(chosen); }));
  ASSERT_TRUE(hidden());

  // A relative folder is refused with a message; the configuration keeps the chosen one.
  ASSERT_TRUE(session.Click(kFrame, L"btn_setting"));
  ASSERT_TRUE(ClickAndWait(session, kSettings, L"edt_downloadfolder"));
  GuiSession::TypeKeys("\x01relative/folder");
  ASSERT_TRUE(session.WaitForText(kSettings, L"edt_downloadfolder", L"relative/folder"));
  ASSERT_TRUE(session.Click(kSettings, L"btn_Confirm"));
  const auto refusal =
      ui::testing::AnswerNextPrompt(session.PromptFolder(), {"1"}, std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_EQ(refusal.count("kind"), 1u);
  EXPECT_EQ(refusal.at("kind"), "message");
  EXPECT_EQ(CUtilityFuncs::ReadConfigString(L"DownloadFolder"), plat::Utf8ToWide(chosen));
  ASSERT_TRUE(session.Click(kSettings, L"btn_Cancel"));
  ASSERT_TRUE(hidden());

  // Unticking takes the desktop's .apk tie away, ticking gives it back; the dialog shows the
  // configuration each time it opens.
  for (const bool tie : {false, true}) {
    ASSERT_TRUE(session.Click(kFrame, L"btn_setting"));
    ASSERT_TRUE(session.WaitForText(kSettings, L"edt_downloadfolder", plat::Utf8ToWide(chosen)));
    ASSERT_TRUE(ClickAndWait(session, kSettings, L"setdlg_chkb_relapk"));
    ASSERT_TRUE(session.Click(kSettings, L"btn_Confirm"));
    ASSERT_TRUE(hidden());
    EXPECT_TRUE(WaitFor([&] { return (ApkHandler() == ours) == tie; })) << tie << " " << ApkHandler();
  }

  // The next store download lands in the chosen folder.
  const size_t before = session.GuiLog().size();
  ASSERT_TRUE(session.Click(kFrame, L"opt_mainapppage"));
  std::string layout;
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = session.GuiLog();
    const std::string key = "title=[store layout soft],\tdesc=[";
    const size_t at = log.find(key, before);
    if (at == std::string::npos) return false;
    layout = log.substr(at + key.size(), log.find("]\n", at) - at - key.size());
    return true;
  })) << session.GuiLog();
  const auto places = Poco::JSON::Parser().parse(layout).extract<Poco::JSON::Object::Ptr>();
  const auto install = places->getArray("install-1001");
  ASSERT_TRUE(install);
  int x = install->getElement<int>(0);
  int y = install->getElement<int>(1);
  ASSERT_TRUE(session.ToScreen(kFramePage, &x, &y));
  GuiSession::ClickScreen(x, y);
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& entry : fs::directory_iterator(chosen)) {
      if (entry.path().extension() == ".apk") return true;
    }
    return false;
  })) << session.GuiLog();
}

// Publishes a newer program whose package is a script that records its arguments.
struct UpdateCase {
  const char* what;
  const char* md5;   // what the answer claims ("" the file's own)
  const char* size;
  const char* mode;  // storesim's behaviour for the package
  const char* interpreter;
  bool runs;
};

// The program ends only for an updater that runs, and only then is the services program asked
// to end; without one (a failed, cancelled or unstartable update) the frame shows and the
// services go on.
TEST(DialogsEndToEnd, OnlyAnUpdaterThatRunsEndsTheProgramAndItsServices) {
  const UpdateCase cases[] = {
      {"whole", "", "", "", "/bin/sh", true},
      {"digest differs", "00000000000000000000000000000000", "", "", "/bin/sh", false},
      {"size differs", "", "999999", "", "/bin/sh", false},
      {"service fails", "", "", "/files/=fail", "/bin/sh", false},
      {"held, then cancelled", "", "", "/files/=hold", "/bin/sh", false},
      {"whole, but it cannot start", "", "", "", "/nonexistent/sh", false},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder catalogue;
    const std::string record = catalogue / "updater-ran.txt";
    fs::create_directories(catalogue / "program");
    // Padded, so a held download stops halfway through it.
    std::ofstream(catalogue / "program/QuilUpdate.sh") << "#!" << c.interpreter << "\nprintf '%s\\n' \"$@\" > '"
                                                       << record << "'\nexit 0\n#" << std::string(65536, 'x') << "\n";
    std::ofstream(catalogue / "catalogue.json")
        << R"({"program": {"version": "9.0.1", "updateFlag": 1, "file": "program/QuilUpdate.sh")"
        << (*c.md5 ? std::string(R"(, "md5": ")") + c.md5 + "\"" : "")
        << (*c.size ? std::string(R"(, "size": ")") + c.size + "\"" : "") << "}}";
    storesim::StoreSimProcess::Options options;
    options.catalogue = catalogue.path();
    if (*c.mode) options.modes.push_back(c.mode);
    GuiSession session(options);
    ASSERT_TRUE(session.Ready());
    const std::string install = session.phone().folder() / "install";
    fs::create_directories(install);
    CUtilityFuncs::WriteProductRegString(L"Version", L"2.1.40");
    CUtilityFuncs::WriteProductRegString(L"InstallPath", plat::Utf8ToWide(install));
    ASSERT_TRUE(session.StartServices());
    ASSERT_TRUE(session.StartGui());

    // The update comes before the main frame.
    bool frame_seen = false;
    const auto ended = [&] {
      frame_seen = frame_seen || plat::FindWindow(kMainFrameClass, kMainFrameTitle) != nullptr;
      return !session.GuiRunning();
    };
    if (c.runs) {
      EXPECT_TRUE(WaitFor(ended));
      std::ifstream in(record);
      std::string line;
      std::vector<std::string> arguments;
      while (std::getline(in, line)) arguments.push_back(line);
      ASSERT_GE(arguments.size(), 2u) << session.GuiLog();
      EXPECT_EQ(arguments[0], "/SILENT");
      EXPECT_EQ(arguments[1], "/EXTERNALPARA");
      EXPECT_EQ(session.WaitForGuiEnd(), 0);
      EXPECT_FALSE(frame_seen);
      // The updater replaces the services' files: they were asked to end.
      EXPECT_TRUE(WaitFor([&] { return !session.ServicesRunning(); })) << session.ServicesLog();
      continue;
    }
    if (std::string(c.interpreter) != "/bin/sh") {
      // Whole and checked, but it does not start: the person is told.
      const auto told = ui::testing::AnswerNextPrompt(session.PromptFolder(), {"1"}, std::chrono::milliseconds(kGuiWaitMs));
      ASSERT_EQ(told.count("text"), 1u) << session.GuiLog();
      EXPECT_EQ(told.at("text"), plat::WideToUtf8(kUpdaterNotStartedText));
    } else {
      if (std::string(c.mode) == "/files/=hold") {
        ASSERT_TRUE(WaitFor([&] { return Requested(session, "QuilUpdate.sh"); }));
      } else {
        ASSERT_TRUE(session.WaitForText(kUpdate, L"Label_loadstatus", kUpdateFailedText)) << session.GuiLog();
      }
      ASSERT_TRUE(session.Click(kUpdate, L"btn_cancel"));
      // The dialog goes at once, also while the download is still held.
      EXPECT_TRUE(WaitFor([&] { return !session.Probe(kUpdate, L"btn_cancel").window_visible; }));
      session.store().Release("");
      EXPECT_TRUE(fs::is_empty(install)) << "no partial file";
    }
    // The program starts as it is, beside the services that never stopped.
    EXPECT_TRUE(WaitFor([&] { return session.Probe(kFrame, L"btn_dopda").window_visible; })) << session.GuiLog();
    EXPECT_TRUE(session.GuiRunning());
    EXPECT_TRUE(session.ServicesRunning());
    EXPECT_FALSE(fs::exists(record));
  }
}

}  // namespace
