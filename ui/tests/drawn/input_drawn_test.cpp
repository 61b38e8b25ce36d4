// A person's input on a real display: a double click arrives as Windows sends it, and a disabled
// window (the owner of a modal dialog) takes none: no click, no typing into its text boxes and
// no close from the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "ui/backend/display_gtk.h"
#include "ui/core/edit.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_desktop.h"
#include "ui/tests/drawn/x_input.h"
#include "ui/tests/support/test_window.h"

namespace {

using ui::testing::PumpUntil;

constexpr plat::DWORD kChildStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN

bool Clicked(TestWindow& window) {
  const auto notes = window.Notes();
  return std::find(notes.begin(), notes.end(), L"click:btn") != notes.end();
}

// Shows the owner and the other window side by side and disables the owner: a click into it and
// then into the other reaches only the other, until the owner is enabled again; then the target
// (the owner or a window in it) takes the click.
void ExpectNoClickWhileTheOwnerIsDisabled(TestWindow& owner, TestWindow& target, TestWindow& other) {
  ui::SetWindowPos(owner, nullptr, 50, 60, 0, 0, plat::SWP_NOSIZE);
  ui::SetWindowPos(other, nullptr, 300, 60, 0, 0, plat::SWP_NOSIZE);
  for (TestWindow* window : {&owner, &target, &other}) window->ShowWindow(true);
  for (TestWindow* window : {&owner, &other}) {
    ASSERT_TRUE(ui::CaptureWindowImage(*window, std::string(QUIL_TEST_BIN_DIR) + "/drawn_input.png"));
  }
  ui::EnableWindow(owner, plat::FALSE);
  ClickAt(150, 110);
  // The display takes clicks in order: once the other window's came, the first was seen.
  ClickAt(400, 110);
  ASSERT_TRUE(PumpUntil([&] { return Clicked(other); }));
  EXPECT_FALSE(Clicked(target));
  ui::EnableWindow(owner, plat::TRUE);
  ClickAt(150, 110);
  EXPECT_TRUE(PumpUntil([&] { return Clicked(target); }));
}

TEST(InputDrawnTest, ADisabledWindowTakesNoClickUntilItIsEnabledAgain) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  const wchar_t layout[] = LR"(<Window><Button name="btn" bkcolor="#FF2D8CF0"/></Window>)";
  TestWindow owner(layout);
  TestWindow other(layout);
  ASSERT_NE(owner.Open(200, 100), nullptr);
  ASSERT_NE(other.Open(200, 100), nullptr);
  ExpectNoClickWhileTheOwnerIsDisabled(owner, owner, other);
  plat::DestroyWindow(other.GetHWND());
  plat::DestroyWindow(owner.GetHWND());
}

// The pages of a window are child windows in it: they take no input while it is disabled.
TEST(InputDrawnTest, AChildOfADisabledWindowTakesNoClickUntilTheWindowIsEnabledAgain) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  const wchar_t layout[] = LR"(<Window><Button name="btn" bkcolor="#FF2D8CF0"/></Window>)";
  TestWindow owner(LR"(<Window><Control bkcolor="#FFE04B3A"/></Window>)");
  TestWindow page(layout);
  TestWindow other(layout);
  ASSERT_NE(owner.Open(200, 100), nullptr);
  ASSERT_NE(page.Create(owner, L"page", kChildStyle, 0, 0, 0, 200, 100), nullptr);
  ASSERT_NE(other.Open(200, 100), nullptr);
  ExpectNoClickWhileTheOwnerIsDisabled(owner, page, other);
  plat::DestroyWindow(other.GetHWND());
  plat::DestroyWindow(owner.GetHWND());
}

// Counts the button messages the display sends.
class CountingWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  std::atomic<int> downs{0};
  std::atomic<int> double_clicks{0};
  std::atomic<int> ups{0};

 protected:
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override {
    if (message == plat::WM_LBUTTONDOWN) ++downs;
    if (message == plat::WM_LBUTTONDBLCLK) ++double_clicks;
    if (message == plat::WM_LBUTTONUP) ++ups;
    return TestWindow::HandleMessage(message, wparam, lparam);
  }
};

// Down, up, double click, up: a page that toggles a tile on each click and previews it on the
// double click leaves its check as it was.
TEST(InputDrawnTest, ADoubleClickIsOneDownAndOneDoubleClick) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  CountingWindow window(LR"(<Window><Control bkcolor="#FF2D8CF0"/></Window>)");
  ASSERT_NE(window.Open(200, 100), nullptr);
  ui::SetWindowPos(window, nullptr, 50, 60, 0, 0, plat::SWP_NOSIZE);
  window.ShowWindow(true);
  ASSERT_TRUE(ui::CaptureWindowImage(window, std::string(QUIL_TEST_BIN_DIR) + "/drawn_input.png"));
  ClickAt(150, 110);
  ClickAt(150, 110);
  ASSERT_TRUE(PumpUntil([&] { return window.ups == 2; }));
  EXPECT_EQ(window.downs, 1);
  EXPECT_EQ(window.double_clicks, 1);
  plat::DestroyWindow(window.GetHWND());
}

// A text box over a button.
constexpr wchar_t kTextLayout[] = LR"(<Window><VerticalLayout inset="10,10,10,10">
    <Edit name="edt" height="30"/><Button name="btn" height="30"/><Control/></VerticalLayout></Window>)";

// A window with a text box on the desktop, that counts the closes it is sent.
class DisabledWindowTest : public ::testing::Test {
 protected:
  class ClosingWindow : public TestWindow {
   public:
    using TestWindow::TestWindow;
    std::atomic<int> closes{0};

   protected:
    ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override {
      if (message == plat::WM_CLOSE) ++closes;
      return TestWindow::HandleMessage(message, wparam, lparam);
    }
  };

  void SetUp() override {
    ASSERT_TRUE(desktop_.Running()) << desktop_.Why();
    ASSERT_NE(window_.Open(300, 120), nullptr);
    window_.ShowWindow(true);
    shown_ = desktop_.WaitForTitle("test");
    ASSERT_TRUE(shown_ != 0 && desktop_.WaitForFocus(shown_));
    ASSERT_TRUE(ui::CaptureWindowImage(window_, std::string(QUIL_TEST_BIN_DIR) + "/drawn_input.png"));
  }

  void TearDown() override {
    if (plat::IsWindow(window_.GetHWND())) plat::DestroyWindow(window_.GetHWND());
  }

  // Returns once the display knows: a window's text boxes follow its state on the display thread.
  void Enable(bool enabled) {
    ui::EnableWindow(window_, enabled ? plat::TRUE : plat::FALSE);
    ASSERT_TRUE(ui::CaptureWindowImage(window_, std::string(QUIL_TEST_BIN_DIR) + "/drawn_input.png"));
  }

  // A click at a point of a window's client area.
  void ClickIn(XWindow window, int x, int y) {
    const plat::RECT client = desktop_.Geometry(window);
    ClickAt(client.left + x, client.top + y);
  }

  // Once the window's toolkit handled every event sent before, and the window what the display
  // posted it for them.
  void Settle() {
    ASSERT_TRUE(desktop_.Ping(shown_));
    ui::testing::PumpMessages();
  }

  // Once the window handled what the window manager sent it for a request before: the manager
  // answers requests in order, and its maximise shows.
  void SettleThroughDesktop() {
    desktop_.Maximise(shown_, true);
    ASSERT_TRUE(desktop_.WaitUntil([&] { return desktop_.IsMaximised(shown_); }));
    Settle();
  }

  XDesktop desktop_;
  ClosingWindow window_{kTextLayout};
  XWindow shown_ = 0;
};

// The window manager holds each click until it focused the window, and keys sent meanwhile may
// overtake it: a click into another window shows when the disabled window had its click.
TEST_F(DisabledWindowTest, ItsTextTakesNoClickFocusOrKeysUntilItIsEnabledAgain) {
  TestWindow other(kTextLayout);
  ASSERT_NE(other.Create(nullptr, L"other", plat::WS_POPUP, 0, 400, 0, 300, 120), nullptr);
  other.ShowWindow(true);
  const XWindow other_shown = desktop_.WaitForTitle("other");
  ASSERT_TRUE(other_shown != 0 && desktop_.WaitForFocus(other_shown));
  ASSERT_TRUE(ui::CaptureWindowImage(other, std::string(QUIL_TEST_BIN_DIR) + "/drawn_input.png"));
  auto* text = window_.Find<ui::CEditUI>(L"edt");
  auto* other_text = other.Find<ui::CEditUI>(L"edt");
  ui::CControlUI* button = window_.Find(L"btn");
  ClickIn(shown_, 100, 55);
  ASSERT_TRUE(desktop_.WaitForFocus(shown_));
  window_.Manager().SetFocus(button);
  Enable(false);
  ClickIn(shown_, 100, 25);
  TypeKeys("ab");
  ClickIn(other_shown, 100, 25);
  ASSERT_TRUE(PumpUntil([&] { return other.Manager().GetFocus() == other_text; }));
  EXPECT_EQ(text->GetText(), L"");
  EXPECT_EQ(window_.Manager().GetFocus(), button);
  Enable(true);
  ClickIn(shown_, 160, 25);
  ASSERT_TRUE(PumpUntil([&] { return window_.Manager().GetFocus() == text; }));
  TypeKeys("c");
  EXPECT_TRUE(PumpUntil([&] { return text->GetText() == L"c"; }));
  plat::DestroyWindow(other.GetHWND());
}

// A window disabled while a person types in its text (a dialog came up meanwhile) takes no more
// keys; enabled again, the typing goes on in the text without a click.
TEST_F(DisabledWindowTest, ItsFocusedTextTakesNoKeysAndHasThemAgainWhenItIsEnabled) {
  auto* text = window_.Find<ui::CEditUI>(L"edt");
  ClickIn(shown_, 100, 25);
  ASSERT_TRUE(PumpUntil([&] { return window_.Manager().GetFocus() == text; }));
  TypeKeys("a");
  ASSERT_TRUE(PumpUntil([&] { return text->GetText() == L"a"; }));
  Enable(false);
  TypeKeys("b");
  Settle();
  EXPECT_EQ(text->GetText(), L"a");
  Enable(true);
  TypeKeys("c");
  EXPECT_TRUE(PumpUntil([&] { return text->GetText() == L"ac"; }));
}

// The title bar's close and Alt+F4 do not close a window under its modal dialog; enabled, they do.
TEST_F(DisabledWindowTest, TheDesktopsCloseWaitsUntilItIsEnabled) {
  ui::EnableWindow(window_, plat::FALSE);
  desktop_.Close(shown_);
  SettleThroughDesktop();
  EXPECT_EQ(window_.closes, 0);
  EXPECT_TRUE(plat::IsWindow(window_.GetHWND()));
  ui::EnableWindow(window_, plat::TRUE);
  desktop_.Close(shown_);
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(window_.GetHWND()); }));
}

}  // namespace
