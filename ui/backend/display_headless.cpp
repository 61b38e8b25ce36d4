/*
 * Navigation finishes inside the call: each move changes the history under the lock, releases it,
 * and then Report tells the control the new address and which directions remain.
 */
#include "ui/backend/display_headless.h"

namespace ui {

// The stand-in web view.
void HeadlessWebView::Navigate(const std::wstring& url) {
  {
    std::lock_guard lock(mutex_);
    // Drops the forward pages: with three entries and at_ 1, two stay and the new one becomes
    // index 2.
    if (!history_.empty()) history_.resize(at_ + 1);
    history_.push_back(url);
    at_ = history_.size() - 1;
  }
  Report();
}

void HeadlessWebView::GoBack() {
  {
    std::lock_guard lock(mutex_);
    if (at_ == 0) return;
    --at_;
  }
  Report();
}

void HeadlessWebView::GoForward() {
  {
    std::lock_guard lock(mutex_);
    // Adding to at_ instead of subtracting from size() keeps an empty history from wrapping
    // around.
    if (at_ + 1 >= history_.size()) return;
    ++at_;
  }
  Report();
}

void HeadlessWebView::RunScript(const std::string& script, std::function<void(bool)> done) {
  bool ran = false;
  {
    std::lock_guard lock(mutex_);
    if (!history_.empty()) {
      scripts_.push_back(script);
      ran = true;
    }
  }
  // Called after the lock is released, so the callback may use this view again.
  if (done) done(ran);
}

std::vector<std::string> HeadlessWebView::Scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

void HeadlessWebView::Report() {
  std::wstring url;
  bool back = false;
  bool forward = false;
  {
    std::lock_guard lock(mutex_);
    url = history_[at_];
    back = at_ > 0;
    forward = at_ + 1 < history_.size();
  }
  control_->OnNavigated(url, back, forward, true);
}

}  // namespace ui
