// Phone platform codes of a device record (USBDeviceInfo::PDAPlatform), as the database, the
// identification, the device JSON and the statistics use them.
#pragma once

constexpr int kPlatformUnknown = 0;
constexpr int kPlatformWinCE = 1;
constexpr int kPlatformSymbian = 2;
constexpr int kPlatformAndroid = 3;
constexpr int kPlatformIOS = 4;
constexpr int kPlatformWinPhone = 5;
// Written by the identification besides the phone platforms.
constexpr int kPlatformNotIdentified = 10;
constexpr int kPlatformNotSmartPhone = 11;
constexpr int kPlatformAndroidUnsupported = 12;
