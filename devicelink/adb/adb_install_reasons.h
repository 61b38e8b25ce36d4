// The readable reasons of failed installs, as the user sees them.
#pragma once

#include <string>

// The reason for adb's install output: the special texts first, then the install-failure
// table (the row of the package manager's failure code when there is one, else the first row
// whose text occurs); empty when nothing is recognised.
std::wstring FindInstallFailureReason(const std::wstring& output);

// The package manager's failure code: the word after "Failure [" on the line that reports the
// failure ("Failure [CODE: ...]", "adb: failed to install PATH: Failure [CODE]"); empty
// without one.
std::wstring InstallFailureCode(const std::wstring& output);
// A line of the output is exactly "Success" (adb echoes paths and pm quotes package names, so
// the word elsewhere says nothing).
bool HasSuccessLine(const std::wstring& output);
// adb's own notice that it waits for the device ("- waiting for device -") opens the output:
// adb prints it before any device has said a word, so a phone's text never counts.
bool AdbWaitedForDevice(const std::wstring& output);

constexpr wchar_t kReasonInsufficientStorage[] = L"存储空间不足";
constexpr wchar_t kReasonUnknownSourcesForbidden[] = L"您禁止安装未知来源的应用";
