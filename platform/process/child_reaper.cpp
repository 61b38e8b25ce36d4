#include "platform/process/child_reaper.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
namespace {

// A child cannot be waited for together with others without taking children that other
// code waits for (waitpid(-1) would), so the reaper looks at each of its own in turn.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

class Reaper {
 public:
  static Reaper& Get() {
    static auto* reaper = new Reaper;  // its thread outlives static destruction
    return *reaper;
  }

  void Add(pid_t pid) {
    {
      std::lock_guard lock(mutex_);
      children_.push_back(pid);
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !children_.empty(); });
      std::erase_if(children_, [](pid_t pid) {
        int status = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return reaped != 0;  // ended and reaped, or not ours to wait for any more
      });
      if (!children_.empty()) wake_.wait_for(lock, kPollInterval);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> children_;
  bool started_ = false;
};

}  // namespace

void ReapWhenEnded(pid_t pid) { Reaper::Get().Add(pid); }

}  // namespace plat
