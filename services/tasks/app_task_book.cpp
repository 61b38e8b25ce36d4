/*
 * Each method holds the book's lock for its whole body, so a lookup and the change that follows it
 * cannot be split by another thread. The map holds shared pointers, so a task that is erased or
 * cleared lives on for whoever still holds it.
 */
#include "services/tasks/app_task_book.h"

AppTaskPtr CAppTaskBook::Find(plat::INT64 id) const {
  CDHAutoLock lock(&lock_);
  const auto found = tasks_.find(id);
  return found == tasks_.end() ? nullptr : found->second;
}

bool CAppTaskBook::Insert(const AppTaskPtr& task) {
  CDHAutoLock lock(&lock_);
  return tasks_.emplace(task->Key, task).second;
}

AppTaskPtr CAppTaskBook::Erase(plat::INT64 id) {
  CDHAutoLock lock(&lock_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return nullptr;
  AppTaskPtr task = found->second;
  tasks_.erase(found);
  return task;
}

void CAppTaskBook::Clear() {
  CDHAutoLock lock(&lock_);
  tasks_.clear();
}

bool CAppTaskBook::Empty() const {
  CDHAutoLock lock(&lock_);
  return tasks_.empty();
}

std::size_t CAppTaskBook::Size() const {
  CDHAutoLock lock(&lock_);
  return tasks_.size();
}

std::vector<AppTaskPtr> CAppTaskBook::Snapshot() const {
  CDHAutoLock lock(&lock_);
  std::vector<AppTaskPtr> tasks;
  tasks.reserve(tasks_.size());
  for (const auto& [id, task] : tasks_) tasks.push_back(task);
  return tasks;
}

// The comparison is exact, so two spellings of one path count as different files.
bool CAppTaskBook::NamesApk(const std::wstring& path, plat::INT64 id) const {
  CDHAutoLock lock(&lock_);
  for (const auto& [key, task] : tasks_) {
    if (key != id && task->ApkPath == path) return true;
  }
  return false;
}
