// Tests of decoding, turning, resizing and encoding images.
#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/code_page.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Checks decoding, turning, scaling, cropping and encoding on tiny images whose pixels are known
// in advance. Most tests begin with Sample3x2, with pixels set by hand, or with the red and blue
// picture from TwoBlockPpm, which the external cjpeg tool turns into a JPEG. Lossless paths are
// compared exactly and JPEG results only within a tolerance. Files pass between the image code and
// the external tools through a folder that the fixture makes for each test, so cjpeg and djpeg
// must be on the PATH. Scaling is also checked against arithmetic done here in doubles.
const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
// Yellow and cyan carry alpha 128 and 0 with full colour values. Code that multiplied colour by
// alpha would turn the clear cyan into 0, 0, 0 and fail the comparisons.
const Rgba kYellowHalf{255, 255, 0, 128}, kCyanClear{0, 255, 255, 0}, kMagenta{255, 0, 255, 255};

// 3 x 2 RGBA written by another encoder: red green blue / yellow (alpha 128) cyan (alpha 0) magenta.
const BYTE kPng3x2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66,
    0x1A, 0x00, 0x00, 0x00, 0x17, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
    0x1F, 0x0C, 0x19, 0xFE, 0xFF, 0x07, 0xA1, 0x06, 0x30, 0x0D, 0x24, 0x00, 0xA0, 0xFD, 0x0D, 0x74,
    0x53, 0x3A, 0x89, 0xA4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// SetUp must fill dir_ before Path is used, and TearDown removes the whole folder, so a test may
// leave files behind without affecting the next one.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. The final name is in it only after the call.
    char pattern[] = "/tmp/image_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error,
  // so callers find a missing file through their later checks.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed load
// the test therefore goes on with whatever image is returned.
Image Sample3x2() {
  Image image;
  EXPECT_TRUE(image.LoadFromMemory(kPng3x2, sizeof kPng3x2));
  return image;
}

// Colour blocks of 16 x 16 pixels survive JPEG with small deviations only.
void ExpectNear(Rgba actual, Rgba expected) {
  // For an expected 255 the values 243 to 255 pass, for an expected 0 the values 0 to 12. Alpha is
  // left out, as JPEG does not store it.
  EXPECT_NEAR(actual.r, expected.r, 12);
  EXPECT_NEAR(actual.g, expected.g, 12);
  EXPECT_NEAR(actual.b, expected.b, 12);
}

// P6 file of two 16x16 blocks side by side: red, blue.
std::string TwoBlockPpm() {
  std::string ppm = "P6\n32 16\n255\n";
  for (int y = 0; y < 16; ++y) {
    // The explicit length 3 matters: the pixels contain zero bytes, and a plain C string would end
    // at the first, leaving one byte of red and none of blue.
    for (int x = 0; x < 32; ++x) ppm += x < 16 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3);
  }
  return ppm;
}

}  // namespace

// The same bytes go through both entry points, and all six pixels are compared in the memory case,
// so swapped rows, columns or channels show up.
TEST_F(ImageTest, DecodesPngFromMemoryAndFile) {
  Image image = Sample3x2();
  ASSERT_EQ(image.GetWidth(), 3u);
  ASSERT_EQ(image.GetHeight(), 2u);
  const Rgba expected[2][3] = {{kRed, kGreen, kBlue}, {kYellowHalf, kCyanClear, kMagenta}};
  for (UINT y = 0; y < 2; ++y) {
    for (UINT x = 0; x < 3; ++x) EXPECT_EQ(image.GetPixel(x, y), expected[y][x]) << x << "," << y;
  }

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadFromFile opens it.
  std::ofstream(Path("named.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2);
  Image from_file;
  ASSERT_TRUE(from_file.LoadFromFile(Utf8ToWide(Path("named.jpg"))));  // content decides, not the name
  EXPECT_EQ(from_file.GetPixel(2, 1), kMagenta);
}

TEST_F(ImageTest, DecodesJpegOfAnotherEncoder) {
  std::ofstream(Path("in.ppm"), std::ios::binary) << TwoBlockPpm();
  // The single quotes keep the paths whole in the shell. A missing cjpeg gives a non-zero status,
  // so the test stops at the next line and not at a confusing decode failure.
  const std::string command = "cjpeg -quality 100 -outfile '" + Path("in.jpg") + "' '" + Path("in.ppm") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Image image;
  ASSERT_TRUE(image.LoadFromFile(Utf8ToWide(Path("in.jpg"))));
  ASSERT_EQ(image.GetWidth(), 32u);
  ASSERT_EQ(image.GetHeight(), 16u);
  // Red fills columns 0 to 15 and blue 16 to 31. Columns 4 and 28 lie well away from the seam,
  // where compression may mix the colours.
  ExpectNear(image.GetPixel(4, 8), kRed);
  ExpectNear(image.GetPixel(28, 8), kBlue);
  // The source has no alpha channel, so the decoder has to fill in opaque.
  EXPECT_EQ(image.GetPixel(4, 8).a, 255);
}

TEST_F(ImageTest, DecodesBitmaps) {
  // 2 x 2: top row red, green; bottom row blue, white.
  auto header = [](int height, int bits, std::size_t pixel_bytes) {
    std::string bmp = "BM";
    // Appends the low byte first: 54 becomes 36 00 00 00 in hex. A height of -2 arrives as
    // FFFFFFFE, which a reader taking it as signed sees as -2 again, the mark of a top-down
    // bitmap.
    auto le32 = [&bmp](std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i)); };
    auto le16 = [&bmp](std::uint16_t v) { bmp += static_cast<char>(v), bmp += static_cast<char>(v >> 8); };
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. With 16 pixel
    // bytes the stated file size is 70.
    le32(54 + pixel_bytes), le32(0), le32(54);
    le32(40), le32(2), le32(static_cast<std::uint32_t>(height)), le16(1), le16(bits);
    for (int i = 0; i < 6; ++i) le32(0);
    return bmp;
  };
  // 24-bit, bottom-up, rows padded to 8 bytes.
  std::string bottom_up = header(2, 24, 16);
  // Bytes run blue, green, red, and the bottom row comes first. Two pixels take 6 bytes, and the
  // two zeros pad the row to a multiple of four.
  bottom_up += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // blue, white
  bottom_up += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // red, green
  // 32-bit, top-down.
  std::string top_down = header(-2, 32, 16);
  // The fourth byte of each pixel is 0 here, yet the checks below expect alpha 255, so that byte
  // must not be taken as transparency.
  top_down += std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
  top_down += std::string("\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 8);
  for (const std::string& bmp : {bottom_up, top_down}) {
    Image image;
    ASSERT_TRUE(image.LoadFromMemory(bmp.data(), bmp.size()));
    ASSERT_EQ(image.GetWidth(), 2u);
    EXPECT_EQ(image.GetPixel(0, 0), kRed);
    EXPECT_EQ(image.GetPixel(1, 0), kGreen);
    EXPECT_EQ(image.GetPixel(0, 1), kBlue);
    EXPECT_EQ(image.GetPixel(1, 1), (Rgba{255, 255, 255, 255}));
  }
  // Pixel rows that the file does not hold are refused.
  const std::string truncated = bottom_up.substr(0, bottom_up.size() - 4);
  Image image;
  // Four bytes less leave 12 of the 16 that the header calls for. Rows are stored bottom-up, so
  // half of the top row is missing.
  EXPECT_FALSE(image.LoadFromMemory(truncated.data(), truncated.size()));
}

TEST_F(ImageTest, DamagedOrUnknownDataLeavesTheImageEmpty) {
  std::ofstream(Path("in.ppm"), std::ios::binary) << TwoBlockPpm();
  ASSERT_EQ(std::system(("cjpeg -outfile '" + Path("in.jpg") + "' '" + Path("in.ppm") + "'").c_str()), 0);
  const std::string jpeg = ReadFile(Path("in.jpg"));
  const std::string png(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2);
  // The PNG is cut just after its header chunk, so the size is known but the pixels are not there.
  // The zero-filled bitmap has 62 bytes, more than both headers need, so it must be refused for
  // its contents and not for its length.
  const std::string cases[] = {
      "", "not an image", png.substr(0, 40), jpeg.substr(0, 20), "BM" + std::string(60, '\0'),
  };
  for (const std::string& bytes : cases) {
    // Each round starts with a loaded image, so IsEmpty below proves that a failed load drops the
    // old picture and does not keep it.
    Image image = Sample3x2();
    EXPECT_FALSE(image.LoadFromMemory(bytes.data(), bytes.size())) << bytes.size();
    EXPECT_TRUE(image.IsEmpty());
  }
  Image image;
  EXPECT_FALSE(image.LoadFromFile(Utf8ToWide(Path("missing.png"))));
  EXPECT_FALSE(image.LoadFromFile(Utf8ToWide(dir_.string())));
}

TEST_F(ImageTest, RotatesClockwiseByQuarterTurns) {
  // The grid is 3 x 3 to hold both the 3 x 2 and the 2 x 3 results; cells outside width and height
  // are never compared. For 90 degrees, target (x, y) comes from source (y, 1 - x), so the top
  // left pixel is the yellow from (0, 1). The last row expects the value 7 to change nothing.
  const struct {
    RotateFlipType type;
    UINT width, height;
    Rgba rows[3][3];
  } cases[] = {
      {RotateNoneFlipNone, 3, 2, {{kRed, kGreen, kBlue}, {kYellowHalf, kCyanClear, kMagenta}}},
      {Rotate90FlipNone, 2, 3, {{kYellowHalf, kRed}, {kCyanClear, kGreen}, {kMagenta, kBlue}}},
      {Rotate180FlipNone, 3, 2, {{kMagenta, kCyanClear, kYellowHalf}, {kBlue, kGreen, kRed}}},
      {Rotate270FlipNone, 2, 3, {{kBlue, kMagenta}, {kGreen, kCyanClear}, {kRed, kYellowHalf}}},
      {static_cast<RotateFlipType>(7), 3, 2, {{kRed, kGreen, kBlue}, {kYellowHalf, kCyanClear, kMagenta}}},
  };
  for (const auto& c : cases) {
    Image image = Sample3x2();
    image.RotateFlip(c.type);
    ASSERT_EQ(image.GetWidth(), c.width) << c.type;
    ASSERT_EQ(image.GetHeight(), c.height) << c.type;
    for (UINT y = 0; y < c.height; ++y) {
      for (UINT x = 0; x < c.width; ++x) EXPECT_EQ(image.GetPixel(x, y), c.rows[y][x]) << c.type << ": " << x << "," << y;
    }
  }
}

TEST_F(ImageTest, ResizesAndCrops) {
  // 4 x 4 of four 2 x 2 blocks shrinks to one pixel per block.
  Image quads(4, 4);
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 4; ++x) quads.SetPixel(x, y, y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kMagenta));
  }
  Image small = quads;
  // Each target pixel covers exactly one block of a single colour, so averaging gives that colour
  // unchanged and exact comparison is possible.
  ASSERT_TRUE(small.Resize(2, 2));
  EXPECT_EQ(small.GetPixel(0, 0), kRed);
  EXPECT_EQ(small.GetPixel(1, 0), kGreen);
  EXPECT_EQ(small.GetPixel(0, 1), kBlue);
  EXPECT_EQ(small.GetPixel(1, 1), kMagenta);

  Image big = small;
  ASSERT_TRUE(big.Resize(8, 6));
  EXPECT_EQ(big.GetWidth(), 8u);
  EXPECT_EQ(big.GetHeight(), 6u);
  // Only corners are compared, since pixels between them are blends. The last column maps to 7.5 *
  // 2 / 8 - 0.5 = 1.375, which is held at source column 1, so the corner stays pure.
  EXPECT_EQ(big.GetPixel(0, 0), kRed);
  EXPECT_EQ(big.GetPixel(7, 5), kMagenta);
  EXPECT_FALSE(big.Resize(0, 3));
  EXPECT_FALSE(Image().Resize(2, 2));

  Image cropped = quads;
  // Keeps columns 1 to 3 and rows 2 to 3. The new (0, 0) is the old (1, 2), blue, and the new (2,
  // 1) is the old (3, 3), magenta.
  ASSERT_TRUE(cropped.Crop(1, 2, 3, 2));
  EXPECT_EQ(cropped.GetWidth(), 3u);
  EXPECT_EQ(cropped.GetPixel(0, 0), kBlue);
  EXPECT_EQ(cropped.GetPixel(2, 1), kMagenta);
  // In turn: no width, a start past the last column, 2 + 3 beyond 4 columns, 3 + 2 beyond 4 rows,
  // and a width where 1 + 0xFFFFFFFF wraps to 0 in 32 bits and would pass a check made on the
  // plain sum.
  const UINT refused[][4] = {{0, 0, 0, 1}, {4, 0, 1, 1}, {2, 2, 3, 1}, {0, 3, 1, 2}, {1, 0, 0xFFFFFFFF, 1}};
  for (const auto& r : refused) {
    Image image = quads;
    EXPECT_FALSE(image.Crop(r[0], r[1], r[2], r[3]));
    EXPECT_EQ(image.GetWidth(), 4u);
  }
}

namespace {

// Bilinear scaling worked out in doubles, for one target pixel.
Rgba ScaledUpReference(const Image& source, UINT width, UINT height, UINT x, UINT y) {
  const double fx = static_cast<double>(source.GetWidth()) / width;
  const double fy = static_cast<double>(source.GetHeight()) / height;
  // Pixel centres are mapped, hence the halves. Growing 37 columns to 90, column 0 maps to about
  // -0.29 and is held at 0, and column 89 maps to about 36.29 and is held at 36.
  const double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, source.GetWidth() - 1.0);
  const double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, source.GetHeight() - 1.0);
  const UINT x0 = static_cast<UINT>(sx), y0 = static_cast<UINT>(sy);
  // At the last column or row the neighbour would lie outside the image. The clamped position is
  // then a whole number, so the repeated pixel has weight zero.
  const UINT x1 = std::min(x0 + 1, source.GetWidth() - 1), y1 = std::min(y0 + 1, source.GetHeight() - 1);
  const Rgba p00 = source.GetPixel(x0, y0), p10 = source.GetPixel(x1, y0);
  const Rgba p01 = source.GetPixel(x0, y1), p11 = source.GetPixel(x1, y1);
  // Blends along x in the upper and lower rows, then between them along y. The BYTE values widen
  // to int, so b - a may be negative without wrapping.
  const auto mix = [&](BYTE a, BYTE b, BYTE c, BYTE d) {
    const double top = a + (b - a) * (sx - x0);
    const double bottom = c + (d - c) * (sx - x0);
    return static_cast<BYTE>(std::lround(top + (bottom - top) * (sy - y0)));
  };
  return {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
          mix(p00.a, p10.a, p01.a, p11.a)};
}

// One step per channel is allowed because the tested code may round differently from the doubles.
bool WithinOne(Rgba a, Rgba b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 &&
         std::abs(a.a - b.a) <= 1;
}

}  // namespace

// ResizeAndCrop must give exactly what Resize followed by Crop gives. The second comparison, with
// the reference, catches an error that both ways share.
TEST_F(ImageTest, ResizeAndCropScalesOnlyTheKeptRectangle) {
  // Every pixel differs from its neighbours, so a rectangle taken one pixel off shows.
  Image noisy(37, 23);
  for (UINT y = 0; y < 23; ++y) {
    for (UINT x = 0; x < 37; ++x) {
      // The casts keep the low eight bits, so at x = 5, y = 0 red is 265 - 256 = 9. That gives
      // abrupt jumps between neighbours where a smooth ramp would hide a shift.
      noisy.SetPixel(x, y, {static_cast<BYTE>(x * 53 + y * 7), static_cast<BYTE>(x * y * 31 + 5),
                            static_cast<BYTE>(y * 97 + x), static_cast<BYTE>(255 - x * 3)});
    }
  }
  struct Case {
    UINT width, height, x, y, crop_width, crop_height;
  };
  const Case cases[] = {
      {90, 60, 15, 5, 40, 50},   // grown both ways
      {50, 69, 0, 19, 50, 31},   // grown, kept to the bottom edge
      {37, 92, 3, 40, 30, 20},   // one way only
      {12, 7, 5, 2, 7, 5},       // shrunk
      {20, 9, 0, 0, 20, 9},      // all of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    Image whole = noisy;
    ASSERT_TRUE(whole.Resize(c.width, c.height));
    ASSERT_TRUE(whole.Crop(c.x, c.y, c.crop_width, c.crop_height));
    Image part = noisy;
    ASSERT_TRUE(part.ResizeAndCrop(c.width, c.height, c.x, c.y, c.crop_width, c.crop_height));
    ASSERT_EQ(part.GetWidth(), c.crop_width);
    ASSERT_EQ(part.GetHeight(), c.crop_height);
    // The reference only describes enlarging. One larger side is enough: at 37 x 92 the width
    // factor is 1, so columns map onto themselves and blending is vertical only. Shrunk cases rely
    // on the comparison with Resize and Crop.
    const bool grown = c.width > noisy.GetWidth() || c.height > noisy.GetHeight();
    for (UINT y = 0; y < c.crop_height; ++y) {
      for (UINT x = 0; x < c.crop_width; ++x) {
        ASSERT_EQ(part.GetPixel(x, y), whole.GetPixel(x, y)) << x << "," << y;
        if (grown) {
          // Adding the crop offset turns a position in the part into one in the whole scaled
          // image: pixel (0, 0) of the first case is (15, 5) of 90 x 60.
          ASSERT_TRUE(WithinOne(part.GetPixel(x, y), ScaledUpReference(noisy, c.width, c.height, c.x + x, c.y + y)))
              << x << "," << y;
        }
      }
    }
  }
  // Rectangles that are empty or leave the scaled image leave the image as it was.
  const Case refused[] = {{90, 60, 0, 0, 0, 5}, {90, 60, 90, 0, 1, 1}, {90, 60, 50, 0, 41, 1},
                          {90, 60, 0, 59, 1, 2}, {0, 60, 0, 0, 1, 1}};
  for (const Case& c : refused) {
    Image image = noisy;
    EXPECT_FALSE(image.ResizeAndCrop(c.width, c.height, c.x, c.y, c.crop_width, c.crop_height));
    EXPECT_EQ(image.GetWidth(), 37u);
    // The size alone would not reveal an image that was altered before the rectangle was refused,
    // so a pixel is compared too.
    EXPECT_EQ(image.GetPixel(3, 4), noisy.GetPixel(3, 4));
  }
  EXPECT_FALSE(Image().ResizeAndCrop(4, 4, 0, 0, 2, 2));
}

// Decoding the saved file with djpeg keeps an encoder mistake from being cancelled out by a
// matching mistake in the decoder.
TEST_F(ImageTest, SavedJpegDecodesWithDjpeg) {
  Image image;
  std::string ppm = TwoBlockPpm();
  std::ofstream(Path("in.ppm"), std::ios::binary) << ppm;
  ASSERT_EQ(std::system(("cjpeg -outfile '" + Path("in.jpg") + "' '" + Path("in.ppm") + "'").c_str()), 0);
  ASSERT_TRUE(image.LoadFromFile(Utf8ToWide(Path("in.jpg"))));
  image.RotateFlip(Rotate90FlipNone);  // 16 wide, 32 high: red above blue

  const CLSID* jpeg = nullptr;
  for (const auto& codec : GetImageEncoders()) {
    if (codec.MimeType == L"image/jpeg") jpeg = &codec.Clsid;
  }
  ASSERT_NE(jpeg, nullptr);
  ASSERT_TRUE(image.Save(Utf8ToWide(Path("out.jpg")), *jpeg));
  ASSERT_EQ(std::system(("djpeg -pnm -outfile '" + Path("out.ppm") + "' '" + Path("out.jpg") + "'").c_str()), 0);
  const std::string out = ReadFile(Path("out.ppm"));
  const std::string head = "P6\n16 32\n255\n";
  // 16 by 32 shows that the saved file has the turned shape and not the original 32 by 16. This
  // and the size check must pass before pixel() indexes into the data.
  ASSERT_EQ(out.substr(0, head.size()), head);
  ASSERT_EQ(out.size(), head.size() + 16 * 32 * 3);
  auto pixel = [&](int x, int y) {
    // Rows follow one another without padding, three bytes per pixel: (8, 28) starts (28 * 16 + 8)
    // * 3 = 1368 bytes after the header.
    const auto* p = reinterpret_cast<const BYTE*>(out.data() + head.size() + (y * 16 + x) * 3);
    return Rgba{p[0], p[1], p[2], 255};
  };
  ExpectNear(pixel(8, 4), kRed);
  ExpectNear(pixel(8, 28), kBlue);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // Matches names that continue after the extension, such as out.jpg.x, while in.jpg and out.jpg
    // themselves pass.
    EXPECT_EQ(entry.path().filename().string().find(".jpg."), std::string::npos) << "temporary file left";
  }
}

TEST_F(ImageTest, PngRoundTripKeepsAlphaAndFailedSaveWritesNothing) {
  const Image image = Sample3x2();
  std::vector<BYTE> bytes;
  ASSERT_TRUE(image.Encode(ImageFormat::Png, &bytes));
  Image back;
  ASSERT_TRUE(back.LoadFromMemory(bytes.data(), bytes.size()));
  // PNG is lossless, so exact equality holds even for the colour beneath alpha 0.
  EXPECT_EQ(back.GetPixel(0, 1), kYellowHalf);
  EXPECT_EQ(back.GetPixel(1, 1), kCyanClear);

  EXPECT_FALSE(image.Save(Utf8ToWide(Path("no/such/folder/x.png")), ImageFormat::Png));
  EXPECT_FALSE(Image().Save(Utf8ToWide(Path("empty.png")), ImageFormat::Png));
  EXPECT_FALSE(image.Save(Utf8ToWide(Path("x.bmp")), CLSID{}));
  // Covers all three refused saves at once: no partial output remains, and the missing parent
  // folders were not created either.
  EXPECT_TRUE(fs::is_empty(dir_));
}
