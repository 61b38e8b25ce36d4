/*
 * Answers each announcement at once with a path and leaves the download to one lazily started
 * thread. Announce queues a URL under lock_, Run takes it off and downloads it, and Stop empties
 * the queue and joins. Both sides share waiting_, pending_ and stop_, so each is touched under
 * that lock.
 */
#include "services/tasks/task_icon_fetcher.h"

#include "foundation/web/icon_cache.h"

CTaskIconFetcher::~CTaskIconFetcher() { Stop(); }

std::wstring CTaskIconFetcher::Announce(const std::wstring& icon) {
  const std::wstring at_hand = GetIconImageAttr(icon);
  const std::wstring cache_path = IconCachePath(icon);
  if (cache_path.empty() || at_hand == cache_path) return at_hand;
  std::lock_guard guard(lock_);
  if (pending_.count(icon) == 0) {
    if (stop_ || waiting_.size() >= kMaxWaiting) return at_hand;
    waiting_.push_back(icon);
    pending_.insert(icon);
    if (!thread_.joinable()) thread_ = std::thread(&CTaskIconFetcher::Run, this);
    wake_.notify_one();
  }
  return cache_path;
}

void CTaskIconFetcher::Stop() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard guard(lock_);
  pending_.clear();
  stop_ = false;
}

void CTaskIconFetcher::Run() {
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    const std::wstring url = waiting_.front();
    waiting_.pop_front();
    // Released so that announcers do not wait out a download; pending_ still holds the URL
    // meanwhile, which keeps a repeat from being queued.
    guard.unlock();
    std::wstring path;
    DownloadPicFile(url, path, kFetchDeadlineUs, kMaxIconBytes);
    guard.lock();
    pending_.erase(url);
  }
}
