// Tests of the debug output.
#include "platform/system/debug_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

TEST(DebugOutput, GoesToStderrOnlyWhenSwitchedOn) {
  unsetenv("QUIL_DEBUG_STDERR");
  testing::internal::CaptureStderr();
  plat::OutputDebugString(L"silent\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("QUIL_DEBUG_STDERR", "1", 1);
  testing::internal::CaptureStderr();
  // The text is no format string: its %s comes out as it stands. Wide text is written as UTF-8,
  // and both calls write in order to the same stream.
  plat::OutputDebugString(L"设备 %s\n");
  plat::OutputDebugStringA("narrow\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xE8\xAE\xBE\xE5\xA4\x87 %s\nnarrow\n");
}
