#include "foundation/base/thread_manager.h"

#include <new>
#include <vector>

#include "foundation/base/trace_log.h"
#include "platform/code_page.h"

namespace {

constexpr plat::DWORD kStopGraceMs = 100;

}  // namespace

CThreadManager::~CThreadManager() {
  for (auto& [id, record] : threads_) {
    if (record) plat::CloseHandle(record->handle);
  }
}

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

int CThreadManager::StopAllThreads() {
  std::vector<plat::HANDLE> running;
  {
    CDHAutoLock lock(&lock_);
    if (threads_.empty()) return 1;
    try {
      running.reserve(threads_.size());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (IsGone(*it)) {
        it = Erase(it);
        continue;
      }
      plat::HANDLE copy = nullptr;
      if (plat::DuplicateHandle(it->second->handle, &copy)) running.push_back(copy);
      ++it;
    }
  }

  if (!running.empty()) {
    const auto count = static_cast<plat::DWORD>(running.size());
    const plat::DWORD result =
        plat::WaitForMultipleObjects(count, running.data(), plat::TRUE, kStopGraceMs);
    // Anything but "all ended" (a time-out, or a wait that could not run) stops them one by one.
    if (result >= plat::WAIT_OBJECT_0 + count) {
      CDHAutoLock lock(&lock_);
      for (auto& [id, record] : threads_) {
        if (!record) continue;
        TraceLog("ThreadName=%s;\n", plat::WideToUtf8(record->name).c_str());
        plat::PostThreadMessage(record->id, plat::WM_QUIT, 0, 0);
        plat::WaitForSingleObject(record->handle, plat::INFINITE);
        plat::CloseHandle(record->handle);
        record.reset();
      }
      threads_.clear();
    }
  }

  for (plat::HANDLE copy : running) plat::CloseHandle(copy);
  return 1;
}
