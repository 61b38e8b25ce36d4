// The layer's window geometry: what the desktop does to a window is held to what it asks, and
// the window hears it as its own.
#include <gtest/gtest.h>

#include <string>

#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

TEST(WindowFrameTest, TheDesktopsPlacementsKeepToTheWindowsSizeLimits) {
  TestWindow window(LR"(<Window size="400,300" mininfo="300,200" maxinfo="600,500"><Control/></Window>)");
  ASSERT_NE(window.Open(400, 300), nullptr);
  window.ShowWindow(true);
  struct Case {
    ui::RECT placed;
    ui::RECT held;
  };
  const Case cases[] = {
      {{10, 20, 110, 70}, {10, 20, 310, 220}},    // too small both ways
      {{0, 0, 900, 800}, {0, 0, 600, 500}},       // too large both ways
      {{5, 5, 455, 355}, {5, 5, 455, 355}},       // inside the limits: as placed
      {{0, 0, 350, 100}, {0, 0, 350, 200}},       // one way only
  };
  for (const Case& c : cases) {
    ui::FramePlacedByDisplay(window.GetHWND(), c.placed);
    ui::testing::PumpMessages();
    ui::RECT rect;
    ASSERT_TRUE(ui::GetWindowRect(window.GetHWND(), &rect));
    EXPECT_EQ(rect, c.held) << c.placed.Width() << "x" << c.placed.Height();
  }
  plat::DestroyWindow(window.GetHWND());
}

// A maximise by the desktop (a key, a drag to the screen's top) is the window's own maximise,
// whichever the desktop reports first, the new place or the new state; the restore brings back
// the place from before.
TEST(WindowFrameTest, TheDesktopsMaximiseAndRestoreAreTheWindowsOwn) {
  for (const bool maximise_placed_first : {true, false}) {
    for (const bool restore_placed_first : {true, false}) {
      const std::string order =
          std::string(maximise_placed_first ? "placed, maximised" : "maximised, placed") +
          (restore_placed_first ? "; placed, restored" : "; restored, placed");
      TestWindow window(LR"(<Window size="400,300"><Control/></Window>)");
      ASSERT_NE(window.Open(400, 300), nullptr);
      window.ShowWindow(true);
      const ui::RECT normal{30, 40, 430, 340};
      ui::FramePlacedByDisplay(window.GetHWND(), normal);
      ui::testing::PumpMessages();

      const ui::RECT work = ui::GetWorkArea();
      if (maximise_placed_first) ui::FramePlacedByDisplay(window.GetHWND(), work);
      ui::FrameZoomedByDisplay(window.GetHWND(), true);
      if (!maximise_placed_first) ui::FramePlacedByDisplay(window.GetHWND(), work);
      ui::testing::PumpMessages();
      ui::RECT rect;
      EXPECT_TRUE(ui::IsZoomed(window.GetHWND())) << order;
      ASSERT_TRUE(ui::GetWindowRect(window.GetHWND(), &rect));
      EXPECT_EQ(rect, work) << order;

      if (restore_placed_first) ui::FramePlacedByDisplay(window.GetHWND(), normal);
      ui::FrameZoomedByDisplay(window.GetHWND(), false);
      if (!restore_placed_first) ui::FramePlacedByDisplay(window.GetHWND(), normal);
      ui::testing::PumpMessages();
      EXPECT_FALSE(ui::IsZoomed(window.GetHWND())) << order;
      ASSERT_TRUE(ui::GetWindowRect(window.GetHWND(), &rect));
      EXPECT_EQ(rect, normal) << order;
      plat::DestroyWindow(window.GetHWND());
    }
  }
}

// Made as large as the work area and maximised by the desktop before it was ever moved: there is
// no place before it, and the restore keeps the one it was made at.
TEST(WindowFrameTest, AWindowMadeOnTheWorkAreaRestoresToWhereItWasMade) {
  const ui::RECT work = ui::GetWorkArea();
  TestWindow window(LR"(<Window><Control/></Window>)");
  ASSERT_NE(window.Open(work.Width(), work.Height()), nullptr);
  window.ShowWindow(true);
  ui::RECT made;
  ASSERT_TRUE(ui::GetWindowRect(window.GetHWND(), &made));
  ui::FrameZoomedByDisplay(window.GetHWND(), true);
  ui::FrameZoomedByDisplay(window.GetHWND(), false);
  ui::testing::PumpMessages();
  ui::RECT rect;
  ASSERT_TRUE(ui::GetWindowRect(window.GetHWND(), &rect));
  EXPECT_EQ(rect, made);
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
