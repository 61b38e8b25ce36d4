/*
 * Start launches a thread that sleeps on the exit event; once woken it stops the registered
 * objects and ends the process, unless Stop set the teardown flag first, in which case it simply
 * returns.
 */
#include "services/runtime/process_manager.h"

#include <cstdlib>

#include "foundation/base/trace_log.h"
#include "platform/thread/thread.h"

namespace {
constexpr plat::DWORD kExitGraceMs = 200;
}  // namespace

CProcessManager::CProcessManager() { exit_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE); }

CProcessManager::~CProcessManager() {
  Stop();
  if (exit_event_ != nullptr) plat::CloseHandle(exit_event_);
}

bool CProcessManager::Start() {
  if (exit_event_ != nullptr) thread_ = plat::CreateThread(&CProcessManager::ThreadProc, this, nullptr);
  // A missing event leaves the thread handle null too, so both failures end here.
  if (thread_ == nullptr) {
    TraceLog("CProcessManager::Start: the exit watcher could not be started");
    return false;
  }
  return true;
}

void CProcessManager::Stop() {
  if (thread_ == nullptr) return;
  // Set before the event is signalled; otherwise the woken thread could enter ExitAll.
  tearing_down_ = true;
  plat::SetEvent(exit_event_);
  plat::WaitForSingleObject(thread_, plat::INFINITE);
  plat::CloseHandle(thread_);
  // Lets the destructor call Stop again after an explicit one.
  thread_ = nullptr;
}

void CProcessManager::Register(IThreadControl* object) {
  if (object != nullptr) objects_.push_back(object);
}

plat::DWORD CProcessManager::ThreadProc(void* parameter) {
  auto* self = static_cast<CProcessManager*>(parameter);
  plat::WaitForSingleObject(self->exit_event_, plat::INFINITE);
  if (!self->tearing_down_) self->ExitAll();
  return 0;
}

void CProcessManager::ExitAll() {
  for (IThreadControl* object : objects_) object->StopForExit();
  plat::Sleep(kExitGraceMs);
  std::_Exit(0);
}
