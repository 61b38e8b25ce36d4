// The readable reasons of failed installs, as the user sees them.
#pragma once

#include <string>

// The reason for adb's install output: the special texts first, then the install-failure
// table in its order; empty when nothing is recognised.
std::wstring FindInstallFailureReason(const std::wstring& output);

constexpr wchar_t kReasonInsufficientStorage[] = L"存储空间不足";
constexpr wchar_t kReasonUnknownSourcesForbidden[] = L"您禁止安装未知来源的应用";
