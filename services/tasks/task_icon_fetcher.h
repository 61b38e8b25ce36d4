// The icons of announced tasks, fetched off the threads that announce them: an announcement
// names the icon's file in the cache at once, and the file follows when its fetch ends (the GUI
// draws a file once it is there). One thread fetches one icon at a time, each within a short
// deadline and size; a bounded number wait, each URL once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class CTaskIconFetcher {
 public:
  static constexpr std::size_t kMaxWaiting = 64;
  static constexpr std::int64_t kFetchDeadlineUs = 10LL * 1000 * 1000;
  static constexpr std::size_t kMaxIconBytes = 1024 * 1024;

  CTaskIconFetcher() = default;
  // Stop.
  ~CTaskIconFetcher();
  CTaskIconFetcher(const CTaskIconFetcher&) = delete;
  CTaskIconFetcher& operator=(const CTaskIconFetcher&) = delete;

  // The image attribute to announce for a task's icon, at once: what GetIconImageAttr finds at
  // hand, or for an http(s) icon not cached yet its cache file, whose fetch is queued (the
  // default image when the queue is full).
  std::wstring Announce(const std::wstring& icon);
  // Drops the waiting fetches and joins the thread (after the fetch in hand ends); a later
  // announcement starts it again.
  void Stop();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::wstring> waiting_;
  // Waiting or being fetched.
  std::set<std::wstring> pending_;
  bool stop_ = false;
  std::thread thread_;
};
