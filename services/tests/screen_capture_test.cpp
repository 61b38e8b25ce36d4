// Screen capture through the simulated phone's adb server: every header version and pixel
// layout comes out as an upright PNG with the right colours; bad headers and stalled pixel
// streams fail without a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/tests/support/phone_sim.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "services/adb/screen_capture.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "SIM0001";
constexpr plat::UINT kWidth = 6;
constexpr plat::UINT kHeight = 4;

plat::Rgba Colour(plat::UINT x, plat::UINT y) {
  return {static_cast<plat::BYTE>(x * 45), static_cast<plat::BYTE>(y * 70 + 10), static_cast<plat::BYTE>(250 - x * 30 - y),
          255};
}

// What a channel keeps of its 8 bits in bits bits, widened again.
plat::BYTE Through(plat::BYTE value, int bits) {
  const unsigned kept = value >> (8 - bits);
  return static_cast<plat::BYTE>((kept << (8 - bits)) | (kept >> (2 * bits - 8)));
}

class ScreenCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    plat::Image screen(kWidth, kHeight);
    for (plat::UINT y = 0; y < kHeight; ++y) {
      for (plat::UINT x = 0; x < kWidth; ++x) screen.SetPixel(x, y, Colour(x, y));
    }
    std::vector<plat::BYTE> png;
    ASSERT_TRUE(screen.Encode(plat::ImageFormat::Png, &png));
    sim_.WritePhoneFile(kSerial, "screen.png", std::string(png.begin(), png.end()));
  }

  std::wstring OutPath() const { return sim_.folder().wide("shot.png"); }

  PhoneSim sim_;
};

TEST_F(ScreenCaptureTest, EveryHeaderVersionAndLayoutGivesTheUprightPicture) {
  struct Case {
    const char* settings;
    bool rgb565;
  };
  const Case cases[] = {
      {"version=1\nlayout=rgba\n", false}, {"version=1\nlayout=bgra\n", false}, {"version=1\nlayout=rgb565\n", true},
      {"version=2\nlayout=rgba\n", false}, {"version=2\nlayout=bgra\n", false}, {"version=16\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    sim_.WritePhoneFile(kSerial, "framebuffer", c.settings);
    FramebufferInfo info;
    ASSERT_EQ(CaptureFramebuffer(plat::Utf8ToWide(kSerial), &info), plat::S_OK);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    ASSERT_EQ(SaveFramebufferAsPng(info, OutPath()), 1);
    plat::Image shot;
    ASSERT_TRUE(shot.LoadFromFile(OutPath()));
    ASSERT_EQ(shot.GetWidth(), kWidth);
    ASSERT_EQ(shot.GetHeight(), kHeight);
    for (plat::UINT y = 0; y < kHeight; ++y) {
      for (plat::UINT x = 0; x < kWidth; ++x) {
        plat::Rgba want = Colour(x, y);
        if (c.rgb565) want = {Through(want.r, 5), Through(want.g, 6), Through(want.b, 5), 255};
        EXPECT_EQ(shot.GetPixel(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST_F(ScreenCaptureTest, BadHeadersAndStalledPixelsFailWithoutAFile) {
  const char* faults[] = {"fault=size_mismatch\n", "fault=huge\n", "fault=bad_version\n", "fault=stall\n"};
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    sim_.WritePhoneFile(kSerial, "framebuffer", fault);
    int width = 0;
    int height = 0;
    std::string path;
    EXPECT_EQ(SaveScreenshot(plat::Utf8ToWide(kSerial), &width, &height, &path, 500), plat::E_FAIL);
    EXPECT_TRUE(path.empty());
  }
  EXPECT_FALSE(fs::exists(fs::path(sim_.folder() / "appdata") / "skin" / "Quil_screenshot.png"));
  // An unknown phone is refused by the server.
  FramebufferInfo info;
  EXPECT_EQ(CaptureFramebuffer(L"NO-SUCH-PHONE", &info, 500), plat::E_FAIL);
}

// Pixels that come one byte at a time, each well within the read time-out, still end the
// capture at its time limit (the whole trickle would take about 10 s).
TEST_F(ScreenCaptureTest, TricklingPixelsEndAtTheCapturesTimeLimit) {
  sim_.WritePhoneFile(kSerial, "framebuffer", "fault=trickle\n");
  FramebufferInfo info;
  EXPECT_EQ(CaptureFramebuffer(plat::Utf8ToWide(kSerial), &info, 5000, 1500), plat::E_FAIL);
  EXPECT_EQ(info.pixels, nullptr);
}

// A screen of many pieces and of colours that hardly compress: every row of every piece, and every
// data chunk of the file, comes out in its place.
TEST_F(ScreenCaptureTest, ALargeScreenComesOutWholeFromItsPieces) {
  constexpr plat::UINT kLargeWidth = 1001;
  constexpr plat::UINT kLargeHeight = 613;
  const auto colour = [](plat::UINT x, plat::UINT y) {
    const std::uint32_t v = (x * 2654435761u) ^ (y * 40503u) ^ (x * y);
    return plat::Rgba{static_cast<plat::BYTE>(v), static_cast<plat::BYTE>(v >> 8), static_cast<plat::BYTE>(v >> 16),
                      255};
  };
  plat::Image screen(kLargeWidth, kLargeHeight);
  for (plat::UINT y = 0; y < kLargeHeight; ++y) {
    for (plat::UINT x = 0; x < kLargeWidth; ++x) screen.SetPixel(x, y, colour(x, y));
  }
  std::vector<plat::BYTE> png;
  ASSERT_TRUE(screen.Encode(plat::ImageFormat::Png, &png));
  sim_.WritePhoneFile(kSerial, "screen.png", std::string(png.begin(), png.end()));
  for (const char* layout : {"version=1\nlayout=rgba\n", "version=1\nlayout=bgra\n"}) {
    SCOPED_TRACE(layout);
    sim_.WritePhoneFile(kSerial, "framebuffer", layout);
    int width = 0;
    int height = 0;
    std::string path;
    ASSERT_EQ(SaveScreenshot(plat::Utf8ToWide(kSerial), &width, &height, &path), plat::S_OK);
    plat::Image shot;
    ASSERT_TRUE(shot.LoadFromFile(plat::Utf8ToWide(path)));
    ASSERT_EQ(shot.GetWidth(), kLargeWidth);
    ASSERT_EQ(shot.GetHeight(), kLargeHeight);
    size_t wrong = 0;
    for (plat::UINT y = 0; y < kLargeHeight; ++y) {
      for (plat::UINT x = 0; x < kLargeWidth; ++x) wrong += shot.GetPixel(x, y) == colour(x, y) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(ScreenCaptureTest, ScreenshotLandsInTheSkinFolder) {
  int width = 0;
  int height = 0;
  std::string path;
  ASSERT_EQ(SaveScreenshot(plat::Utf8ToWide(kSerial), &width, &height, &path), plat::S_OK);
  EXPECT_EQ(width, static_cast<int>(kWidth));
  EXPECT_EQ(height, static_cast<int>(kHeight));
  EXPECT_EQ(path, (fs::path(sim_.folder() / "appdata") / "skin" / "Quil_screenshot.png").string());
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
