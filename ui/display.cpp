#include "ui/display.h"

#include <cstdlib>
#include <cstring>

#include "ui/display_gtk.h"
#include "ui/display_headless.h"
#include "ui/edit.h"
#include "ui/paint_manager.h"
#include "ui/window_frame.h"

namespace ui {
namespace {

IDisplay* Choose() {
  const char* headless = std::getenv("QUIL_UI_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return new HeadlessDisplay;
  if (IDisplay* drawn = CreateGtkDisplay()) return drawn;
  return new HeadlessDisplay;
}

}  // namespace

IDisplay& Display() {
  // Chosen at the first call and kept for the process, so later changes to the environment
  // variable have no effect.
  static IDisplay* display = Choose();
  return *display;
}

void HandleDisplayEvent(HWND hwnd, CPaintManagerUI* manager, DisplayEvent* event) {
  std::unique_ptr<DisplayEvent> owned(event);
  if (!event) return;
  switch (event->kind) {
    case DisplayEvent::Placed:
      FramePlacedByDisplay(hwnd, event->rect);
      break;
    case DisplayEvent::EditText:
    case DisplayEvent::EditReturn:
    case DisplayEvent::EditFocus: {
      if (!manager) break;
      // The control may have left the tree since the display saw it.
      CControlUI* control = event->control;
      // Compares addresses only; event->control is not dereferenced, so a control that has left
      // the tree is just not found.
      CControlUI* found = manager->GetRoot() ? manager->GetRoot()->FindControl(
          [](CControlUI* c, void* data) -> CControlUI* { return c == data ? c : nullptr; },
          control, UIFIND_ALL) : nullptr;
      auto* edit = found ? static_cast<CEditUI*>(found->GetInterface(L"Edit")) : nullptr;
      if (!edit) break;
      if (event->kind == DisplayEvent::EditText) edit->OnInputText(event->text);
      if (event->kind == DisplayEvent::EditReturn) edit->OnInputReturn();
      if (event->kind == DisplayEvent::EditFocus) manager->SetFocus(edit);
      break;
    }
  }
}

// The stand-in web view.
void HeadlessWebView::Navigate(const std::wstring& url) {
  {
    std::lock_guard lock(mutex_);
    // Drops the forward entries: at entry 0 of a, b, c, going to d leaves a, d with at_ = 1.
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
    // Adding 1 to at_ avoids size() - 1, which would wrap on an empty history.
    if (at_ + 1 >= history_.size()) return;
    ++at_;
  }
  Report();
}

bool HeadlessWebView::RunScript(const std::string& script) {
  std::lock_guard lock(mutex_);
  if (history_.empty()) return false;
  scripts_.push_back(script);
  return true;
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
  // Called with the mutex released, so OnNavigated can navigate again without meeting a lock held
  // here.
  control_->OnNavigated(url, back, forward);
}

}  // namespace ui
