/*
 * Holds a picture as four bytes per pixel (red, green, blue, alpha), row after row, and loads,
 * changes and saves it. Loading brings the data into memory, where its first bytes and not the
 * file name choose the decoder; saving encodes in memory before the file is written. RotateFlip,
 * Crop and ResizeAndCrop build their result in a new buffer while width_ and height_ still
 * describe the old one, then replace all three together. Pixel access relies on pixels_ holding
 * width_ * height_ * 4 bytes.
 */
#include "platform/image/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/base/code_page.h"
#include "platform/file/fd_io.h"
#include "platform/image/image_codecs.h"
#include "platform/file/locked_file.h"

namespace plat {
namespace {

// Image files larger than this are not read.
constexpr std::size_t kMaxFileSize = std::size_t{512} << 20;

const CLSID kJpegEncoder = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

}  // namespace

// Writes next to the target and renames over it, so a reader never sees half a file.
bool image_codecs::WriteWholeFile(const std::wstring& path, const std::vector<BYTE>& bytes) {
  const std::string name = WideToUtf8(path);
  // The temp file sits in the target's folder because rename cannot cross file systems. mkstemp
  // replaces the X's in place, so temp holds the real name afterwards.
  std::string temp = name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp's mode (0600) stays: pictures of a phone are the user's alone.
  const bool written = WriteExactly(fd, bytes.data(), bytes.size());
  // The result of close counts as well, since some file systems report a failed write only there.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), name.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

const std::vector<ImageCodecInfo>& GetImageEncoders() {
  // Built once at the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<ImageCodecInfo> encoders = {
      {kJpegEncoder, L"image/jpeg", ImageFormat::Jpeg},
      {kPngEncoder, L"image/png", ImageFormat::Png},
  };
  return encoders;
}

ImageFormat DetectImageFormat(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  static const BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each test checks the size before it looks at the bytes, so short or empty data is not read
  // past its end.
  if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) return ImageFormat::Png;
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::Jpeg;
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

Image::Image(UINT width, UINT height) {
  if (width == 0 || height == 0) return;
  width_ = width;
  height_ = height;
  // The product is taken in size_t because 32 bits would wrap: 40000 x 40000 pixels need 6.4
  // billion bytes. All zero means transparent black.
  pixels_.assign(std::size_t{width} * height * 4, 0);
}

bool Image::LoadFromFile(const std::wstring& path) {
  const auto content = ReadWholeFile(WideToUtf8(path), kMaxFileSize);
  if (!content) {
    *this = Image();
    return false;
  }
  return LoadFromMemory(content->data(), content->size());
}

bool Image::LoadFromMemory(const void* data, std::size_t size) {
  return LoadFromMemory(data, size, image_codecs::kMaxPixels);
}

// The image is emptied first and filled after a successful decode, so a failed load leaves it
// empty and never with the earlier picture or half of the new one.
bool Image::LoadFromMemory(const void* data, std::size_t size, std::size_t max_pixels) {
  *this = Image();
  if (data == nullptr) return false;
  const auto* bytes = static_cast<const BYTE*>(data);
  image_codecs::Decoded decoded;
  bool ok = false;
  switch (DetectImageFormat(data, size)) {
    case ImageFormat::Png: ok = image_codecs::DecodePng(bytes, size, &decoded, max_pixels); break;
    case ImageFormat::Jpeg: ok = image_codecs::DecodeJpeg(bytes, size, &decoded, max_pixels); break;
    case ImageFormat::Bmp: ok = image_codecs::DecodeBmp(bytes, size, &decoded, max_pixels); break;
    case ImageFormat::Unknown: break;
  }
  if (!ok) return false;
  width_ = decoded.width;
  height_ = decoded.height;
  pixels_ = std::move(decoded.rgba);
  return true;
}

Rgba Image::GetPixel(UINT x, UINT y) const {
  // Positions outside the image read as a default Rgba, and SetPixel ignores them.
  if (x >= width_ || y >= height_) return {};
  const BYTE* p = pixels_.data() + (std::size_t{y} * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Image::SetPixel(UINT x, UINT y, Rgba color) {
  if (x >= width_ || y >= height_) return;
  BYTE* p = pixels_.data() + (std::size_t{y} * width_ + x) * 4;
  p[0] = color.r, p[1] = color.g, p[2] = color.b, p[3] = color.a;
}

void Image::RotateFlip(RotateFlipType type) {
  if (IsEmpty() || type == RotateNoneFlipNone) return;
  if (type != Rotate90FlipNone && type != Rotate180FlipNone && type != Rotate270FlipNone) return;
  // Quarter turns exchange width and height; a half turn keeps them.
  const bool swaps = type != Rotate180FlipNone;
  const UINT new_width = swaps ? height_ : width_;
  const UINT new_height = swaps ? width_ : height_;
  std::vector<BYTE> turned(pixels_.size());
  for (UINT y = 0; y < new_height; ++y) {
    for (UINT x = 0; x < new_width; ++x) {
      // Goes from each target pixel back to its source, so none is left unset. Turning a 3 x 2
      // image by 90 degrees gives 2 x 3: target (0,0) takes source (0,1), the lower left corner,
      // and target (1,0) takes (0,0), which makes the turn clockwise.
      UINT sx = 0, sy = 0;
      switch (type) {
        case Rotate90FlipNone: sx = y, sy = height_ - 1 - x; break;
        case Rotate180FlipNone: sx = width_ - 1 - x, sy = height_ - 1 - y; break;
        default: sx = width_ - 1 - y, sy = x; break;
      }
      std::memcpy(turned.data() + (std::size_t{y} * new_width + x) * 4,
                  pixels_.data() + (std::size_t{sy} * width_ + sx) * 4, 4);
    }
  }
  width_ = new_width;
  height_ = new_height;
  pixels_ = std::move(turned);
}

BOOL Image::Resize(UINT width, UINT height) {
  if (!IsEmpty() && width == width_ && height == height_) return TRUE;
  return ResizeAndCrop(width, height, 0, 0, width, height);
}

// Gives the window at x, y of the image scaled to width x height, but computes the window's pixels
// alone. Memory and the pixel limit therefore depend on the crop size, not on the scaled size.
BOOL Image::ResizeAndCrop(UINT width, UINT height, UINT x, UINT y, UINT crop_width, UINT crop_height) {
  // The window is compared by subtraction because x + crop_width could wrap; x < width is known by
  // then, so width - x cannot. For width 100 and x 90, a crop of 10 passes and 11 fails. A width
  // or height of 0 fails here too, before the divisions below.
  if (IsEmpty() || crop_width == 0 || crop_height == 0 || x >= width || y >= height ||
      crop_width > width - x || crop_height > height - y ||
      std::size_t{crop_width} * crop_height > image_codecs::kMaxPixels) {
    return FALSE;
  }
  std::vector<BYTE> scaled(std::size_t{crop_width} * crop_height * 4);
  // Source pixels per target pixel: 400 to 100 gives 4.0, 100 to 400 gives 0.25.
  const double fx = static_cast<double>(width_) / width;
  const double fy = static_cast<double>(height_) / height;
  // Bilinear weights in fixed point: two of them multiplied with a channel stay in 32 bits.
  constexpr int kWeightBits = 11;
  // The largest sum is 255 * 2048 * 2048, about 1.07 billion, which leaves room for the rounding
  // term in a UINT.
  constexpr UINT kWeightOne = 1u << kWeightBits;
  const auto weight = [](double fraction) { return static_cast<UINT>(fraction * kWeightOne + 0.5); };
  // What a target column takes of the source is worked out once for all rows.
  struct Column {
    UINT x0 = 0;
    // When shrinking, x1 is the end of a range and not part of it; otherwise it is the right
    // neighbour itself.
    UINT x1 = 0;
    UINT ax = 0;
  };
  std::vector<Column> columns(crop_width);
  // Averaging is used when neither direction grows; with one growing and one shrinking, both go
  // through the bilinear branch.
  const bool shrinking = fx >= 1.0 && fy >= 1.0;
  for (UINT i = 0; i < crop_width; ++i) {
    Column& column = columns[i];
    const UINT tx = x + i;
    if (shrinking) {
      column.x0 = static_cast<UINT>(tx * fx);
      // Pixels covered in part count in full: at fx 2.5, target 0 takes source 0 to 2 and target 1
      // takes 2 to 4, so pixel 2 is in both. The max guarantees at least one pixel, so the count
      // divided by below is never 0.
      column.x1 = std::max(column.x0 + 1, std::min(width_, static_cast<UINT>(std::ceil((tx + 1) * fx))));
    } else {
      // Maps pixel centres, not edges. From 2 to 4 columns (fx 0.5), targets 0 to 3 land on -0.25,
      // 0.25, 0.75 and 1.25; the clamp makes the outer two 0 and 1, and target 1 gets x0 = 0 with
      // ax = 512, a quarter of the right pixel.
      const double sx = std::clamp((tx + 0.5) * fx - 0.5, 0.0, width_ - 1.0);
      column.x0 = static_cast<UINT>(sx);
      column.x1 = std::min(column.x0 + 1, width_ - 1);
      column.ax = weight(sx - column.x0);
    }
  }
  // A source row blended across to the target columns, in units of 1 / kWeightOne.
  const auto blend_across = [&](UINT sy, std::vector<UINT>* across) {
    const BYTE* source = pixels_.data() + std::size_t{sy} * width_ * 4;
    UINT* out = across->data();
    for (const Column& column : columns) {
      const BYTE* left = source + std::size_t{column.x0} * 4;
      const BYTE* right = source + std::size_t{column.x1} * 4;
      for (int c = 0; c < 4; ++c) *out++ = left[c] * (kWeightOne - column.ax) + right[c] * column.ax;
    }
  };
  std::vector<UINT> top(shrinking ? 0 : std::size_t{crop_width} * 4);
  std::vector<UINT> bottom(top.size());
  // height_ is no valid row, so the first target row finds neither buffer filled and blends what
  // it needs.
  UINT top_row = height_;
  UINT bottom_row = height_;
  for (UINT row = 0; row < crop_height; ++row) {
    BYTE* dst = scaled.data() + std::size_t{row} * crop_width * 4;
    const UINT ty = y + row;
    if (shrinking) {
      // Average of the source pixels the target pixel covers.
      const UINT y0 = static_cast<UINT>(ty * fy);
      const UINT y1 = std::max(y0 + 1, std::min(height_, static_cast<UINT>(std::ceil((ty + 1) * fy))));
      for (const Column& column : columns) {
        UINT64 sum[4] = {};
        for (UINT sy = y0; sy < y1; ++sy) {
          for (UINT sx = column.x0; sx < column.x1; ++sx) {
            const BYTE* p = pixels_.data() + (std::size_t{sy} * width_ + sx) * 4;
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
          }
        }
        const UINT64 count = UINT64{column.x1 - column.x0} * (y1 - y0);
        // Adding half the count rounds to the nearest value: a sum of 10 over 4 pixels gives 3,
        // not 2.
        for (int c = 0; c < 4; ++c) dst[c] = static_cast<BYTE>((sum[c] + count / 2) / count);
        dst += 4;
      }
    } else {
      // Bilinear between the four nearest source pixels: the two source rows blended across
      // (kept while the next target rows use them), then blended down.
      const double sy = std::clamp((ty + 0.5) * fy - 0.5, 0.0, height_ - 1.0);
      const UINT y0 = static_cast<UINT>(sy);
      const UINT y1 = std::min(y0 + 1, height_ - 1);
      const UINT ay = weight(sy - y0);
      if (y0 != top_row) {
        // One source row further down, the old bottom row is the new top row. Going from rows 0
        // and 1 to 1 and 2, the swap saves row 1, and the test below then blends row 2 over the
        // stale row 0.
        if (y0 == bottom_row) {
          std::swap(top, bottom);
          std::swap(top_row, bottom_row);
        } else {
          blend_across(y0, &top);
          top_row = y0;
        }
      }
      if (y1 != bottom_row) {
        blend_across(y1, &bottom);
        bottom_row = y1;
      }
      for (std::size_t i = 0; i < top.size(); ++i) {
        // Both weights together scale by 2 to the 22nd; half of that is added so that the shift
        // rounds to the nearest value.
        dst[i] = static_cast<BYTE>((top[i] * (kWeightOne - ay) + bottom[i] * ay + kWeightOne * kWeightOne / 2) >>
                                   (2 * kWeightBits));
      }
    }
  }
  width_ = crop_width;
  height_ = crop_height;
  pixels_ = std::move(scaled);
  return TRUE;
}

BOOL Image::Crop(UINT x, UINT y, UINT width, UINT height) {
  // The tests run in this order so that the subtractions cannot wrap. A window that does not fit
  // changes nothing.
  if (width == 0 || height == 0 || x >= width_ || y >= height_ || width > width_ - x ||
      height > height_ - y) {
    return FALSE;
  }
  std::vector<BYTE> part(std::size_t{width} * height * 4);
  for (UINT row = 0; row < height; ++row) {
    // Rows are copied one at a time because they lie width_ pixels apart in the source but width
    // pixels apart in the result.
    std::memcpy(part.data() + std::size_t{row} * width * 4,
                pixels_.data() + ((std::size_t{y} + row) * width_ + x) * 4, std::size_t{width} * 4);
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(part);
  return TRUE;
}

// quality matters for JPEG alone; PNG ignores it.
bool Image::Encode(ImageFormat format, std::vector<BYTE>* out, int quality) const {
  if (IsEmpty() || out == nullptr) return false;
  switch (format) {
    case ImageFormat::Png: return image_codecs::EncodePng(pixels_.data(), width_, height_, out);
    case ImageFormat::Jpeg:
      return image_codecs::EncodeJpeg(pixels_.data(), width_, height_, quality, out);
    default: return false;
  }
}

bool Image::Save(const std::wstring& path, ImageFormat format, int quality) const {
  std::vector<BYTE> bytes;
  // The file is touched after encoding has succeeded, so a picture that cannot be encoded leaves
  // an existing file as it was.
  return Encode(format, &bytes, quality) && image_codecs::WriteWholeFile(path, bytes);
}

bool Image::Save(const std::wstring& path, const CLSID& encoder, int quality) const {
  // An encoder that GetImageEncoders does not list gives false, and nothing is written.
  for (const auto& codec : GetImageEncoders()) {
    if (codec.Clsid == encoder) return Save(path, codec.Format, quality);
  }
  return false;
}

}  // namespace plat
