// Window messages of the home page: posted to itself, by the JavaScript bridge and by the
// device event window list.
#pragma once

#include "platform/base/win_types.h"

constexpr plat::UINT WM_WEB_GETTMSDATA = 0x3408;
constexpr plat::UINT kMsgCallFetchApps = 0x340D;
constexpr plat::UINT kMsgCallSetTMSDataFromList = 0x340E;
constexpr plat::UINT kMsgCallRefreshData = 0x340F;
constexpr plat::UINT kMsgCallFetchNumberOfUpdateApp = 0x3412;
constexpr plat::UINT kMsgAppCount = 0x3413;
constexpr plat::UINT kMsgMediaCount = 0x3414;
constexpr plat::UINT kMsgScreenshotReady = 0x5401;
constexpr plat::UINT WM_WEB_REFRESHSCREENSHOT = 0x5402;
constexpr plat::UINT WM_WEB_SAVESCREENSHOT = 0x5403;
constexpr plat::UINT kMsgModelReady = 0x5404;
constexpr plat::UINT kMsgStorageReady = 0x5405;
constexpr plat::UINT kMsgClearPhoneData = 0x5407;
constexpr plat::UINT kMsgInternetOffline = 0x5408;
constexpr plat::UINT WM_APPTASK_EVENT = 0x6401;
// Private: the recommended apps fetched off the page's thread (lParam: a new std::string).
constexpr plat::UINT kMsgRecommendFetched = 0xC030;
