// Small file helpers in the shape the system calls them. Paths are wide text; '/' separates.
#pragma once

#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

// PathFileExists: TRUE for an existing file or folder.
BOOL PathFileExists(std::wstring_view path);

// PathIsDirectory: TRUE for an existing folder (links followed).
BOOL PathIsDirectory(std::wstring_view path);

// CreateDirectory: creates one folder level (mode 0777 less the umask); FALSE when it
// already exists or its parent is missing.
BOOL CreateDirectory(std::wstring_view path);

// Whether name, from outside, names a file directly inside a folder: not empty, not "." or "..",
// without a separator ('/' or '\\') or a control character.
bool IsPlainFileName(std::wstring_view name);

// Makes the user's own folder private (mode 0700) or file private (0600); FALSE for a link,
// a missing path, or one the user does not own.
BOOL MakePrivate(std::wstring_view path);

}  // namespace plat
