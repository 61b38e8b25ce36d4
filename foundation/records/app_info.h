// One app, on the phone or in the store; copied by value between threads and windows.
#pragma once

#include <list>
#include <string>

#include "foundation/base/name_collator.h"
#include "platform/base/win_types.h"

// Row status of the app manager.
constexpr int kAppRowNone = 0;
constexpr int kAppRowCancelled = 2;
constexpr int kAppRowUninstalling = 13;
constexpr int kAppRowUninstallFailed = 16;
constexpr int kAppRowUninstalled = 17;
constexpr int kAppRowUpdating = 18;
constexpr int kAppRowUpdateFailed = 21;
constexpr int kAppRowUpdateInstalled = 22;

struct AppInfo {
  // "software_name" of the phone agent, "name" of an install request, "appname" of the store.
  std::wstring Name;
  std::wstring VersionName;
  // Newest version the store offers ("latestApkVersion").
  std::wstring LatestVersionName;
  std::wstring PackageName;
  std::wstring Permission;
  // On the phone the APK path ("src_dir"); from the store the APK download link.
  std::wstring Location;
  // Local icon file, or the icon link of the store.
  std::wstring Icon;
  // The icon as the phone agent sent it (Base64 of a PNG).
  std::wstring IconData;
  // The app's signatures joined with ",".
  std::wstring Signatures;
  std::wstring PublicKey;
  // Failure reason kept from an earlier install attempt.
  std::wstring LastError;
  // Bit 0 of Flags: an Android system app.
  plat::BYTE IsSystem = 0;
  bool OnSdCard = false;
  bool CanUpdate = false;
  bool IsPubkeyConflict = false;
  int VersionCode = 0;
  // APK size in bytes.
  plat::INT64 Size = 0;
  plat::INT64 InstallTime = 0;
  plat::INT64 LastUpdateTime = 0;
  // BKDRHash64 of the package name; for a task the task id.
  plat::INT64 Key = 0;
  // Store id of the app or of its latest file.
  plat::INT64 AppId = 0;
  plat::INT64 SoftwareId = 0;
  plat::INT64 Flags = 0;
  int MinSdk = 0;
  // Passed through to the install request (tag 258); 0 for tasks from the store.
  int Auxiliary = 0;
  int Status = kAppRowNone;
};

// Copies the first app whose package name equals package_name without regard to case into
// found; false when there is none.
bool FindAppInList(const std::wstring& package_name, const std::list<AppInfo>& apps,
                   AppInfo* found);
// Removes the first app whose package name equals package_name without regard to case.
void RemoveAppFromList(const std::wstring& package_name, std::list<AppInfo>* apps);

// Orders for the stable list sort of the app manager: names as the person's language sorts
// them, sizes as signed numbers. descending reverses the order.
struct CSortAppInfoByName {
  bool descending = false;
  bool operator()(const AppInfo& first, const AppInfo& second) const;
};

struct CSortAppInfoBySize {
  bool descending = false;
  bool operator()(const AppInfo& first, const AppInfo& second) const;
};

// The stable sort by name with each name's collation key made once (what a list of hundreds
// needs to sort within a frame); the same order as CSortAppInfoByName with that collator.
void SortAppsByName(std::list<AppInfo>* apps, bool descending,
                    const CNameCollator& collator = CNameCollator::Person());
