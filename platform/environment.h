// The process environment, read the Windows way, and the search of PATH for a program.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace plat {

constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;

// The variable's value into *value and its length; 0 with ERROR_ENVVAR_NOT_FOUND when it is not
// set (an empty value also gives 0, with ERROR_SUCCESS).
DWORD GetEnvironmentVariable(const wchar_t* name, std::wstring* value);

// SearchPath for a program: the first executable file of that name in the folders of PATH.
// TRUE with its full path; FALSE (ERROR_FILE_NOT_FOUND) when there is none.
BOOL SearchPath(const wchar_t* file_name, std::wstring* found);

}  // namespace plat
