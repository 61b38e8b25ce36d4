// The exit watcher of the services program: a thread that waits on an exit event and then
// stops every registered object and ends the process. Nothing in the system signals the
// event; the watcher stays idle until the program's teardown ends it.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/base/singleton.h"
#include "platform/base/win_types.h"
#include "services/runtime/thread_control.h"

class CProcessManager : public CDHSingleton<CProcessManager> {
 public:
  // Starts the watcher; false (traced) when it cannot be started.
  bool Start();
  // Wakes the watcher without stopping anything and waits until it has ended.
  void Stop();
  // Start-up only, on the main thread; null objects are ignored.
  void Register(IThreadControl* object);

 private:
  friend class CDHSingleton<CProcessManager>;
  CProcessManager();
  virtual ~CProcessManager();

  static plat::DWORD ThreadProc(void* parameter);
  void ExitAll();

  std::vector<IThreadControl*> objects_;  // not owned
  plat::HANDLE exit_event_ = nullptr;
  plat::HANDLE thread_ = nullptr;
  std::atomic<bool> tearing_down_{false};
};
