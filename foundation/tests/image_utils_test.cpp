// Tests of the image helpers.
#include "foundation/utility/image_utils.h"

#include <gtest/gtest.h>

namespace {

// 2 x 1: red, blue.
plat::Image RedBlue() {
  // The sides differ and so do the colours: the width tells whether a quarter turn took place, and
  // the first pixel tells its direction.
  plat::Image image(2, 1);
  image.SetPixel(0, 0, {255, 0, 0, 255});
  image.SetPixel(1, 0, {0, 0, 255, 255});
  return image;
}

}  // namespace

// Positive angles turn clockwise, so 90 puts red on top. Angles wrap round, making -90 equal 270
// and 450 equal 90; other angles leave the image alone, and a null image is accepted.
TEST(RotateImage, TurnsByQuarterTurnsOnly) {
  const plat::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  const struct {
    int angle;
    unsigned width;
    plat::Rgba first;  // top-left pixel afterwards
  } cases[] = {
      {0, 2, red},   {360, 2, red},  {90, 1, red},   {180, 2, blue}, {270, 1, blue},
      {-90, 1, blue}, {-270, 1, red}, {450, 1, red},  {45, 2, red},   {-45, 2, red}, {91, 2, red},
  };
  for (const auto& c : cases) {
    plat::Image image = RedBlue();
    RotateImage(&image, c.angle);
    EXPECT_EQ(image.GetWidth(), c.width) << c.angle;
    EXPECT_EQ(image.GetPixel(0, 0), c.first) << c.angle;
  }
  RotateImage(nullptr, 90);
}

TEST(GetJpegEncoderClsid, GivesTheEncoderThatSavesJpeg) {
  plat::CLSID clsid{};
  ASSERT_EQ(GetJpegEncoderClsid(&clsid), 1);
  plat::ImageFormat format = plat::ImageFormat::Unknown;
  // Looks the id up in the encoder list, so the test needs no fixed value.
  for (const auto& codec : plat::GetImageEncoders()) {
    if (codec.Clsid == clsid) format = codec.Format;
  }
  EXPECT_EQ(format, plat::ImageFormat::Jpeg);
  EXPECT_EQ(GetJpegEncoderClsid(nullptr), 0);
}
