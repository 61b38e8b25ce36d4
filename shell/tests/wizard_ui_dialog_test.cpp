// Tests of the connection wizard, headless.
#include "shell/pages/wizard/wizard_ui_dialog.h"

#include <gtest/gtest.h>

#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "shell/tests/support/connect_page_fixture.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/test_driver.h"

namespace {

class WizardTest : public ::testing::Test, public ConnectPageFixture {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    wizard_ = std::make_unique<CWizardUIDialog>(&frame, [this](int* state) {
      *state = driver_state_;
      return driver_state_ >= 0;
    });
    ASSERT_TRUE(wizard_->CreateWizard());
  }
  void TearDown() override {
    for (const wchar_t* cls : {kUnAuthorizeDialogClass, kMalwareDialogClass}) {
      while (const plat::HWND dialog = plat::FindWindow(cls, kMainFrameTitle)) plat::DestroyWindow(dialog);
    }
    wizard_.reset();
  }

  void Send(plat::UINT message, plat::WPARAM wparam = 0, plat::LPARAM lparam = 0) {
    plat::SendMessage(wizard_->GetHWND(), message, wparam, lparam);
  }
  // The adb state as the IPC window hands it over: wParam the length, lParam a heap copy.
  void AdbState(const std::string& bytes, size_t length) { Send(0x1405, length, HeapCopy(bytes)); }

  ui::CControlUI* Control(const wchar_t* name) { return wizard_->PaintManager().FindControl(name); }
  int Tab() { return static_cast<ui::CTabLayoutUI*>(Control(L"tab_conwizard"))->GetCurSel(); }
  ui::CProgressUI* Progress() { return static_cast<ui::CProgressUI*>(Control(L"prog_dldriver")); }
  bool Ticking() { return wizard_->PaintManager().FindTimer(Progress(), kDriverProgressTimer) != 0; }
  static int Windows(const wchar_t* cls) {
    int count = 0;
    for (plat::HWND found = nullptr; (found = plat::FindWindowEx(nullptr, found, cls, kMainFrameTitle)) != nullptr;) ++count;
    return count;
  }

  int driver_state_ = -1;
  std::unique_ptr<CWizardUIDialog> wizard_;
};

TEST_F(WizardTest, AdbStatesOpenOnePromptPerKindAndCompareTheWholeText) {
  // Told twice, and once more with bytes beyond the sender's length: still one prompt.
  AdbState("unauthorized", 12);
  AdbState("unauthorized", 12);
  AdbState("unauthorizedXYZ", 12);
  EXPECT_EQ(Windows(kUnAuthorizeDialogClass), 1);
  EXPECT_EQ(Tab(), 0);
  // The frame's dialog: the desktop keeps it above the frame.
  EXPECT_EQ(ui::GetWindowOwner(plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle)), frame.window);

  // Only the exact text counts: other case, a longer text or a shorter length are errors.
  for (const auto& [text, length] : {std::pair<std::string, size_t>{"Offline", 7}, {"offline!", 8}, {"offline", 6}}) {
    frame.calls.clear();
    AdbState(text, length);
    EXPECT_EQ(Windows(kMalwareDialogClass), 0) << text;
    EXPECT_EQ(Tab(), 1) << text;
    EXPECT_TRUE(frame.Called(L"page 0")) << text;
  }

  AdbState("offline", 7);
  AdbState("offline", 7);
  ASSERT_EQ(Windows(kMalwareDialogClass), 1);
}

// The strip says what the wizard says: a connection error or a phone gone offline is no
// connection under way; a phone waiting for the person's authorisation still is.
TEST_F(WizardTest, TheStripLeavesConnectingWhenTheWizardShowsAnError) {
  const struct {
    std::string state;
    bool not_connected;
  } cases[] = {{"", true}, {"no device", true}, {"offline", true}, {"unauthorized", false}};
  for (const auto& c : cases) {
    frame.calls.clear();
    AdbState(c.state, c.state.size());
    EXPECT_EQ(frame.Called(L"not connected"), c.not_connected) << c.state;
  }
}

TEST_F(WizardTest, DriverProgressCreepsOnItsOwnTimerUntilTheDriverStateEnds) {
  Send(0x2408);
  ASSERT_TRUE(Ticking());
  EXPECT_EQ(Progress()->GetValue(), 0);
  ASSERT_TRUE(ui::testing::FireTimer(wizard_->PaintManager(), L"prog_dldriver", kDriverProgressTimer));
  Pump();
  EXPECT_EQ(Progress()->GetValue(), 3);
  Progress()->SetValue(88);
  for (int tick = 0; tick < 3; ++tick) {
    ui::testing::FireTimer(wizard_->PaintManager(), L"prog_dldriver", kDriverProgressTimer);
    Pump();
  }
  EXPECT_EQ(Progress()->GetValue(), 91);

  // An end state that the driver state does not confirm changes nothing.
  driver_state_ = 0;
  Send(0x240C);
  EXPECT_TRUE(Ticking());
  driver_state_ = 1;
  Send(0x240C);
  EXPECT_FALSE(Ticking());
}

TEST_F(WizardTest, DriverFailuresShowTheNotConnectedPanelOnlyWhenTheDriverStateIsOne) {
  driver_state_ = -1;  // the block cannot be read
  Send(0x240A);
  driver_state_ = 0;
  Send(0x240E);
  EXPECT_TRUE(frame.calls.empty());
  driver_state_ = 1;
  Send(0x240A);
  EXPECT_TRUE(frame.Called(L"not connected"));
}

TEST_F(WizardTest, TitleMessagesWithoutTextChangeNothing) {
  const std::wstring before = Control(L"lab_title")->GetText();
  Send(0x2407);
  Send(0x240F);
  EXPECT_EQ(Control(L"lab_title")->GetText(), before);
  Send(0x240F, reinterpret_cast<plat::WPARAM>(new wchar_t[4]{L'a', L'b', L'c', 0}));
  EXPECT_EQ(Control(L"lab_title")->GetText(), L"abc");
}

TEST_F(WizardTest, ClicksAskTheFrame) {
  ui::ShowWindow(frame.window, plat::SW_SHOWNORMAL);
  wizard_->ShowWizard(1, 0);
  ui::MoveWindow(wizard_->GetHWND(), 0, 0, 980, 490, plat::TRUE);
  ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), L"btn_close_wizard"));
  ASSERT_TRUE(PumpUntil([&] { return frame.Called(L"page 1"); }));

  // The error tab and its buttons: feedback; the home page and a rescan.
  ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), L"opt_errconn"));
  ASSERT_TRUE(PumpUntil([&] { return Tab() == 1; }));
  ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), L"btn_dia_feedback"));
  ASSERT_TRUE(PumpUntil([&] { return frame.Called(L"feedback"); }));
  frame.calls.clear();
  ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), L"btn_errorok"));
  ASSERT_TRUE(PumpUntil([&] { return frame.Called(L"rescan"); }));
  EXPECT_EQ(frame.calls, (std::vector<std::wstring>{L"page 1", L"rescan"}));

  // One Android-version help box at a time.
  ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), L"opt_errdebug"));
  ASSERT_TRUE(PumpUntil([&] { return Tab() == 0; }));
  ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), L"opt_4_2"));
  ASSERT_TRUE(PumpUntil([&] { return Control(L"hor_4_2")->IsVisible(); }));
  EXPECT_FALSE(Control(L"hor_2_3")->IsVisible());
  EXPECT_FALSE(Control(L"hor_4_0")->IsVisible());
}

// Each Android version chosen: its help and the chosen option's text show (not white on
// white), with both tabs, at the frame's size and maximised.
TEST_F(WizardTest, EachVersionAndTabIsSoundAtEachSize) {
  wizard_->ShowWizard(1, 0);
  for (const ui::SIZE size : {ui::SIZE{980, 490}, ui::SIZE{1280, 661}}) {
    ui::MoveWindow(wizard_->GetHWND(), 0, 0, size.cx, size.cy, plat::TRUE);
    for (const wchar_t* option : {L"opt_errconn", L"opt_errdebug", L"opt_4_0", L"opt_4_2", L"opt_2_3"}) {
      ASSERT_TRUE(ui::testing::Click(wizard_->PaintManager(), option));
      ASSERT_TRUE(PumpUntil([&] { return static_cast<ui::COptionUI*>(Control(option))->IsSelected(); }));
      std::string all;
      for (const std::string& fault : ui::testing::LayoutFaults(&wizard_->PaintManager(), size)) all += fault + "\n";
      EXPECT_TRUE(all.empty()) << plat::WideToUtf8(option) << " at " << size.cx << ":\n" << all;
    }
  }
}

}  // namespace
