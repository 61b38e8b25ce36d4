// Task commands the GUI's pages and its frame send to the services program's task queue: the
// send that learns whether the queue took the command, and the store install (0x8415) that
// the store's pages and the install links queue alike.
#pragma once

#include "platform/base/win_types.h"

struct AppTaskInfo;

// Sends a task command to the services program's worker window; true when it was delivered
// and the queue took it (not answered kTaskCommandRefused).
bool SendTaskCommand(plat::DWORD code, const void* bytes, plat::DWORD length);

// Queues the download and install of the task's app: its id (Key), name (the package name
// when it has none), size, download link, icon link, package name, and Opt as the install
// channel. False, and nothing sent, for a task without an id or whose link is not http or
// https; false too when the queue refuses it (full) or the services do not answer.
bool QueueStoreInstall(const AppTaskInfo& task);

// The main frame's notice "暂时无法下载该应用", unless one is open.
void ShowCannotDownloadNotice();
