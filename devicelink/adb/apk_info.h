// APK metadata through aapt's "d badging": package name, versions, label (the Chinese one
// when there is one), icon, SDK levels and size.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

// aapt gets this long before it is ended and the read counts as failed.
inline constexpr plat::DWORD kAaptTimeoutMs = 120000;

// The parsed badging; every text starts empty and stays so when its line is missing.
struct BadgingResult {
  std::wstring file_path;
  std::wstring package_name;
  std::wstring version_name;
  std::wstring version_code;
  std::wstring label;
  std::wstring icon;
  plat::DWORD size = 0;  // low 32 bits of the file size
  std::wstring min_sdk;
  std::wstring target_sdk;
};

struct ApkInfo {
  std::wstring file_path;
  std::wstring label;
  std::wstring package_name;
  int version_code = 0;
  std::wstring version_name;
  plat::DWORD size = 0;
  int min_sdk = 0;
  int target_sdk = 0;
  std::wstring icon;
};

// Runs aapt ("aapt" in the program folder, else on PATH) with "d badging" and the quoted path;
// output gets everything it printed. True when it exited with 0 within timeout_ms.
bool RunAaptBadging(const std::wstring& apk_path, std::wstring* output,
                    plat::DWORD timeout_ms = kAaptTimeoutMs);
// Picks the fields out of aapt's text (first occurrence of each marker).
void ParseBadgingText(const std::wstring& text, BadgingResult* result);
// Reads the file's size, runs aapt on it and parses; false when the file cannot be read or
// aapt fails.
bool ParseBadging(const std::wstring& apk_path, BadgingResult* result);
// Parses a temporary copy (a fresh GUID name in the temp folder), so any path the copy can be
// made from works; the copy is deleted on every path.
bool GetApkInfo(const std::wstring& apk_path, ApkInfo* info);
