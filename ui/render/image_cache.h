// Decoded images, shared by every window, as premultiplied cairo surfaces. An entry is keyed
// by the file's path and holds for the file's change time and size: a file rewritten under
// the same name is read again. A file that cannot be read is not remembered. The cache is
// bounded in bytes; the least recently used images go first.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>

namespace ui {

using ImageRef = std::shared_ptr<cairo_surface_t>;

// The image of a file, or null when it cannot be read. The caller's reference stays valid
// after the cache let the image go.
ImageRef GetCachedImage(const std::wstring& path);
// Forgets the image of one file (the next use reads it again).
void ForgetCachedImage(const std::wstring& path);
void ClearImageCache();
// The bound of the decoded pixels kept (64 MiB until set); evicts at once.
void SetImageCacheLimit(std::size_t bytes);
// Bytes and images kept now.
std::size_t ImageCacheBytes();
std::size_t ImageCacheCount();

}  // namespace ui
