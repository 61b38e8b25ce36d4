// The records of the task queue and the one lock that guards every field of them: the task
// map of live downloads (ordered by id), and every read and change of a record, also of one
// that sits in an install or uninstall list. The queue and its two helpers share the book; no
// one else's lock guards a record.
#pragma once

#include <map>
#include <vector>

#include "foundation/base/sync_objects.h"
#include "services/tasks/app_task_manager_types.h"

class CAppTaskBook {
 public:
  CAppTaskBook() = default;
  CAppTaskBook(const CAppTaskBook&) = delete;
  CAppTaskBook& operator=(const CAppTaskBook&) = delete;

  // The live task of an id, or null.
  AppTaskPtr Find(plat::INT64 id) const;
  // Adds the task under its id; false (and nothing changed) when the id is there.
  bool Insert(const AppTaskPtr& task);
  // Takes the task of an id out of the map; the removed task or null.
  AppTaskPtr Erase(plat::INT64 id);
  void Clear();
  bool Empty() const;
  std::size_t Size() const;
  // The live tasks in ascending id order.
  std::vector<AppTaskPtr> Snapshot() const;
  // True when a task of the map other than `id` names this APK file.
  bool NamesApk(const std::wstring& path, plat::INT64 id) const;

  // A copy of a record, taken under the lock.
  AppTaskInfo Copy(const AppTaskInfo& task) const {
    CDHAutoLock lock(&lock_);
    return task;
  }
  // Runs change(record) under the lock and gives back its result.
  template <class Change>
  auto Update(AppTaskInfo& task, Change&& change) {
    CDHAutoLock lock(&lock_);
    return change(task);
  }
  // Runs visit(id, task) for every live task in ascending id order, under the lock.
  template <class Visit>
  void ForEach(Visit&& visit) {
    CDHAutoLock lock(&lock_);
    for (auto& [id, task] : tasks_) visit(id, task);
  }

 private:
  mutable CDHCriticalSection lock_;
  std::map<plat::INT64, AppTaskPtr> tasks_;
};
