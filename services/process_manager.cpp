/*
 * Runs a thread from construction that sleeps on an exit event, then either stops the registered
 * objects in order and ends the process, or just returns when the destructor was what woke it.
 */
#include "services/process_manager.h"

#include <cstdlib>

#include "platform/thread.h"

namespace {
constexpr plat::DWORD kExitGraceMs = 200;
}  // namespace

CProcessManager::CProcessManager() {
  exit_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  thread_ = plat::CreateThread(&CProcessManager::ThreadProc, this, nullptr);
}

CProcessManager::~CProcessManager() {
  // The watcher is woken and joined, so it never runs on a freed object.
  tearing_down_ = true;
  if (exit_event_ != nullptr) plat::SetEvent(exit_event_);
  if (thread_ != nullptr) {
    plat::WaitForSingleObject(thread_, plat::INFINITE);
    plat::CloseHandle(thread_);
  }
  if (exit_event_ != nullptr) plat::CloseHandle(exit_event_);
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
  for (IThreadControl* object : objects_) object->Stop();
  plat::Sleep(kExitGraceMs);
  // Ends the process without running destructors or atexit handlers, so the Stop calls and the 200
  // ms pause are all the wind-down there is.
  std::_Exit(0);
}
