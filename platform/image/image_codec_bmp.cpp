// Uncompressed Windows bitmaps: 8-bit with a palette, 24-bit, and 32-bit (plain or with
// bit-field masks); bottom-up or top-down rows.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/image/image_codecs.h"

namespace plat::image_codecs {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitfields = 3;

// Assembled byte by byte, so p needs no alignment. Each byte is widened to DWORD before its shift,
// which keeps a top byte of 0x80 or more out of an int's sign bit.
DWORD ReadLE32(const BYTE* p) {
  return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}
WORD ReadLE16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// One channel from a masked pixel value, scaled to 8 bits.
BYTE Channel(DWORD value, DWORD mask) {
  // Without this exit a mask of 0 would shift by 32 and then divide by a max of 0.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const DWORD raw = (value & mask) >> shift;
  const DWORD max = bits >= 32 ? 0xFFFFFFFF : (DWORD{1} << bits) - 1;
  // UINT64 keeps raw * 255 from overflowing for wide masks, and max / 2 rounds to nearest. With
  // mask 0x7C00, shift is 10 and max 31, so a raw 16 gives (4080 + 15) / 31 = 132.
  return static_cast<BYTE>((static_cast<UINT64>(raw) * 255 + max / 2) / max);
}

}  // namespace

bool DecodeBmp(const BYTE* data, std::size_t size, Decoded* out, std::size_t max_pixels) {
  if (size < kFileHeaderSize + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const DWORD pixel_offset = ReadLE32(data + 10);
  const BYTE* info = data + kFileHeaderSize;
  const DWORD info_size = ReadLE32(info);
  if (info_size < 40 || kFileHeaderSize + info_size > size) return false;
  const auto raw_width = static_cast<std::int32_t>(ReadLE32(info + 4));
  const auto raw_height = static_cast<std::int32_t>(ReadLE32(info + 8));
  const WORD bit_count = ReadLE16(info + 14);
  const DWORD compression = ReadLE32(info + 16);
  DWORD colors_used = ReadLE32(info + 32);
  // INT32_MIN is refused because the negation below could not represent its positive value. Other
  // negative heights mean top-down rows.
  if (raw_width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return false;
  const bool top_down = raw_height < 0;
  const std::size_t width = static_cast<std::size_t>(raw_width);
  const std::size_t height = static_cast<std::size_t>(top_down ? -raw_height : raw_height);
  if (width * height > std::min(max_pixels, kMaxPixels)) return false;

  DWORD masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (compression == kBiBitfields && bit_count == 32) {
    // The masks follow a 40-byte header; larger headers hold them in place.
    if (kFileHeaderSize + 40 + 12 > size) return false;
    for (int i = 0; i < 3; ++i) masks[i] = ReadLE32(info + 40 + 4 * i);
    // Only a header of 56 bytes or more has room for an alpha mask; otherwise masks[3] stays 0 and
    // the pixels come out opaque.
    if (info_size >= 56) masks[3] = ReadLE32(info + 52);
  } else if (compression != kBiRgb) {
    return false;
  }
  if (bit_count != 8 && bit_count != 24 && bit_count != 32) return false;

  const BYTE* palette = nullptr;
  if (bit_count == 8) {
    if (colors_used == 0 || colors_used > 256) colors_used = 256;
    const std::size_t palette_offset = kFileHeaderSize + info_size;
    if (palette_offset + colors_used * 4 > size) return false;
    palette = data + palette_offset;
  }
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 *
  // 4 gives 16 bytes for the 15 used.
  const std::size_t stride = (width * bit_count + 31) / 32 * 4;
  // The offset is tested first, as size - pixel_offset would wrap for a larger one. The loops
  // below rely on this check for the rows they read.
  if (pixel_offset > size || stride * height > size - pixel_offset) return false;

  out->width = static_cast<UINT>(width);
  out->height = static_cast<UINT>(height);
  out->rgba.assign(width * height * 4, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const BYTE* src = data + pixel_offset + stride * (top_down ? y : height - 1 - y);
    BYTE* dst = out->rgba.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x, dst += 4) {
      if (bit_count == 8) {
        const BYTE index = src[x];
        // An index past the palette leaves the pixel at the zeros set by assign, transparent
        // black.
        if (index >= colors_used) continue;
        const BYTE* entry = palette + index * 4;
        dst[0] = entry[2], dst[1] = entry[1], dst[2] = entry[0], dst[3] = 0xFF;
      } else if (bit_count == 24) {
        const BYTE* p = src + x * 3;
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 0xFF;
      } else {
        const DWORD value = ReadLE32(src + x * 4);
        dst[0] = Channel(value, masks[0]);
        dst[1] = Channel(value, masks[1]);
        dst[2] = Channel(value, masks[2]);
        dst[3] = masks[3] ? Channel(value, masks[3]) : 0xFF;
      }
    }
  }
  return true;
}

}  // namespace plat::image_codecs
