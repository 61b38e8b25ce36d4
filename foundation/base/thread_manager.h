// The registry of named threads. The GUI starts its UI threads through it and stops them all
// at shutdown. Every thread started here runs a message loop and ends on WM_QUIT.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "platform/thread/thread.h"

class CThreadManager : public CDHSingleton<CThreadManager> {
 public:
  virtual ~CThreadManager();

  // Starts routine(parameter) and registers it under its id with a copy of name. The handle
  // stored through handle stays owned by the registry. 1 on success, 0 on failure (a null
  // routine included).
  int CreateThread(void* parameter, plat::DWORD* thread_id, const wchar_t* name,
                   plat::HANDLE* handle, plat::LPTHREAD_START_ROUTINE routine);

  // Gives the threads 100 ms to end; then posts WM_QUIT to each one in turn and waits for it,
  // up to wait_ms, without holding the registry's lock (a thread that ends may start or stop
  // threads itself). The threads it stopped leave the registry. 1, or 0 when the handle array
  // cannot be had.
  int StopAllThreads(plat::DWORD wait_ms = kStopWaitMs);

  static constexpr plat::DWORD kStopWaitMs = 10000;

 private:
  friend class CDHSingleton<CThreadManager>;

  struct ThreadRecord {
    std::wstring name;
    plat::HANDLE handle = nullptr;
    plat::DWORD id = 0;
  };
  using Registry = std::map<plat::DWORD, std::unique_ptr<ThreadRecord>>;

  CThreadManager() = default;

  // True when the entry's record is missing or its thread has ended.
  static bool IsGone(const Registry::value_type& entry);
  // Erases the entry, closing its handle; returns the next one.
  Registry::iterator Erase(Registry::iterator it);

  CDHCriticalSection lock_;
  Registry threads_;
};
