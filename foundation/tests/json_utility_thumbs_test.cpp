// Tests of the agent's thumbnails written to the data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/scoped_user_folders.h"

namespace fs = std::filesystem;

namespace {

class ProxyThumbs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slash is needed because file names are added without a separator. This folder is apart
    // from the default one under "appdata", so a test can tell which of them was used.
    folder_ = plat::Utf8ToWide((root_ / "thumbs").string()) + L"/";
    fs::create_directories(root_ / "thumbs");
  }

  // Comes before root_, which is initialised from it.
  ScopedUserFolders folders_;
  const fs::path root_ = folders_.path();
  std::wstring folder_;
};

// An image striped along its longer side: red before `green`, green up to `blue`, then blue.
std::vector<plat::BYTE> Striped(plat::UINT width, plat::UINT height, plat::ImageFormat format,
                                plat::UINT green = 0, plat::UINT blue = ~0u) {
  // With the default limits no position lies before 0 and every position lies before the largest
  // unsigned value, so the whole image is green. A square image counts as wide.
  plat::Image image(width, height);
  const bool tall = height > width;
  for (plat::UINT y = 0; y < height; ++y) {
    for (plat::UINT x = 0; x < width; ++x) {
      const plat::UINT at = tall ? y : x;
      plat::Rgba color{0, 0, 0, 255};
      (at < green ? color.r : at < blue ? color.g : color.b) = 255;
      image.SetPixel(x, y, color);
    }
  }
  std::vector<plat::BYTE> bytes;
  image.Encode(format, &bytes);
  return bytes;
}

// Writes the highest byte first: the value 3 becomes seven zero bytes and then 3.
void Put64(std::vector<plat::BYTE>* reply, plat::INT64 value) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    reply->push_back(static_cast<plat::BYTE>(static_cast<plat::UINT64>(value) >> shift));
  }
}

// An entry is an 8-byte id, an 8-byte length and then that many bytes. A reply is an 8-byte count
// followed by its entries, so a test has to put the count first.
void PutEntry(std::vector<plat::BYTE>* reply, plat::INT64 id, const std::vector<plat::BYTE>& bytes) {
  Put64(reply, id);
  Put64(reply, static_cast<plat::INT64>(bytes.size()));
  reply->insert(reply->end(), bytes.begin(), bytes.end());
}

// Leaves room for the small colour changes of JPEG and of scaling. Alpha is not compared.
bool Near(plat::Rgba pixel, plat::Rgba expected) {
  return std::abs(pixel.r - expected.r) < 40 && std::abs(pixel.g - expected.g) < 40 &&
         std::abs(pixel.b - expected.b) < 40;
}

plat::Image Load(const std::wstring& path) {
  plat::Image image;
  // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing. After a failed
  // load the caller still gets an image, and its own checks fail as well.
  EXPECT_TRUE(image.LoadFromFile(path));
  return image;
}

const plat::Rgba kGreen{0, 255, 0, 255};

}  // namespace

TEST(ProxyThumbsMath, ReadBigEndian64ReadsHighWordFirst) {
  // Eight different bytes, so any wrong order gives a different number.
  const plat::BYTE bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(ReadBigEndian64(bytes), 0x0102030405060708ull);
}

TEST(ProxyThumbsMath, ThumbnailsAreScaledUpThenCutFromTheCentre) {
  // 100 x 300 becomes 150 x 450, cut from y = 150: source rows 100-199.
  const std::vector<plat::BYTE> tall_png = Striped(100, 300, plat::ImageFormat::Png, 100, 200);
  plat::Image tall;
  ASSERT_TRUE(tall.LoadFromMemory(tall_png.data(), tall_png.size()));
  const plat::Image from_tall = MakeThumbnail(tall);
  ASSERT_EQ(from_tall.GetWidth(), 150u);
  ASSERT_EQ(from_tall.GetHeight(), 150u);
  // Rows 3 and 146 and not 0 and 149, because scaling may mix the outermost rows with the red and
  // blue next to them.
  EXPECT_TRUE(Near(from_tall.GetPixel(0, 3), kGreen));
  EXPECT_TRUE(Near(from_tall.GetPixel(149, 146), kGreen));

  // 300 x 200 is not scaled and is cut at (75, 25): columns 75-224.
  const std::vector<plat::BYTE> wide_png = Striped(300, 200, plat::ImageFormat::Png, 75, 225);
  plat::Image wide;
  ASSERT_TRUE(wide.LoadFromMemory(wide_png.data(), wide_png.size()));
  const plat::Image from_wide = MakeThumbnail(wide);
  EXPECT_EQ(from_wide.GetWidth(), 150u);
  // Compared exactly, as PNG loses nothing and this picture is cut without scaling.
  EXPECT_EQ(from_wide.GetPixel(0, 0), kGreen);
  EXPECT_EQ(from_wide.GetPixel(149, 149), kGreen);

  // Transparent pixels end up white.
  plat::Image clear(150, 150);
  const plat::Image flat = MakeThumbnail(clear);
  EXPECT_EQ(flat.GetPixel(10, 10), clear.GetPixel(10, 10));  // 150 x 150 stays as it is
  plat::Image small_clear(10, 10);
  // Flattening shows on a picture that has to be scaled; 10 x 10 grows to 150 x 150 and comes out
  // opaque white.
  EXPECT_EQ(MakeThumbnail(small_clear).GetPixel(75, 75), (plat::Rgba{255, 255, 255, 255}));
}

TEST(ProxyThumbsMath, ASmallPictureIsScaledOnlyWhereTheThumbnailIsCut) {
  // 160 x 120 grows to 200 x 150 and is cut at x = 25: the same pixels as scaling all of it.
  plat::Image source(160, 120);
  for (plat::UINT y = 0; y < 120; ++y) {
    for (plat::UINT x = 0; x < 160; ++x) {
      // The values change from pixel to pixel and wrap at 256, so a cut that is off by one column
      // would not match.
      source.SetPixel(x, y, {static_cast<plat::BYTE>(x * 37 + y), static_cast<plat::BYTE>(y * 11), static_cast<plat::BYTE>(x ^ y), 255});
    }
  }
  plat::Image whole = source;
  // The factor is 150 / 120 = 1.25, which makes the width 200, and the cut starts at (200 - 150) /
  // 2 = 25.
  ASSERT_TRUE(whole.Resize(200, 150));
  const plat::Image thumb = MakeThumbnail(source);
  ASSERT_EQ(thumb.GetWidth(), 150u);
  ASSERT_EQ(thumb.GetHeight(), 150u);
  for (plat::UINT y = 0; y < 150; ++y) {
    for (plat::UINT x = 0; x < 150; ++x) ASSERT_EQ(thumb.GetPixel(x, y), whole.GetPixel(x + 25, y)) << x << "," << y;
  }
}

TEST_F(ProxyThumbs, SavesEachEntryAndMapsEmptyOnes) {
  std::vector<plat::BYTE> reply;
  Put64(&reply, 3);
  // The map is keyed by int: the low 32 bits of 0x100000007 are 7, for the key and the file name
  // alike.
  PutEntry(&reply, 0x100000007, Striped(150, 150, plat::ImageFormat::Jpeg));
  PutEntry(&reply, 8, {});
  PutEntry(&reply, 9, Striped(300, 200, plat::ImageFormat::Png, 75, 225));
  std::map<int, std::wstring> thumbs;
  // 1 says that the reply was accepted; the number of entries is the size of the map.
  ASSERT_EQ(CJsonUtility::GetProxyThumbRst(reply.data(), reply.size(), folder_, &thumbs), 1);
  ASSERT_EQ(thumbs.size(), 3u);
  EXPECT_EQ(thumbs[7], folder_ + L"7.jpg");
  EXPECT_EQ(thumbs[8], L"");
  EXPECT_EQ(thumbs[9], folder_ + L"9.jpg");
  EXPECT_EQ(Load(thumbs[7]).GetWidth(), 150u);
  const plat::Image nine = Load(thumbs[9]);
  // The PNG was 300 x 200, so a picture that is not yet thumbnail size is cut down before it is
  // saved.
  EXPECT_EQ(nine.GetHeight(), 150u);
  EXPECT_TRUE(Near(nine.GetPixel(75, 75), kGreen));
}

TEST_F(ProxyThumbs, RejectsAndBoundsBrokenReplies) {
  std::map<int, std::wstring> thumbs;
  EXPECT_EQ(CJsonUtility::GetProxyThumbRst(nullptr, 0, folder_, &thumbs), 0);

  std::vector<plat::BYTE> five;
  // A count of 5 is refused as a whole, though all five entries are sound: no map entry and no
  // file. The replies with 3 are taken.
  Put64(&five, 5);
  for (int id = 1; id <= 5; ++id) PutEntry(&five, id, Striped(150, 150, plat::ImageFormat::Png));
  EXPECT_EQ(CJsonUtility::GetProxyThumbRst(five.data(), five.size(), folder_, &thumbs), 0);
  EXPECT_TRUE(thumbs.empty());
  EXPECT_TRUE(fs::is_empty(root_ / "thumbs"));

  // The second entry claims more bytes than the reply holds; the third is never reached.
  std::vector<plat::BYTE> truncated;
  Put64(&truncated, 3);
  PutEntry(&truncated, 1, Striped(150, 150, plat::ImageFormat::Png));
  Put64(&truncated, 2);
  // Claims 1048576 bytes where 10 follow. Id 2 is then mapped to an empty path, and id 3 is
  // missing from the map.
  Put64(&truncated, 1 << 20);
  truncated.resize(truncated.size() + 10);
  ASSERT_EQ(CJsonUtility::GetProxyThumbRst(truncated.data(), truncated.size(), folder_, &thumbs), 1);
  EXPECT_EQ(thumbs.size(), 2u);
  EXPECT_EQ(thumbs[1], folder_ + L"1.jpg");
  EXPECT_EQ(thumbs[2], L"");

  // Too short for its own count, and bytes that are no image.
  thumbs.clear();
  std::vector<plat::BYTE> garbage;
  Put64(&garbage, 2);
  PutEntry(&garbage, 4, {1, 2, 3});
  // This entry stops after its id, without a length, so 5 does not get into the map.
  Put64(&garbage, 5);
  ASSERT_EQ(CJsonUtility::GetProxyThumbRst(garbage.data(), garbage.size(), L"", &thumbs), 1);
  EXPECT_EQ(thumbs.size(), 1u);
  // An empty folder argument means the default thumbnail folder. The path is handed out even
  // though the three bytes gave no image and no file was written.
  EXPECT_EQ(thumbs[4], plat::Utf8ToWide((root_ / "appdata" / "thumb").string()) + L"/4.jpg");
  EXPECT_FALSE(fs::exists(root_ / "appdata" / "thumb" / "4.jpg"));
}
