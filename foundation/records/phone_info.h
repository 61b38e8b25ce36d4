// What the phone agent's answers tell about the phone: its apps and its storage figures.
#pragma once

#include <list>
#include <map>
#include <string>

#include "foundation/records/app_info.h"
#include "platform/base/win_types.h"

// Storage figures in bytes ("getstorageinfo").
struct StorageInfo {
  plat::INT64 MemoAvailable = 0;
  plat::INT64 MemoTotal = 0;
  plat::INT64 SdcardAvailable = 0;
  plat::INT64 SdcardTotal = 0;
};

struct MobilePhoneInfo {
  // "total" of the last app-list reply.
  int Total = 0;
  // The phone's apps in arrival order.
  std::list<AppInfo> Apps;
  // The store's update answers by package name.
  std::map<std::wstring, AppInfo> Updates;
  StorageInfo Storage;
};
