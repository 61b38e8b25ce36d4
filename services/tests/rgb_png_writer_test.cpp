// The PNG row writer refuses a picture whose rows do not add up, and then writes no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/image/image.h"
#include "platform/tests/support/temp_folder.h"
#include "services/adb/rgb_png_writer.h"

namespace {

// Feeds the writer too few rows, too many rows and a zero width, and expects a refusal each time,
// with no file on disk for the first two. A picture with exactly its three rows is then saved and
// read back.
TEST(RgbPngWriter, RowsThatDoNotAddUpToThePictureGiveNoFile) {
  TempFolder folder;
  // Three rows of four pixels at three bytes each: 36 bytes, with no padding between rows.
  const std::vector<plat::BYTE> rows(3 * 4 * 3, 200);
  {
    RgbPngWriter missing(4, 3);
    ASSERT_TRUE(missing.AddRows(rows.data(), 2));
    EXPECT_FALSE(missing.Finish(folder.wide("missing.png")));
  }
  {
    RgbPngWriter extra(4, 3);
    ASSERT_TRUE(extra.AddRows(rows.data(), 2));
    // Two of three rows are in, so two more would make four.
    EXPECT_FALSE(extra.AddRows(rows.data(), 2));
    EXPECT_FALSE(extra.Finish(folder.wide("extra.png")));
  }
  EXPECT_FALSE(RgbPngWriter(0, 3).AddRows(rows.data(), 1));
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "extra.png"));

  RgbPngWriter whole(4, 3);
  ASSERT_TRUE(whole.AddRows(rows.data(), 3));
  ASSERT_TRUE(whole.Finish(folder.wide("whole.png")));
  plat::Image picture;
  ASSERT_TRUE(picture.LoadFromFile(folder.wide("whole.png")));
  // This is the last pixel of the last row; the rows carry no alpha, so it reads back opaque.
  EXPECT_EQ(picture.GetPixel(3, 2), (plat::Rgba{200, 200, 200, 255}));
  EXPECT_EQ(std::filesystem::status(folder / "whole.png").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
