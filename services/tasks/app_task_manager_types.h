// What the task queue and its two members share: the shared task record.
#pragma once

#include <memory>

#include "foundation/records/app_task_info.h"

class CAppTaskManager;

// A task record as the queue's containers, downloads and installs hold it.
using AppTaskPtr = std::shared_ptr<AppTaskInfo>;

#include <string>

#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"

