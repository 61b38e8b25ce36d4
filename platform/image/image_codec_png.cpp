// The PNG decoder and encoder behind plat::Image (libpng).
#include <png.h>

#include <algorithm>

#include "platform/image/image_codecs.h"

namespace plat::image_codecs {

bool DecodePng(const BYTE* data, std::size_t size, Decoded* out, std::size_t max_pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // Set before PNG_IMAGE_SIZE, which computes the buffer size from it, and before
  // png_image_finish_read, which converts the pixels to it.
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 ||
      std::size_t{image.width} * image.height > std::min(max_pixels, kMaxPixels)) {
    // The begin call left read state in image; png_image_finish_read releases it itself, but this
    // early exit has to.
    png_image_free(&image);
    return false;
  }
  std::vector<BYTE> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  out->width = image.width;
  out->height = image.height;
  out->rgba = std::move(rgba);
  return true;
}

bool EncodePng(const BYTE* rgba, UINT width, UINT height, std::vector<BYTE>* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // A null buffer makes this call only report the size needed, at the price of compressing the
  // picture twice.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) return false;
  out->resize(size);
  // size goes in as the capacity and comes back as the bytes written, which the final resize
  // keeps.
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, rgba, 0, nullptr)) {
    out->clear();
    return false;
  }
  out->resize(size);
  return true;
}

}  // namespace plat::image_codecs
