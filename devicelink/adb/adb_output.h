// Readings of adb output that several commands share.
#pragma once

#include <set>
#include <string>
#include <vector>

// The package names of "pm list packages" output ("package:NAME" lines). False when the output
// is not such a list: another line (an adb error, a phone that did not answer) or a non-zero
// exit-code text.
bool ParsePackageList(const std::wstring& output, std::set<std::wstring>* packages);

// The value after key up to the end of its line ("\r\n" or "\n"); empty when no line end
// follows. found tells whether the key occurs.
std::wstring ValueAfterKey(const std::wstring& output, const std::wstring& key, bool* found);

// The text without white space at either end.
std::wstring TrimText(const std::wstring& text);
// The lines of the output ("\n" ends a line), each without trailing white space.
std::vector<std::wstring> OutputLines(const std::wstring& output);
// The output without the runner's exit-code note at its end.
std::wstring WithoutExitNote(const std::wstring& output);
// Today's adb naming a device it does not know: "device 'X' not found".
bool NamesMissingDevice(const std::wstring& output);
