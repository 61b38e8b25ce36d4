// The store's installed-app update check: the request body for a batch of the phone's apps and
// the merge of the answer into that batch. No locks, no controls: the page calls these on
// whichever thread runs the check, on a batch of its own.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "foundation/records/app_info.h"

// Path of the check on the store's update service.
inline constexpr char kUpdateCheckPath[] = "/v2/check_update.htm";
// Path of the download link of an update ("fileId" is appended).
inline constexpr char kUpdateDownloadPath[] = "/updatedownload?type=pc&fileId=";

// Package names compared without regard to case.
bool SamePackage(const std::wstring& a, const std::wstring& b);

// {"data":[{"packageName":"..","versonCode":N, "signkey":"..","appType":1|2},...]}: one object
// per app in batch order, string values escaped so the body stays valid JSON.
std::wstring BuildUpdateCheckBody(const std::list<AppInfo>& batch);

// Reads the answer's "appUpdateResult" and marks the apps of the batch it names (package names
// compared without regard to case; the batch keeps its own spelling). Apps it does not name,
// and every app when the answer does not parse, keep their flags. Returns how many apps of
// the batch now have an update.
int MergeUpdateAnswer(const std::string& answer, std::list<AppInfo>* batch);

// POSTs the body to the update service and merges its answer; no answer leaves the batch as
// it was. Blocks for the whole request: never call it with a lock held or on a window thread.
// Returns the number of apps of the batch with an update.
int CheckForUpdates(std::list<AppInfo>* batch);

// The home page's top apps: for each name of the phone's answer, in its order, the apps of the
// update list with exactly that package name; when that gives one to three apps, up to two
// further user apps of the update list follow. Empty when the answer names none of them.
std::vector<AppInfo> SelectTopApps(const std::vector<std::wstring>& names, const std::vector<AppInfo>& updates);
