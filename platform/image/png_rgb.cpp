#include "platform/image/png_rgb.h"

#include <png.h>

#include <vector>

#include "platform/image/image_codecs.h"

namespace plat {

BOOL SaveRgbPng(const std::wstring& path, const BYTE* rgb, UINT width, UINT height) {
  if (rgb == nullptr || width == 0 || height == 0) return FALSE;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into a buffer of the largest size the picture can take.
  std::vector<BYTE> bytes(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = bytes.size();
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb, 0, nullptr)) return FALSE;
  bytes.resize(size);
  return image_codecs::WriteWholeFile(path, bytes) ? TRUE : FALSE;
}

}  // namespace plat
