// CJsonUtility: the agent's binary thumbnail list and the thumbnails made from it.
#include <algorithm>
#include <utility>

#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/utility/thumb_path.h"
#include "foundation/base/trace_log.h"

namespace {

// Unpacks a binary reply holding a few pictures and saves them as square JPEG thumbnails. The
// reply is a big-endian 64-bit count, then for each entry a 64-bit id, a 64-bit size and that many
// bytes of picture. GetProxyThumbRst walks it with a running offset, and MakeThumbnail scales,
// crops and flattens each decoded picture before it is saved. The caller's map receives a path for
// an id, or an empty string where the size was unusable.
constexpr plat::UINT kThumbSide = 150;
constexpr plat::UINT64 kMaxThumbEntries = 4;
// A picture the phone sends as a thumbnail is refused, undecoded, above this many pixels: far
// more than a 150 x 150 thumbnail needs (4 of them at most 64 MiB decoded).
constexpr std::size_t kMaxThumbSourcePixels = std::size_t{2048} * 2048;

// Lays the image over opaque white.
void FlattenOnWhite(plat::Image* image) {
  plat::BYTE* pixel = image->Data();
  const std::size_t count = std::size_t{image->GetWidth()} * image->GetHeight();
  for (std::size_t i = 0; i < count; ++i, pixel += 4) {
    const unsigned alpha = pixel[3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // Colour 100 at alpha 128 gives (12800 + 32385) / 255 = 177; alpha 0 gives pure white. JPEG
      // stores no alpha, so the blend has to happen before saving.
      pixel[c] = static_cast<plat::BYTE>((pixel[c] * alpha + 255 * (255 - alpha)) / 255);
    }
    pixel[3] = 255;
  }
}

}  // namespace

// Reads exactly eight bytes, which the caller must have checked are there. Final bytes 01 2C after
// six zeros give 300.
plat::UINT64 ReadBigEndian64(const plat::BYTE* bytes) {
  plat::UINT64 value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

plat::Image MakeThumbnail(plat::Image image) {
  plat::UINT width = image.GetWidth();
  plat::UINT height = image.GetHeight();
  // An empty image leaves here, before its sides serve as divisors.
  if ((width == kThumbSide && height == kThumbSide) || image.IsEmpty()) return image;
  const bool grows = width < kThumbSide || height < kThumbSide;
  if (grows) {
    // The larger ratio makes both sides reach 150: 100 x 200 is scaled by 1.5 to 150 x 300, then
    // cropped from y = 75. A picture with both sides at least 150 is cropped unscaled: 400 x 300
    // starts at x = 125, y = 75.
    const float scale = std::max(static_cast<float>(kThumbSide) / static_cast<float>(width),
                                 static_cast<float>(kThumbSide) / static_cast<float>(height));
    // The inner max stops float rounding from truncating a side to 149, which would be too small
    // for the crop.
    width = static_cast<plat::UINT>(std::max(static_cast<float>(width) * scale, static_cast<float>(kThumbSide)));
    height = static_cast<plat::UINT>(std::max(static_cast<float>(height) * scale, static_cast<float>(kThumbSide)));
  }
  const plat::UINT x = width > kThumbSide ? width / 2 - kThumbSide / 2 : 0;
  const plat::UINT y = height > kThumbSide ? height / 2 - kThumbSide / 2 : 0;
  // Only the part that is kept is scaled.
  if (grows) {
    image.ResizeAndCrop(width, height, x, y, kThumbSide, kThumbSide);
  } else {
    image.Crop(x, y, kThumbSide, kThumbSide);
  }
  FlattenOnWhite(&image);
  return image;
}

// Returns 0 when the arguments or the count are refused, and 1 afterwards even if entries fail.
// The map is not cleared first.
int CJsonUtility::GetProxyThumbRst(const plat::BYTE* reply, std::size_t length,
                                   const std::wstring& folder,
                                   std::map<int, std::wstring>* thumbs) {
  if (reply == nullptr || length < 8 || thumbs == nullptr) return 0;
  const plat::UINT64 count = ReadBigEndian64(reply);
  if (count > kMaxThumbEntries) return 0;
  const std::wstring thumb_folder =
      folder.empty() ? CUtilityFuncs::GetAppDataPath(L"thumb/") : folder;
  try {
    std::size_t offset = 8;
    for (plat::UINT64 entry = 0; entry < count; ++entry) {
      // offset never exceeds length, because it advances only after a check, so this subtraction
      // cannot wrap.
      if (length - offset < 16) break;
      const auto id = static_cast<plat::INT64>(ReadBigEndian64(reply + offset));
      const auto size = static_cast<plat::INT64>(ReadBigEndian64(reply + offset + 8));
      offset += 16;
      const int key = static_cast<int>(id);
      // The size is compared with the bytes left, not added to offset, so a huge value cannot
      // overflow. One with the top bit set turns negative and fails the first test.
      if (size <= 0 || static_cast<plat::UINT64>(size) > length - offset) {
        (*thumbs)[key] = L"";
        TraceLog("GetProxyThumbRst get thumb file id(%ld) length(%ld) error", static_cast<long>(id),
                 static_cast<long>(size));
        // Without a payload the next header follows directly, so the walk goes on. After an
        // oversized entry the next header cannot be found, so it stops.
        if (size <= 0) continue;
        break;
      }
      const std::wstring path = ThumbFilePath(thumb_folder, id);
      plat::Image image;
      if (image.LoadFromMemory(reply + offset, static_cast<std::size_t>(size), kMaxThumbSourcePixels)) {
        MakeThumbnail(std::move(image)).Save(path, plat::ImageFormat::Jpeg);
      } else {
        TraceLog("GetProxyThumbRst thumb of id(%ld) not decoded", static_cast<long>(id));
      }
      (*thumbs)[key] = path;
      offset += static_cast<std::size_t>(size);
    }
  } catch (...) {
    TraceLog("GetProxyThumbRst get thumb catch ( ... ) error");
  }
  return 1;
}
