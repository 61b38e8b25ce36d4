/*
 * Applies a display event on the window's own thread. Placement, icon and zoom events go to the
 * window's frame; events for a control look it up again in the manager's tree, so one that has
 * left the tree gets nothing. Input and edit focus run inside AsInput, which keeps a thread-local
 * record of the input that InputBeingHandled returns to code called meanwhile.
 */
#include "ui/windows/display_events.h"

#include "ui/core/edit.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/web/web_browser.h"

namespace ui {
namespace {

thread_local HandledInput t_input;

// Handles what the person's input asks while InputBeingHandled tells which input it is.
template <typename Handle>
void AsInput(HWND hwnd, unsigned keyboard_moves, Handle handle) {
  // Saved and put back, so that after a nested event the outer input is in force again, not none.
  const HandledInput outer = t_input;  // a modal loop inside may handle more input
  t_input = HandledInput{hwnd, keyboard_moves};
  handle();
  t_input = outer;
}

// The control when it is still in the manager's tree (it may have left since the display
// saw it), else null.
CControlUI* FindInTree(CPaintManagerUI* manager, CControlUI* control) {
  CControlUI* root = manager ? manager->GetRoot() : nullptr;
  if (!root) return nullptr;
  // The callback only compares addresses and never dereferences the event's pointer, which may
  // belong to a control deleted since.
  return root->FindControl(
      [](CControlUI* c, void* data) -> CControlUI* { return c == data ? c : nullptr; }, control,
      UIFIND_ALL);
}

}  // namespace

HandledInput InputBeingHandled() { return t_input; }

void HandleDisplayEvent(HWND hwnd, CPaintManagerUI* manager, std::unique_ptr<DisplayEvent> event) {
  if (!event) return;
  // These kinds concern the window itself or carry their own function, so no tree search is made
  // for them.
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
      // The message is sent, not posted, so the record stays in force until the window has
      // finished handling it.
      AsInput(hwnd, event->keyboard_moves,
              [&] { plat::SendMessage(hwnd, event->message, event->wparam, event->lparam); });
      break;
    case DisplayEvent::EditFocus:
      if (edit) AsInput(hwnd, event->keyboard_moves, [&] { manager->SetFocus(edit); });
      break;
    case DisplayEvent::WebNavigated:
      if (browser) browser->OnNavigated(event->text, event->can_back, event->can_forward, event->loaded);
      break;
    case DisplayEvent::Run:
      if (event->run) event->run();
      break;
    case DisplayEvent::WebCall: {
      // The answer callback runs even when the browser is gone, then with an empty string.
      const std::string answer =
          browser ? browser->OnExternalCall(event->origin, event->text, event->args) : std::string();
      if (event->answer) event->answer(answer);
      break;
    }
  }
}

}  // namespace ui
