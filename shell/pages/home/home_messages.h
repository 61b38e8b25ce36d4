// Window messages of the home page that only it posts to itself (those others send it are in
// shell_defs.h).
#pragma once

#include "platform/base/win_types.h"
#include "shell/shell_defs.h"

constexpr plat::UINT kMsgCallFetchApps = 0x340D;
constexpr plat::UINT kMsgCallSetTMSDataFromList = 0x340E;
constexpr plat::UINT kMsgCallRefreshData = 0x340F;
constexpr plat::UINT kMsgCallFetchNumberOfUpdateApp = 0x3412;
constexpr plat::UINT kMsgScreenshotReady = 0x5401;
constexpr plat::UINT kMsgModelReady = 0x5404;
constexpr plat::UINT kMsgClearPhoneData = 0x5407;
constexpr plat::UINT kMsgInternetOffline = 0x5408;
// Private: the recommended apps fetched off the page's thread (lParam: a new std::string).
constexpr plat::UINT kMsgRecommendFetched = 0xC030;
