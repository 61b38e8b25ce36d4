/*
 * Keeps one process-wide list of store apps and the download tasks queued for each, guarded by a
 * single mutex. Remember adds to it, Take removes an app together with its tasks, and Clear
 * empties it.
 */
#include "shell/pages/store/store_task_ids.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace {

struct Registry {
  std::mutex mutex;
  // Oldest first.
  std::deque<std::pair<std::int64_t, std::vector<std::uint64_t>>> apps;
};

Registry& TheRegistry() {
  // Never deleted, so a call made during process exit still finds a live mutex and list.
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

void CStoreTaskIds::Remember(std::int64_t app_id, std::uint64_t task_id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = std::find_if(registry.apps.begin(), registry.apps.end(),
                            [app_id](const auto& entry) { return entry.first == app_id; });
  if (found == registry.apps.end()) {
    // With 1024 apps held, a new one first drops the front entry. Another task for a known app
    // does not move that app back in the queue.
    if (registry.apps.size() >= kMaxApps) registry.apps.pop_front();
    registry.apps.emplace_back(app_id, std::vector<std::uint64_t>{task_id});
    return;
  }
  auto& tasks = found->second;
  if (std::find(tasks.begin(), tasks.end(), task_id) == tasks.end()) tasks.push_back(task_id);
}

std::vector<std::uint64_t> CStoreTaskIds::Take(std::int64_t app_id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = std::find_if(registry.apps.begin(), registry.apps.end(),
                            [app_id](const auto& entry) { return entry.first == app_id; });
  if (found == registry.apps.end()) return {};
  // Moved out before the erase, which destroys the entry.
  std::vector<std::uint64_t> tasks = std::move(found->second);
  registry.apps.erase(found);
  return tasks;
}

void CStoreTaskIds::Clear() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.apps.clear();
}
