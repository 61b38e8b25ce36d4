// Screen pictures as PNG files: 8-bit RGB rows without alpha, compressed for speed.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// rgb holds height rows of 3 * width bytes, top row first. The file replaces an older one
// only when it is complete. FALSE for an empty picture or a failed encode or write.
BOOL SaveRgbPng(const std::wstring& path, const BYTE* rgb, UINT width, UINT height);

}  // namespace plat
