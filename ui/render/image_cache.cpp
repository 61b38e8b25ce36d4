/*
 * Serves decoded images from one process-wide map guarded by a mutex, with a list beside it that
 * holds the order of use. A lookup compares the file's present stamp with the stored one, and a
 * miss decodes outside the lock, then inserts and trims. Callers share ownership of the surface
 * with the cache, so they must treat its pixels as read-only.
 */
#include "ui/render/image_cache.h"

#include <filesystem>
#include <list>
#include <map>
#include <mutex>

#include "platform/base/code_page.h"
#include "platform/image/image.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDefaultLimit = 64u << 20;

// What identifies one version of a file.
struct FileStamp {
  fs::file_time_type changed;
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

struct Entry {
  FileStamp stamp;
  ImageRef image;
  std::size_t bytes = 0;
  std::list<std::wstring>::iterator use;  // place in the use order
};

// Under the mutex, entries and uses hold the same paths, and bytes is the sum of the entries'
// sizes. Methods here expect the caller to hold the mutex.
struct Cache {
  std::mutex mutex;
  std::map<std::wstring, Entry> entries;
  std::list<std::wstring> uses;  // most recent first
  std::size_t bytes = 0;
  std::size_t limit = kDefaultLimit;

  // The entry goes last, because its size and list position are read first.
  void Erase(std::map<std::wstring, Entry>::iterator it) {
    bytes -= it->second.bytes;
    uses.erase(it->second.use);
    entries.erase(it);
  }
  // Drops from the old end: with limit 100 and images of 40, 40 and 30, the oldest 40 goes and 70
  // remain.
  void Trim() {
    while (bytes > limit && !uses.empty()) Erase(entries.find(uses.back()));
  }
};

Cache& TheCache() {
  // Not destroyed at exit, so static destructors may still use the cache.
  static auto* cache = new Cache;
  return *cache;
}

bool StampOf(const std::wstring& path, FileStamp* stamp) {
  std::error_code error;
  const fs::path file(plat::WideToUtf8(path));
  stamp->changed = fs::last_write_time(file, error);
  if (error) return false;
  stamp->size = fs::file_size(file, error);
  return !error;
}

ImageRef Load(const std::wstring& path) {
  plat::Image image;
  if (!image.LoadFromFile(path)) return nullptr;
  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto* pixels = image.Data();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const auto* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      const uint32_t a = p[3];
      // Cairo wants colour premultiplied by alpha: 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      const uint32_t r = p[0] * a / 255;
      const uint32_t g = p[1] * a / 255;
      const uint32_t b = p[2] * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Tells cairo the pixels were written directly, as the flush above did before the writing.
  cairo_surface_mark_dirty(surface);
  return ImageRef(surface, &cairo_surface_destroy);
}

std::size_t BytesOf(const ImageRef& image) {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image.get())) *
         static_cast<std::size_t>(cairo_image_surface_get_height(image.get()));
}

}  // namespace

ImageRef GetCachedImage(const std::wstring& path) {
  auto& cache = TheCache();
  FileStamp stamp;
  // Stamped before decoding, so a file rewritten during the load is stored under its older stamp
  // and mismatches next time.
  const bool readable = StampOf(path, &stamp);
  {
    std::lock_guard lock(cache.mutex);
    const auto it = cache.entries.find(path);
    if (it != cache.entries.end()) {
      if (readable && it->second.stamp == stamp) {
        // splice moves the node without invalidating the iterator kept in the entry.
        cache.uses.splice(cache.uses.begin(), cache.uses, it->second.use);
        return it->second.image;
      }
      cache.Erase(it);
    }
  }
  if (!readable) return nullptr;
  // Decoded without the lock; a file changed meanwhile is caught by the next use's stamp.
  ImageRef image = Load(path);
  if (!image) return nullptr;
  std::lock_guard lock(cache.mutex);
  // Another thread may have stored the same path during the decoding; its entry is replaced so
  // bytes are not counted twice.
  const auto it = cache.entries.find(path);
  if (it != cache.entries.end()) cache.Erase(it);
  cache.uses.push_front(path);
  Entry entry{stamp, image, BytesOf(image), cache.uses.begin()};
  cache.bytes += entry.bytes;
  cache.entries.emplace(path, std::move(entry));
  // An image larger than the whole limit is evicted at once, yet the caller still gets it through
  // its own reference.
  cache.Trim();
  return image;
}

void ForgetCachedImage(const std::wstring& path) {
  auto& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(path);
  if (it != cache.entries.end()) cache.Erase(it);
}

void ClearImageCache() {
  auto& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
  cache.uses.clear();
  cache.bytes = 0;
}

void SetImageCacheLimit(std::size_t bytes) {
  auto& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.limit = bytes;
  cache.Trim();
}

std::size_t ImageCacheBytes() {
  auto& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  return cache.bytes;
}

std::size_t ImageCacheCount() {
  auto& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  return cache.entries.size();
}

}  // namespace ui
