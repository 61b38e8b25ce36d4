// A person's input on a real display: a double click arrives as Windows sends it, and a disabled
// window (the owner of a modal dialog) takes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "ui/backend/display.h"
#include "ui/backend/display_gtk.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_input.h"
#include "ui/tests/support/test_window.h"
#include "ui/windows/window_frame.h"

namespace {

using ui::testing::PumpUntil;

bool Clicked(TestWindow& window) {
  const auto notes = window.Notes();
  return std::find(notes.begin(), notes.end(), L"click:btn") != notes.end();
}

TEST(InputDrawnTest, ADisabledWindowTakesNoClickUntilItIsEnabledAgain) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  const wchar_t layout[] = LR"(<Window><Button name="btn" bkcolor="#FF2D8CF0"/></Window>)";
  TestWindow owner(layout);
  TestWindow other(layout);
  ASSERT_NE(owner.Open(200, 100), nullptr);
  ASSERT_NE(other.Open(200, 100), nullptr);
  ui::SetWindowPos(owner, nullptr, 50, 60, 0, 0, plat::SWP_NOSIZE);
  ui::SetWindowPos(other, nullptr, 300, 60, 0, 0, plat::SWP_NOSIZE);
  owner.ShowWindow(true);
  other.ShowWindow(true);
  for (TestWindow* window : {&owner, &other}) {
    ASSERT_TRUE(ui::CaptureWindowImage(*window, std::string(QUIL_TEST_BIN_DIR) + "/drawn_input.png"));
  }
  ui::EnableWindow(owner, plat::FALSE);
  ClickAt(150, 110);
  // The display takes clicks in order: once the other window's came, the first was seen.
  ClickAt(400, 110);
  ASSERT_TRUE(PumpUntil([&] { return Clicked(other); }));
  EXPECT_FALSE(Clicked(owner));
  ui::EnableWindow(owner, plat::TRUE);
  ClickAt(150, 110);
  EXPECT_TRUE(PumpUntil([&] { return Clicked(owner); }));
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

}  // namespace
