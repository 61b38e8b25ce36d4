/*
 * Decodes image files into cairo surfaces and remembers the result by path, failures included, so
 * a file that couldn't be read isn't tried again until the cache is cleared. GetCachedImage
 * decodes without holding the lock, so a slow file doesn't hold up other threads. Callers borrow
 * the surface and must not use it after ClearImageCache.
 */
#include "ui/image_cache.h"

#include <map>
#include <mutex>

#include "platform/image/image.h"

namespace ui {
namespace {

struct Cache {
  std::mutex mutex;
  std::map<std::wstring, cairo_surface_t*> images;
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

cairo_surface_t* Load(const std::wstring& path) {
  plat::Image image;
  if (!image.LoadFromFile(path)) return nullptr;
  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto* pixels = image.Data();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const auto* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      const uint32_t a = p[3];
      // Premultiplies as cairo's ARGB32 format expects: red 200 at alpha 128 is stored as 200 *
      // 128 / 255 = 100.
      const uint32_t r = p[0] * a / 255;
      const uint32_t g = p[1] * a / 255;
      const uint32_t b = p[2] * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

cairo_surface_t* GetCachedImage(const std::wstring& path) {
  auto& cache = TheCache();
  {
    std::lock_guard lock(cache.mutex);
    const auto it = cache.images.find(path);
    if (it != cache.images.end()) return it->second;
  }
  cairo_surface_t* surface = Load(path);
  std::lock_guard lock(cache.mutex);
  // Two threads may decode the same file at once. The first surface stored stays, and the later
  // thread frees its own and returns the stored one.
  const auto [it, added] = cache.images.emplace(path, surface);
  if (!added && surface) cairo_surface_destroy(surface);
  return it->second;
}

void ClearImageCache() {
  auto& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  for (auto& [path, surface] : cache.images) {
    if (surface) cairo_surface_destroy(surface);
  }
  cache.images.clear();
}

}  // namespace ui
