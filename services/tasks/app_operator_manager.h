// The install end of the task queue: turns the task at the front of the install list into an
// install request (0x7400) for the ADB manager, or the front of the uninstall list into an
// uninstall request (0x7401).
#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "platform/base/win_types.h"
#include "services/tasks/app_task_book.h"
#include "services/tasks/app_task_manager_types.h"

class CAppOperatorManager {
 public:
  // Where install and uninstall requests go instead of the ADB manager's dispatch (tests).
  using RequestSink =
      std::function<void(plat::DWORD code, const unsigned char* data, plat::DWORD length)>;

  // Told that a due install found no phone (the queue's 0x8601).
  using NoPhone = std::function<void()>;

  // save_in_flight stores an install before its request can reach the phone.
  CAppOperatorManager(CAppTaskBook& book, SaveTaskRow save_in_flight, NoPhone no_phone)
      : book_(book), save_in_flight_(std::move(save_in_flight)), no_phone_(std::move(no_phone)) {}

  void SetRequestSink(RequestSink sink);

  // By the task's opt: 1 uninstall; 2 or 3 install in state 7 or 8; 5 install; else nothing.
  // An install that may have reached the phone already (confirm_first) is made only when the
  // phone lacks the APK's package at its version.
  void ExecuteTask(const AppTaskPtr& task, bool confirm_first = false);
  // With a phone present: request 0x7400, then event 0x8501; without: 0x8601 to the queue.
  void InstallApp(const AppTaskPtr& task, bool confirm_first = false);
  // Request 0x7401 (package name, id).
  void UninstallApp(const AppTaskPtr& task);

 private:
  void Dispatch(plat::DWORD code, const unsigned char* data, plat::DWORD length);

  CAppTaskBook& book_;
  SaveTaskRow save_in_flight_;
  NoPhone no_phone_;
  std::mutex sink_lock_;
  RequestSink sink_;
};
