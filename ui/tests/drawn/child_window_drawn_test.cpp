// Child windows on a real display: clipped by their parent, as native child windows are.
#include <gtest/gtest.h>

#include "ui/backend/display_gtk.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

constexpr plat::DWORD kChildStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN

// The window's size once the display drew it again and its placement came back.
int DrawnWidth(ui::HWND hwnd) {
  EXPECT_TRUE(ui::CaptureWindowImage(hwnd, std::string(QUIL_TEST_BIN_DIR) + "/drawn_child.png"));
  ui::testing::PumpMessages();
  ui::RECT rect;
  ui::GetWindowRect(hwnd, &rect);
  return rect.Width();
}

TEST(ChildWindowDrawnTest, AChildWiderThanItsParentDoesNotHoldItWide) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  TestWindow parent(LR"(<Window><Control bkcolor="#FF2D8CF0"/></Window>)");
  ASSERT_NE(parent.Open(600, 300), nullptr);
  parent.ShowWindow(true);
  TestWindow child(LR"(<Window><Control bkcolor="#FFE04B3A"/></Window>)");
  ASSERT_NE(child.Create(parent, L"child", kChildStyle, 0, 20, 20, 900, 200), nullptr);
  child.ShowWindow(true);
  EXPECT_EQ(DrawnWidth(parent), 600);
  // The parent shrinks with the child still reaching past it; then the child moves on.
  ui::SetWindowPos(parent, nullptr, 0, 0, 400, 300, plat::SWP_NOMOVE);
  EXPECT_EQ(DrawnWidth(parent), 400);
  ui::SetWindowPos(child, nullptr, 380, 20, 900, 200, 0);
  EXPECT_EQ(DrawnWidth(parent), 400);
  plat::DestroyWindow(child.GetHWND());
  plat::DestroyWindow(parent.GetHWND());
}

}  // namespace
