// What the task queue and its two members share: the shared task record, and how a member has
// the queue store one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/ipc/tagged_msg.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"

// A task record as the queue's containers, downloads and installs hold it.
using AppTaskPtr = std::shared_ptr<AppTaskInfo>;

// Stores a task's kv.db row the way the queue chose (a passing state as the state it comes
// back to, or an install as in flight).
using SaveTaskRow = std::function<void(const AppTaskInfo& task)>;
