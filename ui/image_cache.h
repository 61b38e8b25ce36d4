// Decoded images, shared by every window: loaded once per file, kept until the process ends
// (or Clear), as premultiplied cairo surfaces.
#pragma once

#include <cairo.h>

#include <string>

namespace ui {

// The image of a file, or null when it cannot be read. The cache keeps the reference.
cairo_surface_t* GetCachedImage(const std::wstring& path);
void ClearImageCache();

}  // namespace ui
