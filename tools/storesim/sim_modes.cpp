/*
 * Keeps the rules per path prefix and parks held requests until their key is released, all under
 * one mutex. Released keys and the stop flag stay set, so a later wait on the same key returns at
 * once.
 */
#include "tools/storesim/sim_modes.h"

namespace storesim {

bool ParseMode(const std::string& text, Mode* mode) {
  static const std::map<std::string, Mode> kModes = {
      {"normal", Mode::kNormal}, {"fail", Mode::kFail}, {"slow", Mode::kSlow},
      {"cut", Mode::kCut},       {"bad", Mode::kBad},   {"hold", Mode::kHold}};
  const auto found = kModes.find(text);
  if (found == kModes.end()) return false;
  *mode = found->second;
  return true;
}

void ModeTable::Set(const std::string& prefix, const Behaviour& behaviour) {
  std::lock_guard guard(lock_);
  // Normal is stored as the absence of a rule, so a shorter prefix that also matches takes over
  // again.
  if (behaviour.mode == Mode::kNormal) {
    rules_.erase(prefix);
  } else {
    rules_[prefix] = behaviour;
  }
}

Behaviour ModeTable::For(const std::string& path) const {
  std::lock_guard guard(lock_);
  Behaviour found;
  std::size_t best = 0;
  for (const auto& [prefix, behaviour] : rules_) {
    if (path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
      best = prefix.size();
      found = behaviour;
    }
  }
  return found;
}

bool ModeTable::WaitRelease(const std::string& key) {
  std::unique_lock guard(lock_);
  // The predicate is checked before sleeping, so a release that arrives ahead of its request is
  // not lost.
  released_changed_.wait(guard, [&] { return stopping_ || released_.count(key) != 0; });
  return released_.count(key) != 0;
}

void ModeTable::Release(const std::string& key) {
  {
    std::lock_guard guard(lock_);
    released_.insert(key);
  }
  released_changed_.notify_all();
}

void ModeTable::Stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  released_changed_.notify_all();
}

}  // namespace storesim
