// Decoders and encoders behind plat::Image (private to platform/).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace plat::image_codecs {

// Largest image decoded, in pixels (a 512 MiB RGBA buffer).
constexpr std::size_t kMaxPixels = std::size_t{1} << 27;

// A decoded picture: RGBA rows, top-down.
struct Decoded {
  UINT width = 0;
  UINT height = 0;
  std::vector<BYTE> rgba;
};

// Each refuses a picture of more than max_pixels pixels before its pixels are decoded.
bool DecodePng(const BYTE* data, std::size_t size, Decoded* out, std::size_t max_pixels = kMaxPixels);
bool DecodeJpeg(const BYTE* data, std::size_t size, Decoded* out, std::size_t max_pixels = kMaxPixels);
bool DecodeBmp(const BYTE* data, std::size_t size, Decoded* out, std::size_t max_pixels = kMaxPixels);

bool EncodePng(const BYTE* rgba, UINT width, UINT height, std::vector<BYTE>* out);
// Writes next to the target and renames over it, so a reader never sees half a file.
bool WriteWholeFile(const std::wstring& path, const std::vector<BYTE>& bytes);

bool EncodeJpeg(const BYTE* rgba, UINT width, UINT height, int quality, std::vector<BYTE>* out);

}  // namespace plat::image_codecs
