// What installing and removing a program folder needs of the file system: whole folder trees
// removed, links made, program files marked runnable, and a folder's writability.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

// SHFileOperation's delete of a folder: the folder and everything below it. A link inside is
// removed, never followed. TRUE when nothing of it is left (also when it was never there).
BOOL RemoveFolderTree(std::wstring_view path);

// RemoveDirectory: removes an empty folder; FALSE when it is not empty or not there.
BOOL RemoveDirectory(std::wstring_view path);

// CreateSymbolicLink: link names target (kept as written). FALSE when link exists.
BOOL CreateSymbolicLink(std::wstring_view link, std::wstring_view target, DWORD flags);

// Marks a program file runnable by everyone who may read it (rwxr-xr-x), or by its owner only
// (rwx------).
BOOL SetFileExecutable(std::wstring_view path, bool owner_only = false);

// TRUE when this process may create entries in the folder.
BOOL IsFolderWritable(std::wstring_view path);

// The first folder on the way to path (path itself included, as far as it exists) in which
// another account could replace what lies below: one that others may write without the
// sticky bit, or one owned by an account other than this one and root. Empty when there is
// none.
std::wstring FolderOpenToOtherAccounts(std::wstring_view path);

}  // namespace plat
