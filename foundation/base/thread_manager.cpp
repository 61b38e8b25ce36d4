/*
 * Keeps the started threads in a map from thread id to a record that owns the thread's handle,
 * guarded by lock_. CreateThread starts a thread, sweeps out the ended ones and files the new one.
 * StopAllThreads copies what it needs under the lock, waits and posts WM_QUIT without it, then
 * locks again to remove the entries. IsGone and Erase take no lock themselves, so a caller that
 * shares the registry must hold it.
 */
#include "foundation/base/thread_manager.h"

#include <new>
#include <vector>

#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"

namespace {

constexpr plat::DWORD kStopGraceMs = 100;

}  // namespace

CThreadManager::~CThreadManager() {
  for (auto& [id, record] : threads_) {
    if (record) plat::CloseHandle(record->handle);
  }
}

// When the exit code cannot be read the thread counts as still there, so its handle stays open.
bool CThreadManager::IsGone(const Registry::value_type& entry) {
  if (!entry.second) return true;
  plat::DWORD code = 0;
  return plat::GetExitCodeThread(entry.second->handle, &code) && code != plat::STILL_ACTIVE;
}

CThreadManager::Registry::iterator CThreadManager::Erase(Registry::iterator it) {
  if (it->second) plat::CloseHandle(it->second->handle);
  return threads_.erase(it);
}

int CThreadManager::CreateThread(void* parameter, plat::DWORD* thread_id, const wchar_t* name,
                                 plat::HANDLE* handle, plat::LPTHREAD_START_ROUTINE routine) {
  if (routine == nullptr) return 0;
  // Held from before the start until the record is filed: a new thread that calls back into the
  // registry waits until its own entry exists.
  CDHAutoLock lock(&lock_);
  plat::DWORD id = 0;
  plat::HANDLE thread = plat::CreateThread(routine, parameter, &id);
  if (thread == nullptr) return 0;
  if (handle != nullptr) *handle = thread;

  for (auto it = threads_.begin(); it != threads_.end();) {
    it = IsGone(*it) ? Erase(it) : std::next(it);
  }

  auto record = std::make_unique<ThreadRecord>();
  record->name = name != nullptr ? name : L"";
  record->handle = thread;
  record->id = id;
  // An id is reused only after its thread ended; the old record's handle is closed.
  auto& slot = threads_[id];
  if (slot) plat::CloseHandle(slot->handle);
  slot = std::move(record);

  if (thread_id != nullptr) *thread_id = id;
  return 1;
}

int CThreadManager::StopAllThreads(plat::DWORD wait_ms) {
  struct Running {
    const ThreadRecord* record;  // identifies the entry; read only under the lock
    plat::DWORD id;
    std::wstring name;
    plat::HANDLE handle;  // a duplicate, usable without the lock
  };
  std::vector<Running> running;
  {
    CDHAutoLock lock(&lock_);
    if (threads_.empty()) return 1;
    try {
      running.reserve(threads_.size());
      for (auto it = threads_.begin(); it != threads_.end();) {
        if (IsGone(*it)) {
          it = Erase(it);
          continue;
        }
        plat::HANDLE copy = nullptr;
        // The duplicate stays valid if another thread erases the record and closes its handle
        // during the wait. A thread whose handle cannot be duplicated is not waited for and stays
        // registered.
        if (plat::DuplicateHandle(it->second->handle, &copy)) {
          running.push_back({it->second.get(), it->first, it->second->name, copy});
        }
        ++it;
      }
    } catch (const std::bad_alloc&) {
      for (const Running& thread : running) plat::CloseHandle(thread.handle);
      return 0;
    }
  }

  if (!running.empty()) {
    std::vector<plat::HANDLE> handles;
    for (const Running& thread : running) handles.push_back(thread.handle);
    const auto count = static_cast<plat::DWORD>(handles.size());
    // If all end within this grace time, their entries stay until the next sweep.
    const plat::DWORD result =
        plat::WaitForMultipleObjects(count, handles.data(), plat::TRUE, kStopGraceMs);
    // Anything but "all ended" (a time-out, or a wait that could not run) stops them one by one.
    if (result >= plat::WAIT_OBJECT_0 + count) {
      for (const Running& thread : running) {
        TraceLog("ThreadName=%s;\n", plat::WideToUtf8(thread.name).c_str());
        plat::PostThreadMessage(thread.id, plat::WM_QUIT, 0, 0);
        if (plat::WaitForSingleObject(thread.handle, wait_ms) != plat::WAIT_OBJECT_0) {
          TraceLog("ThreadName=%s; still running after %lu ms, left behind\n",
                   plat::WideToUtf8(thread.name).c_str(), static_cast<unsigned long>(wait_ms));
        }
      }
      CDHAutoLock lock(&lock_);
      for (const Running& thread : running) {
        // The id may belong to a newer thread by now, so the record's address must match too.
        // Threads that outlasted wait_ms are removed as well.
        const auto it = threads_.find(thread.id);
        if (it != threads_.end() && it->second.get() == thread.record) Erase(it);
      }
    }
  }

  for (const Running& thread : running) plat::CloseHandle(thread.handle);
  return 1;
}
