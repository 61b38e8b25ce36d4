// UI codes and statistics keys of the driver flow of a plugged phone.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// UI codes to Quillmate's IPC window.
constexpr std::uint32_t kUiConnected = 9217;           // WM_COPYDATA, tagged, with the header
constexpr std::uint32_t kUiAndroidIdentified = 9218;
constexpr std::uint32_t kUiDriverCheckBegins = 9219;
constexpr std::uint32_t kUiUsbInfoReread = 9220;
constexpr std::uint32_t kUiAdbCallFailed = 9222;
constexpr std::uint32_t kUiDriverDownloadBegins = 9224;
constexpr std::uint32_t kUiDriverDownloaded = 9225;
constexpr std::uint32_t kUiDriverDownloadFailed = 9226;
constexpr std::uint32_t kUiDriverInstalled = 9228;     // sent, not posted
constexpr std::uint32_t kUiDriverInstallBegins = 9229;
constexpr std::uint32_t kUiDriverInstallFailed = 9230;
constexpr std::uint32_t kUiAdbState = 5125;            // WM_COPYDATA, "unauthorized" / "offline"

// The connected event's command and its unfinished-task tag.
constexpr std::uint16_t kCmdConnected = 302;
constexpr std::uint32_t kTagUnfinishedTasks = 265;

// Statistics keys of the flow.
inline constexpr wchar_t kStatDriverUrl[] = L"wendalapp.108.15?logtype=2";
inline constexpr wchar_t kStatNoDriver[] = L"wendalapp.109.1?logtype=2";
inline constexpr wchar_t kStatDriverStillMissing[] = L"wendalapp.109.2?logtype=2";
inline constexpr wchar_t kStatDriverInstalled[] = L"wendalapp.108.14?logtype=2";
inline constexpr wchar_t kStatDriverInstallFailed[] = L"wendalapp.109.4?logtype=2";
inline constexpr wchar_t kStatAdbCallFailed[] = L"wendalapp.109.9?logtype=2";
inline constexpr wchar_t kStatAdbVendorWritten[] = L"wendalapp.108.20?logtype=2";
inline constexpr wchar_t kStatAdbUnplugged[] = L"wendalapp.109.10?logtype=2";
inline constexpr wchar_t kStatAdbOffline[] = L"wendalapp.108.18?logtype=2";
inline constexpr wchar_t kStatAdbUnauthorized[] = L"wendalapp.109.11?logtype=2";
inline constexpr wchar_t kStatAdbOther[] = L"wendalapp.109.12?logtype=2";
inline constexpr wchar_t kStatConnected[] = L"wendalapp.108.12?logtype=2";
inline constexpr wchar_t kStatDriverDownloadBegins[] = L"wendalapp.108.17?logtype=2";
inline constexpr wchar_t kStatDriverDownloadFailed[] = L"wendalapp.109.8?logtype=2";
inline constexpr wchar_t kStatDriverDownloaded[] = L"wendalapp.108.16?logtype=2";

