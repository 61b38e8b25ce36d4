/*
 * Chooses the process's display backend, carries events from the display to window frames and
 * controls, and implements the headless web view. Window events go by window handle, while control
 * events first look their control up in the manager's tree and are dropped if it has left, except
 * that a web call is still answered. Input runs under a per-thread record that a backend can read
 * to tell which input caused a focus change.
 */
#include "ui/backend/display.h"

#include <cstdlib>
#include <cstring>

#include "ui/backend/display_gtk.h"
#include "ui/backend/display_headless.h"
#include "ui/controls/edit.h"
#include "ui/paint/paint_manager.h"
#include "ui/windows/window_frame.h"

namespace ui {
namespace {

// Holds a default value whenever the thread is not inside AsInput.
thread_local HandledInput t_input;

// Handles what the person's input asks while InputBeingHandled tells which input it is.
template <typename Handle>
void AsInput(HWND hwnd, unsigned keyboard_moves, Handle handle) {
  const HandledInput outer = t_input;  // a modal loop inside may handle more input
  t_input = HandledInput{hwnd, keyboard_moves};
  handle();
  t_input = outer;
}

// Only the exact value "1" forces the headless display. It is also the fallback when GTK gives no
// display.
IDisplay* Choose() {
  const char* headless = std::getenv("QUIL_UI_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return new HeadlessDisplay;
  if (IDisplay* drawn = CreateGtkDisplay()) return drawn;
  return new HeadlessDisplay;
}

}  // namespace

// Must be called on the thread handling the input, before work is queued to the display thread,
// which has its own copy.
HandledInput InputBeingHandled() { return t_input; }

IDisplay& Display() {
  static IDisplay* display = Choose();
  return *display;
}

// The control when it is still in the manager's tree (it may have left since the display
// saw it), else null.
CControlUI* FindInTree(CPaintManagerUI* manager, CControlUI* control) {
  CControlUI* root = manager ? manager->GetRoot() : nullptr;
  if (!root) return nullptr;
  // The pointer is only compared, never followed, so a control already destroyed does no harm
  // here.
  return root->FindControl(
      [](CControlUI* c, void* data) -> CControlUI* { return c == data ? c : nullptr; }, control,
      UIFIND_ALL);
}

void HandleDisplayEvent(HWND hwnd, CPaintManagerUI* manager, std::unique_ptr<DisplayEvent> event) {
  if (!event) return;
  const bool window_event = event->kind == DisplayEvent::Placed || event->kind == DisplayEvent::Iconic ||
                            event->kind == DisplayEvent::Zoomed || event->kind == DisplayEvent::Input ||
                            event->kind == DisplayEvent::Run;
  CControlUI* control = window_event ? nullptr : FindInTree(manager, event->control);
  auto* edit = control ? static_cast<CEditUI*>(control->GetInterface(L"Edit")) : nullptr;
  auto* browser = control ? static_cast<CWebBrowserUI*>(control->GetInterface(L"WebBrowser")) : nullptr;
  switch (event->kind) {
    case DisplayEvent::Placed:
      FramePlacedByDisplay(hwnd, event->rect);
      break;
    case DisplayEvent::Iconic:
      FrameIconicByDisplay(hwnd, event->iconic);
      break;
    case DisplayEvent::Zoomed:
      FrameZoomedByDisplay(hwnd, event->zoomed);
      break;
    case DisplayEvent::EditText:
      if (edit) edit->OnInputText(event->text);
      break;
    case DisplayEvent::EditReturn:
      if (edit) edit->OnInputReturn();
      break;
    case DisplayEvent::Input:
      AsInput(hwnd, event->keyboard_moves,
              [&] { plat::SendMessage(hwnd, event->message, event->wparam, event->lparam); });
      break;
    case DisplayEvent::EditFocus:
      // A found edit implies a manager, since FindInTree returns null without one.
      if (edit) AsInput(hwnd, event->keyboard_moves, [&] { manager->SetFocus(edit); });
      break;
    case DisplayEvent::WebNavigated:
      if (browser) browser->OnNavigated(event->text, event->can_back, event->can_forward, event->loaded);
      break;
    case DisplayEvent::Run:
      if (event->run) event->run();
      break;
    case DisplayEvent::WebCall: {
      const std::string answer =
          browser ? browser->OnExternalCall(event->origin, event->text, event->args) : std::string();
      // Answers even when the browser has gone, with an empty string, so the asker is not left
      // without a reply.
      if (event->answer) event->answer(answer);
      break;
    }
  }
}

// The stand-in web view.
void HeadlessWebView::Navigate(const std::wstring& url) {
  {
    std::lock_guard lock(mutex_);
    // A new page drops the forward entries: with A, B, C and at_ 1, going to D leaves A, B, D and
    // at_ 2.
    if (!history_.empty()) history_.resize(at_ + 1);
    history_.push_back(url);
    at_ = history_.size() - 1;
  }
  // Called after the lock is released, because Report takes mutex_ itself.
  Report();
}

void HeadlessWebView::GoBack() {
  {
    std::lock_guard lock(mutex_);
    // Also covers an empty history, where at_ is still 0.
    if (at_ == 0) return;
    --at_;
  }
  Report();
}

void HeadlessWebView::GoForward() {
  {
    std::lock_guard lock(mutex_);
    if (at_ + 1 >= history_.size()) return;
    ++at_;
  }
  Report();
}

// Records the script without running it. It reports true only once a page has been opened, and
// calls done outside the lock so that done may call back into the view.
void HeadlessWebView::RunScript(const std::string& script, std::function<void(bool)> done) {
  bool ran = false;
  {
    std::lock_guard lock(mutex_);
    if (!history_.empty()) {
      scripts_.push_back(script);
      ran = true;
    }
  }
  if (done) done(ran);
}

std::vector<std::string> HeadlessWebView::Scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

// Needs a non-empty history, which its callers ensure. The state is copied under the lock and the
// control told after it.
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
