// The process environment and the machine's name, in the shape of the Windows calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;

// GetEnvironmentVariable: the variable's value in value and its length; 0 with
// ERROR_ENVVAR_NOT_FOUND when it is not set (an empty value also gives 0, with ERROR_SUCCESS).
DWORD GetEnvironmentVariable(std::wstring_view name, std::wstring* value);

// A time in milliseconds a variable may override (tests shorten waits with it): its value when
// that is a decimal number from 1 to 0x7FFFFFFF and nothing else, else fallback (unset, empty,
// 0, negative, too large or not a number).
DWORD MillisecondsFromEnvironment(std::wstring_view name, DWORD fallback);

// GetComputerName: the host name; FALSE when it cannot be read.
BOOL GetComputerName(std::wstring* name);

}  // namespace plat
