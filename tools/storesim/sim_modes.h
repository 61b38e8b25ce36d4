// How the simulated services misbehave when told to: per request (query "sim=<mode>", with
// "delay=<ms>" and "key=<name>"), or for every path under a prefix (command line or the
// control path "/_sim/mode").
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace storesim {

enum class Mode {
  kNormal,
  kFail,  // HTTP 500
  kSlow,  // waits before answering, and before every block of a download
  kCut,   // announces the whole length, sends half, closes the connection
  kBad,   // answers a body the client cannot use
  kHold,  // sends half (or nothing, for services), then waits until its key is released
};

struct Behaviour {
  Mode mode = Mode::kNormal;
  int delay_ms = 200;
  std::string key;
};

// "normal", "fail", "slow", "cut", "bad", "hold"; false for anything else.
bool ParseMode(const std::string& text, Mode* mode);

class ModeTable {
 public:
  void Set(const std::string& prefix, const Behaviour& behaviour);
  // The rule of the longest matching prefix; normal when none matches.
  Behaviour For(const std::string& path) const;

  // Blocks until Release(key) or Stop(); true when released.
  bool WaitRelease(const std::string& key);
  void Release(const std::string& key);
  void Stop();

 private:
  mutable std::mutex lock_;
  std::condition_variable released_changed_;
  std::map<std::string, Behaviour> rules_;
  std::set<std::string> released_;
  bool stopping_ = false;
};

}  // namespace storesim
