// Whether the phone has a package, asked through adb: a whole-name match in the phone's
// package list, and "unknown" when the phone did not answer (never taken for "not there").
#pragma once

#include <string>

enum class PackagePresence { Installed, Absent, Unknown };

// serial: the phone to ask (empty: adb's only device).
PackagePresence CheckPackagePresence(const std::wstring& serial, const std::wstring& package);

// The serial of the phone the services program publishes; empty when none.
std::wstring ConnectedPhoneSerial();
