// The task records and the request the install thread builds from an install request.
#pragma once

#include <string>

#include "platform/base/win_types.h"

struct AppTaskInfo;
class CTaggedMsgBuilder;

// Fills task from a web install link ("id=", "&name=", "&url=", "&icon=", "&size=",
// "&pkname=" in this order); untouched when a marker is missing. True when filled.
bool ParseWebInstallLink(const std::string& link, AppTaskInfo* task, plat::HWND notify_window);
// Fills task from the store's app detail; false when the answer does not parse.
bool BuildTaskFromAppDetail(const std::string& body, AppTaskInfo* task, plat::HWND notify_window);
// Task command 0x8521: tag 3 = 207 and tag 256 = the path in the ANSI code page.
void BuildApkInstallRequest(const std::wstring& path, CTaggedMsgBuilder* builder);
