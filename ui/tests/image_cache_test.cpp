// Tests of the image cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/image/image.h"
#include "platform/tests/support/temp_folder.h"
#include "ui/render/image_cache.h"

namespace {

// The cache is reached through free functions and so is shared by the tests of one process.
// Emptying it before and after each test keeps the counts and byte totals exact.
class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::ClearImageCache(); }
  void TearDown() override {
    ui::ClearImageCache();
    // The eviction test lowers the limit to 8000 bytes. Without this reset, tests that run later
    // would evict pictures they expect to find.
    ui::SetImageCacheLimit(64u << 20);
  }

  // A width x 10 picture of one colour.
  std::wstring Picture(const std::string& name, plat::UINT width, plat::Rgba colour) {
    plat::Image image(width, 10);
    for (plat::UINT y = 0; y < 10; ++y) {
      for (plat::UINT x = 0; x < width; ++x) image.SetPixel(x, y, colour);
    }
    const std::wstring path = folder_.wide(name);
    // Saving under a name already used replaces the file, which the rewrite test relies on. EXPECT
    // is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(image.Save(path, plat::ImageFormat::Png));
    return path;
  }
  static int Width(const ui::ImageRef& image) { return cairo_image_surface_get_width(image.get()); }

  TempFolder folder_;
};

TEST_F(ImageCacheTest, AFileRewrittenUnderItsNameIsReadAgain) {
  const std::wstring path = Picture("screen.png", 10, {255, 0, 0, 255});
  const ui::ImageRef first = ui::GetCachedImage(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(ui::GetCachedImage(path), first);  // unchanged: the same image
  // Rewritten with another size (as the services rewrite the screenshot).
  Picture("screen.png", 20, {0, 255, 0, 255});
  // The width tells the two versions apart: 10 is the old picture, 20 the new one.
  const ui::ImageRef second = ui::GetCachedImage(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(Width(second), 20);
  EXPECT_EQ(Width(first), 10);  // the old reference stays usable
  // The new picture took the place of the old entry instead of joining it.
  EXPECT_EQ(ui::ImageCacheCount(), 1u);
}

TEST_F(ImageCacheTest, AFailedLoadIsNotKeptAndAGoneFileIsDropped) {
  const std::wstring path = folder_.wide("late.png");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(folder_ / "late.png") << "not a picture";
  EXPECT_FALSE(ui::GetCachedImage(path));
  EXPECT_EQ(ui::ImageCacheCount(), 0u);
  Picture("late.png", 10, {0, 0, 255, 255});
  // A remembered failure would still give null here, although the file is now a real picture.
  EXPECT_TRUE(ui::GetCachedImage(path));
  std::filesystem::remove(folder_ / "late.png");
  // The lookup itself notices that the file is gone; nothing asks the cache to forget it.
  EXPECT_FALSE(ui::GetCachedImage(path));
  EXPECT_EQ(ui::ImageCacheCount(), 0u);
}

TEST_F(ImageCacheTest, BoundedInBytesTheLeastRecentlyUsedGoesAndOneFileCanBeForgotten) {
  const std::wstring a = Picture("a.png", 100, {1, 1, 1, 255});
  const std::wstring b = Picture("b.png", 100, {2, 2, 2, 255});
  const std::wstring c = Picture("c.png", 100, {3, 3, 3, 255});
  // Four bytes a pixel make 4000 bytes a picture, so a limit of 8000 holds exactly two.
  const std::size_t one = 100 * 10 * 4;
  ui::SetImageCacheLimit(2 * one);
  const ui::ImageRef image_a = ui::GetCachedImage(a);
  ui::GetCachedImage(b);
  EXPECT_EQ(ui::GetCachedImage(a), image_a);  // a is now the most recent
  ui::GetCachedImage(c);                       // b goes
  EXPECT_EQ(ui::ImageCacheCount(), 2u);
  EXPECT_EQ(ui::ImageCacheBytes(), 2 * one);
  EXPECT_EQ(ui::GetCachedImage(a), image_a);
  ui::ForgetCachedImage(a);
  EXPECT_EQ(ui::ImageCacheCount(), 1u);
  // The file is read anew. As image_a is still held, the new surface cannot reuse its address and
  // pass for the old one.
  EXPECT_NE(ui::GetCachedImage(a), image_a);
}

}  // namespace
