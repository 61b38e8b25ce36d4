// File sizes and the cache of app icons in the data folder's "pic" sub-folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

// The low 32 bits of a file's size; 0 for an empty path, a folder or a missing file.
plat::DWORD GetFileSize32(const std::wstring& path);

// True when "pic" holds the cached copy of an http(s) URL; local_path (when given) receives
// that file's path.
bool PicFileExists(const std::wstring& url, std::wstring* local_path = nullptr);

// The file in "pic" that caches an http(s) icon URL, named by a digest of the whole URL (no
// text of the URL reaches the name); empty for another scheme.
std::wstring IconCachePath(const std::wstring& url);

// Fetches the URL and, for a successful answer with a body, writes the body to that file in
// "pic" (replacing it whole) and gives its path in localPath. True when the file was written.
// timeout_us bounds the whole fetch (0: the HTTP default), max_bytes the body.
bool DownloadPicFile(const std::wstring& url, std::wstring& localPath, std::int64_t timeout_us = 0,
                     std::size_t max_bytes = 16 * 1024 * 1024);

// The image attribute of an app icon in a list as far as it is at hand, never fetched: the
// cached copy of an http(s) URL, or a non-empty file directly in "pic" (a path stored
// earlier, whatever its name); "res='167' restype='PNG'" for anything else (no other local
// file is shown).
std::wstring GetIconImageAttr(const std::wstring& icon);
