// File sizes and the cache of app icons in the data folder's "pic" sub-folder.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// The low 32 bits of a file's size; 0 for an empty path, a folder or a missing file.
plat::DWORD GetFileSize32(const std::wstring& path);

// True when "pic" holds a file named after the text behind the URL's last '/'; local_path
// (when given) receives that file's path. False when the URL has no '/' or the name is not a
// plain file name ("", ".", "..", separators or control characters).
bool PicFileExists(const std::wstring& url, std::wstring* local_path = nullptr);

// Fetches the URL and, for a successful answer with a body, writes the body to that file in
// "pic" (replacing it whole) and gives its path in localPath. True when the file was written.
bool DownloadPicFile(const std::wstring& url, std::wstring& localPath);

// The image attribute of an app icon in a list: the local file or the cached copy of an
// http(s) URL, fetched when missing; "res='167' restype='PNG'" when no usable file results.
std::wstring GetIconImageAttr(const std::wstring& icon);
