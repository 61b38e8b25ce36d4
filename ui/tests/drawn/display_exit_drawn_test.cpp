// The end of a process with a display: the display's loop ends before the rest of the exit
// runs, and a display still at work past the wait's bound ends the process at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/backend/gtk_window_state.h"
#include "ui/display/display.h"

namespace {

// One name for the test and the child its exit runs in (a child of its own, started anew, that
// inherits the environment).
std::string MarkerPath() {
  constexpr char kVariable[] = "DISPLAY_EXIT_TEST_MARKER";
  if (!std::getenv(kVariable)) {
    const std::string path = testing::TempDir() + "display_exit_marker_" + std::to_string(getpid());
    setenv(kVariable, path.c_str(), 1);
  }
  return std::getenv(kVariable);
}

// Stands for the destructors and library unloading that come after the display's end in an
// exit: registered before the display is made, it runs after the display's own handler.
void WriteMarker() { std::ofstream(MarkerPath()) << "ran"; }

// A display thread busy beyond the bound (as one loading the web engine's graphics libraries
// on a loaded machine): the exit does not run on beside it, and the status is kept.
TEST(DisplayExitDrawnTest, ADisplayStillAtWorkEndsTheProcessWithItsStatusAndNothingRunsBesideIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::remove(MarkerPath());
  EXPECT_EXIT(
      {
        std::atexit(WriteMarker);
        ASSERT_TRUE(ui::Display().IsDrawn());
        ui::OnDisplayThread([] {
          for (;;) pause();
        });
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_FALSE(std::filesystem::exists(MarkerPath()));
}

// A display that is free ends its loop, and the exit goes on as usual.
TEST(DisplayExitDrawnTest, AFreeDisplayEndsItsLoopAndTheExitRunsOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::remove(MarkerPath());
  EXPECT_EXIT(
      {
        std::atexit(WriteMarker);
        ASSERT_TRUE(ui::Display().IsDrawn());
        std::exit(4);
      },
      testing::ExitedWithCode(4), "");
  EXPECT_TRUE(std::filesystem::exists(MarkerPath()));
  std::filesystem::remove(MarkerPath());
}

}  // namespace
