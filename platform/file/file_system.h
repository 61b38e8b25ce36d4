// Files and folders by path, in the shape of the Windows calls the system makes: attributes,
// copy, move, delete, folder listing and full paths. Paths are wide text; '/' separates.
// Failures set the last error (GetLastError) to the Windows code of the cause.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x01;

// GetFileAttributes: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL (with
// FILE_ATTRIBUTE_READONLY when it cannot be written) for anything else; links are followed.
// INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD GetFileAttributes(std::wstring_view path);

// GetFileAttributesEx: the attributes and the size in bytes (0 for a folder); FALSE when
// nothing is there.
struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes = 0;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
};
BOOL GetFileAttributesEx(std::wstring_view path, WIN32_FILE_ATTRIBUTE_DATA* data);

// CopyFile: copies the bytes of a file; with fail_if_exists an existing target is an error
// (ERROR_FILE_EXISTS). The target is written in place.
BOOL CopyFile(std::wstring_view existing, std::wstring_view target, BOOL fail_if_exists);

// MoveFileEx: renames a file or folder; MOVEFILE_REPLACE_EXISTING replaces a target file in
// one step (readers see the old or the new file, never a part).
BOOL MoveFileEx(std::wstring_view existing, std::wstring_view target, DWORD flags);

// DeleteFile: removes a file (not a folder).
BOOL DeleteFile(std::wstring_view path);

// GetFullPathName: the path made absolute against the current folder ("." and ".." kept as
// written); empty for an empty path.
std::wstring GetFullPathName(std::wstring_view path);

// Folder listing, as FindFirstFile/FindNextFile/FindClose: the pattern is a folder + '/' + a
// name pattern where '*' matches any run and '?' one character ("/etc/udev/rules.d/*.rules").
// "." and ".." are not listed; entries come in byte order of their names. A name that is not
// valid UTF-8 is listed with U+FFFD in place of its bad bytes.
struct WIN32_FIND_DATA {
  DWORD dwFileAttributes = 0;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  std::wstring cFileName;
};
class FindHandle;
using HFIND = FindHandle*;
inline const HFIND INVALID_FIND_HANDLE = nullptr;

// The first match; INVALID_FIND_HANDLE (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND) when
// nothing matches.
HFIND FindFirstFile(std::wstring_view pattern, WIN32_FIND_DATA* data);
// The next match; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFile(HFIND find, WIN32_FIND_DATA* data);
BOOL FindClose(HFIND find);

constexpr LONG ERROR_NO_MORE_FILES = 18;

}  // namespace plat
