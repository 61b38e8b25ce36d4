// What may go into an adb command line: serials and package names that adb and the phone's
// shell read as exactly one word, and PC-side arguments quoted for the layer's command-line
// splitter (the Windows rules), so they reach adb as one argv element each.
#pragma once

#include <string>
#include <string_view>

// Letters, digits and ". _ : -", not empty, at most 128 characters.
bool IsPlainDeviceSerial(std::wstring_view serial);
// Letters, digits, '_' and '.', starting with a letter, at most 255 characters.
bool IsPlainPackageName(std::wstring_view package);
// The argument in double quotes, with quotes and the backslashes before them escaped so that
// the Windows command-line rules give it back unchanged.
std::wstring QuoteCommandArgument(std::wstring_view argument);
