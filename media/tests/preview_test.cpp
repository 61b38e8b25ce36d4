// Tests of the picture preview's files and geometry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/preview/preview_files.h"
#include "media/preview/preview_geometry.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/scoped_user_folders.h"

namespace {

namespace fs = std::filesystem;

// The cases fit into a box of 582 x 435. The side that reaches its limit first sets the scale,
// fractions are cut, and the rest of the other side is halved for the margin. For 1600 x 900 the
// width is 582, the height 582 * 900 / 1600 = 327, and the top (435 - 327) / 2 = 54.
TEST(FitPreview, KeepsTheRatioInsideTheBox) {
  struct Case {
    const char* what;
    int width, height, orientation;
    // Given in the order width, height, left, top.
    PreviewFit fit;
  } cases[] = {
      {"square", 1000, 1000, 0, {435, 435, 73, 0}},
      {"4:3 just below the box's ratio", 4000, 3000, 0, {580, 435, 1, 0}},
      {"wide", 1600, 900, 0, {582, 327, 0, 54}},
      {"tall", 900, 1600, 0, {244, 435, 169, 0}},
      {"a quarter turn swaps the sides", 3000, 4000, 90, {580, 435, 1, 0}},
      {"three quarters too", 900, 1600, 270, {582, 327, 0, 54}},
      {"a half turn does not", 900, 1600, 180, {244, 435, 169, 0}},
      {"negative quarter", 3000, 4000, -90, {580, 435, 1, 0}},
  };
  for (const Case& c : cases) {
    PreviewFit fit;
    // For 3000 x 4000 at 90 degrees the sides are swapped to 4000 x 3000 first; the height 435
    // then gives the width 580 and the left margin (582 - 580) / 2 = 1.
    ASSERT_TRUE(FitPreview(c.width, c.height, c.orientation, &fit)) << c.what;
    EXPECT_EQ(fit.width, c.fit.width) << c.what;
    EXPECT_EQ(fit.height, c.fit.height) << c.what;
    EXPECT_EQ(fit.left, c.fit.left) << c.what;
    EXPECT_EQ(fit.top, c.fit.top) << c.what;
  }
  PreviewFit fit;
  // A side of zero or less has no ratio, so the call reports failure and the result is not looked
  // at.
  EXPECT_FALSE(FitPreview(0, 100, 0, &fit));
  EXPECT_FALSE(FitPreview(100, -1, 0, &fit));
}

class PreviewFilesTest : public ::testing::Test {
 protected:
  // The application data path already ends in a slash, so name is appended as it is.
  std::wstring AppData(const std::string& name) { return plat::Utf8ToWide(folder_.appdata() + name); }
  ScopedUserFolders folder_;
};

// Folders are made of the phone's serial and the picture's id, so the same id or file name on two
// phones never shares a file.
TEST_F(PreviewFilesTest, EachPhoneAndPictureHasItsOwnFolder) {
  const std::wstring first = PreviewFolderOf(PreviewDeviceFolder(L"SER1"), 42);
  const std::wstring second = PreviewFolderOf(PreviewDeviceFolder(L"SER2"), 42);
  EXPECT_EQ(first, AppData("preview/SER1/42/"));
  EXPECT_EQ(second, AppData("preview/SER2/42/"));
  // PreviewFolderOf also creates the folder; later tests write into it without making it
  // themselves.
  EXPECT_TRUE(fs::is_directory(plat::WideToUtf8(first)));
  EXPECT_EQ(PreviewFileOf(first, L"/sdcard/DCIM/IMG_0001.jpg"), first + L"IMG_0001.jpg");
  EXPECT_NE(PreviewFileOf(first, L"/sdcard/DCIM/IMG_0001.jpg"), PreviewFileOf(second, L"/sdcard/DCIM/IMG_0001.jpg"));

  // Nothing from the phone leaves its folder.
  EXPECT_EQ(PreviewDeviceFolder(L"../x"), AppData("preview/.._x/"));
  // A bare ".." would name the parent folder, so it gets a "_" in front. In "../x" replacing the
  // slash is enough, as ".._x" is an ordinary name.
  EXPECT_EQ(PreviewDeviceFolder(L".."), AppData("preview/_../"));
  EXPECT_EQ(PreviewDeviceFolder(L""), AppData("preview/_/"));
  // No name after the last slash, a name that is "..", a backslash and a control character: each
  // is refused with an empty path instead of being changed into another name.
  for (const wchar_t* path : {L"/sdcard/DCIM/", L"/sdcard/..", L"/sdcard/a\\b.jpg", L"/sdcard/a\nb.jpg"}) {
    EXPECT_EQ(PreviewFileOf(first, path), L"") << plat::WideToUtf8(path);
  }
}

TEST_F(PreviewFilesTest, CompleteMeansThereAndNotSmallerThanExpected) {
  const std::string path = folder_ / "pic.jpg";
  const std::wstring wide = plat::Utf8ToWide(path);
  // Even when zero bytes are expected, a file that is not there is not complete.
  EXPECT_FALSE(IsPreviewFileComplete(wide, 0));
  std::ofstream(path) << "0123456789";
  // The file has 10 bytes: 10 and 9 are reached, 11 is not. More than expected is accepted, so the
  // size is a lower limit.
  EXPECT_TRUE(IsPreviewFileComplete(wide, 10));
  EXPECT_TRUE(IsPreviewFileComplete(wide, 9));
  EXPECT_FALSE(IsPreviewFileComplete(wide, 11));
  // A file the user may only read is measured all the same.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(IsPreviewFileComplete(wide, 10));
  // A folder exists and would meet a limit of zero, but it is no file to show.
  EXPECT_FALSE(IsPreviewFileComplete(plat::Utf8ToWide(folder_.path()), 0));
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The turned picture goes to a file of its own, since changing the pulled one would alter its
// bytes and size and so spoil later checks for completeness.
TEST_F(PreviewFilesTest, ATurnIsShownFromACopyAndThePulledFileStays) {
  // 40 x 20: red on the left half, blue on the right.
  plat::Image picture(40, 20);
  for (plat::UINT y = 0; y < 20; ++y) {
    for (plat::UINT x = 0; x < 40; ++x) picture.SetPixel(x, y, x < 20 ? plat::Rgba{255, 0, 0, 255} : plat::Rgba{0, 0, 255, 255});
  }
  const std::wstring device = PreviewDeviceFolder(L"SER1");
  // Asking for the folder creates it, which Save below relies on.
  const std::wstring pulled = PreviewFolderOf(device, 7) + L"IMG_7.jpg";
  ASSERT_TRUE(picture.Save(pulled, plat::ImageFormat::Jpeg));
  const std::string before = Bytes(plat::WideToUtf8(pulled));

  // No turn and a full turn need no copy, so the pulled file's own path comes back. 45 degrees is
  // no quarter turn and gives an empty path.
  EXPECT_EQ(UprightPicture(device, 7, pulled, 0), pulled);
  EXPECT_EQ(UprightPicture(device, 7, pulled, 360), pulled);
  EXPECT_EQ(UprightPicture(device, 7, pulled, 45), L"");

  const std::wstring upright = UprightPicture(device, 7, pulled, 90);
  ASSERT_FALSE(upright.empty());
  EXPECT_NE(upright, pulled);
  plat::Image shown;
  ASSERT_TRUE(shown.LoadFromFile(upright));
  EXPECT_EQ(shown.GetWidth(), 20u);
  EXPECT_EQ(shown.GetHeight(), 40u);
  // A clockwise quarter turn puts the left half on top.
  EXPECT_GT(shown.GetPixel(10, 5).r, 200);
  EXPECT_GT(shown.GetPixel(10, 35).b, 200);
  EXPECT_EQ(Bytes(plat::WideToUtf8(pulled)), before);
  int width = 0, height = 0;
  // The pulled file is measured as it is stored, without the turn: 40 x 20.
  ASSERT_TRUE(MeasurePicture(pulled, &width, &height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 20);

  // Once made, the copy is used again; forgotten, it is made anew.
  EXPECT_EQ(UprightPicture(device, 7, pulled, 90), upright);
  ForgetUprightPicture(device, 7);
  EXPECT_FALSE(fs::exists(plat::WideToUtf8(upright)));
  // -270 and 90 degrees are the same turn, so the same path comes back, made again after it was
  // forgotten.
  EXPECT_EQ(UprightPicture(device, 7, pulled, -270), upright);

  // A file that is no picture gives nothing to show.
  const std::wstring broken = PreviewFolderOf(device, 8) + L"IMG_8.jpg";
  std::ofstream(plat::WideToUtf8(broken)) << "not a picture";
  // The empty path is the sign of failure here; a caller must check for it before showing the
  // result.
  EXPECT_EQ(UprightPicture(device, 8, broken, 90), L"");
  EXPECT_FALSE(MeasurePicture(broken, &width, &height));
}

}  // namespace
