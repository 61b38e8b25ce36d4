// The download tasks the store's bridge queued, by the store's app id, so a page that cancels
// an app by its id cancels the tasks queued for it. Process-wide (every bridge shares it),
// bounded: the oldest app is forgotten first.
#pragma once

#include <cstdint>
#include <vector>

class CStoreTaskIds {
 public:
  static constexpr std::size_t kMaxApps = 1024;

  static void Remember(std::int64_t app_id, std::uint64_t task_id);
  // The app's tasks, forgotten as they are handed out.
  static std::vector<std::uint64_t> Take(std::int64_t app_id);
  static void Clear();
};
