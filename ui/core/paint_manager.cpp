/*
 * Ties a window to its tree of controls: it owns the root, lays the tree out, draws it, turns
 * window messages into control events and carries notifications to the notifiers. A message enters
 * through MessageHandler and passes the filters; mouse, key and timer input then runs in InEvent,
 * which holds the tree lock while controls react. Notifications they raise wait in a queue until
 * that lock is released. Changes only mark the layout stale, and Paint or a search by point brings
 * it up to date. Init has to come before SetTimer, which refuses to work without a window.
 */
#include "ui/core/paint_manager.h"

#include <algorithm>

#include "platform/window/posted_object.h"
#include "ui/base/skin.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"

namespace ui {
namespace {

plat::HINSTANCE g_instance = nullptr;

// Search callback: data points to the wanted name, which must match exactly, case included.
CControlUI* FindByName(CControlUI* control, void* data) {
  return control->GetName() == *static_cast<const std::wstring*>(data) ? control : nullptr;
}

// Takes the first control offered; the choice is left to the flags and the point given to the
// search.
CControlUI* FindByPoint(CControlUI* control, void*) { return control; }

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

// The order matters: the display lets go of the manager first, the timers are stopped while hwnd_
// is still known, and the tree goes last. Focus, hover and capture are cleared before the delete
// so that none of them points into a tree being destroyed.
CPaintManagerUI::~CPaintManagerUI() {
  if (hwnd_) Display().DetachManager(hwnd_, this);
  RemoveAllTimers();
  std::lock_guard lock(mutex_);
  focus_ = hover_ = captured_ = nullptr;
  delete root_;
  root_ = nullptr;
}

void CPaintManagerUI::SetInstance(plat::HINSTANCE instance) { g_instance = instance; }
plat::HINSTANCE CPaintManagerUI::GetInstance() { return g_instance; }
void CPaintManagerUI::SetResourcePath(const std::wstring& path) { SetSkinFolder(path); }
std::wstring CPaintManagerUI::GetResourcePath() { return GetSkinFolder(); }
void CPaintManagerUI::SetResourceDll(plat::HINSTANCE) {}

void CPaintManagerUI::MessageLoop() {
  // The loop ends as soon as GetMessage returns 0 or less, so both the quit message and an error
  // stop it.
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
}

void CPaintManagerUI::Init(HWND hwnd) {
  {
    std::lock_guard lock(mutex_);
    hwnd_ = hwnd;
  }
  // Called after hwnd_ is stored, so anything the display asks of the manager from here on finds
  // the window.
  Display().AttachManager(hwnd, this);
}

HWND CPaintManagerUI::GetPaintWindow() const {
  std::lock_guard lock(mutex_);
  return hwnd_;
}

// Takes ownership of root and deletes the tree that was there before. A null root is refused and
// leaves the old tree in place.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  {
    std::lock_guard lock(mutex_);
    delete root_;
    root_ = root;
    root->SetManager(this, nullptr, true);
    need_update_ = true;
  }
  // Runs with the new root in place and this method's lock released, so initialising code can
  // already reach the tree through the manager.
  root->Init();
  // "windowinit" reaches the notifiers from the window's queue, after creation returned.
  SendNotify(root, kNotifyWindowInit, 0, 0, true);
  Invalidate();
  return true;
}

CControlUI* CPaintManagerUI::GetRoot() const {
  std::lock_guard lock(mutex_);
  return root_;
}

// A notifier is listed once however often it is added, so it does not hear the same notification
// twice. The pointer is not owned and has to be removed before the notifier goes away.
bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  std::lock_guard lock(mutex_);
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) != notifiers_.end()) return false;
  notifiers_.push_back(notifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  std::lock_guard lock(mutex_);
  const auto it = std::find(notifiers_.begin(), notifiers_.end(), notifier);
  if (it == notifiers_.end()) return false;
  notifiers_.erase(it);
  return true;
}

// Filters see messages in the order they were added. Duplicates are not checked for here, and
// RemoveMessageFilter takes out one entry per call.
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  std::lock_guard lock(mutex_);
  filters_.push_back(filter);
  return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  std::lock_guard lock(mutex_);
  const auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return false;
  filters_.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::wstring& type, WPARAM wparam,
                                 LPARAM lparam, bool async) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wparam;
  msg.lParam = lparam;
  SendNotify(msg, async);
}

// A notification goes one of three ways. Async ones are queued and a message is posted to the
// window; those raised by the thread that is handling an event wait in deferred_ for InEvent; the
// others are delivered at once on the calling thread.
void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
  msg.dwTimestamp = plat::GetTickCount();
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    hwnd = hwnd_;
    // Queued even without a window. It then stays in the queue until a later kMsgAsyncNotify
    // empties it.
    if (async) async_notify_.push_back(msg);
  }
  if (async) {
    if (hwnd) plat::PostMessage(hwnd, kMsgAsyncNotify, 0, 0);
    return;
  }
  if (event_thread_ == plat::GetCurrentThreadId()) {
    std::lock_guard lock(mutex_);
    // Delivering here would run notifiers while this thread still holds the tree lock, and a
    // notifier waiting for another thread that needs the tree would then never return.
    deferred_.push_back(msg);
    return;
  }
  Deliver(msg);
}

// Runs handle with the tree lock held, then delivers what it raised with the lock released. The
// mutex has to be recursive, because controls and the manager's own methods lock it again inside
// handle.
template <typename Handle>
void CPaintManagerUI::InEvent(Handle handle) {
  std::vector<TNotifyUI> raised;
  {
    std::lock_guard lock(mutex_);
    // Only the outermost call sets and clears the thread. A nested one just counts, so its
    // notifications wait for the outermost call to finish.
    if (event_depth_++ == 0) event_thread_ = plat::GetCurrentThreadId();
    handle();
    if (--event_depth_ == 0) {
      event_thread_ = 0;
      // Taken out under the lock, so each deferred notification is delivered once and in the order
      // raised. event_thread_ is already 0 by then, so a notification sent by a notifier is
      // delivered directly.
      raised.swap(deferred_);
    }
  }
  for (TNotifyUI& msg : raised) Deliver(msg);
}

void CPaintManagerUI::Deliver(TNotifyUI& msg) {
  // A copy of the list, so that notifiers run unlocked and may add or remove notifiers without
  // disturbing this loop.
  std::vector<INotifyUI*> notifiers;
  {
    std::lock_guard lock(mutex_);
    notifiers = notifiers_;
  }
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  std::lock_guard lock(mutex_);
  if (!root_) return nullptr;
  // The cast only fits the name to the callback's void*; FindByName does not change it.
  return root_->FindControl(FindByName, const_cast<std::wstring*>(&name), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  std::lock_guard lock(mutex_);
  if (!root_) return nullptr;
  // Positions may be stale after a change or a resize, so the layout is brought up to date before
  // the point is tested against them.
  const_cast<CPaintManagerUI*>(this)->UpdateLayout();
  return root_->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent,
                                                  const std::wstring& name) const {
  std::lock_guard lock(mutex_);
  // A null parent means the whole tree.
  if (!parent) parent = root_;
  if (!parent) return nullptr;
  return parent->FindControl(FindByName, const_cast<std::wstring*>(&name), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* parent, POINT pt) const {
  std::lock_guard lock(mutex_);
  if (!parent) parent = root_;
  if (!parent) return nullptr;
  const_cast<CPaintManagerUI*>(this)->UpdateLayout();
  return parent->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Generates getters that return a copy taken under the lock. For the control pointers only the
// pointer is copied, so the control itself may be gone once the lock is released.
#define QUIL_MANAGER_PROPERTY(Type, Getter, field) \
  Type CPaintManagerUI::Getter() const {           \
    std::lock_guard lock(mutex_);                  \
    return field;                                  \
  }
QUIL_MANAGER_PROPERTY(SIZE, GetInitSize, init_size_)
QUIL_MANAGER_PROPERTY(SIZE, GetRoundCorner, round_corner_)
QUIL_MANAGER_PROPERTY(RECT, GetCaptionRect, caption_)
QUIL_MANAGER_PROPERTY(RECT, GetSizeBox, size_box_)
QUIL_MANAGER_PROPERTY(SIZE, GetMinInfo, min_info_)
QUIL_MANAGER_PROPERTY(SIZE, GetMaxInfo, max_info_)
QUIL_MANAGER_PROPERTY(Colour, GetDefaultFontColor, default_font_colour_)
QUIL_MANAGER_PROPERTY(CControlUI*, GetFocus, focus_)
QUIL_MANAGER_PROPERTY(CControlUI*, GetHover, hover_)
QUIL_MANAGER_PROPERTY(Cursor, GetCursor, cursor_)
#undef QUIL_MANAGER_PROPERTY

void CPaintManagerUI::SetCursor(Cursor cursor) {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Setting the same cursor again does not reach the display.
    if (cursor_ == cursor) return;
    cursor_ = cursor;
    hwnd = hwnd_;
  }
  if (hwnd) Display().SetCursor(hwnd, cursor);
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    init_size_ = SIZE{cx, cy};
    hwnd = hwnd_;
  }
  // The window is resized only while no tree is attached; later calls just store the size.
  // Position and stacking order are left alone.
  if (hwnd && !root_) {
    SetWindowPos(hwnd, nullptr, 0, 0, cx, cy, plat::SWP_NOZORDER | plat::SWP_NOMOVE);
  }
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
  std::lock_guard lock(mutex_);
  round_corner_ = SIZE{cx, cy};
}

void CPaintManagerUI::SetCaptionRect(RECT rect) {
  std::lock_guard lock(mutex_);
  caption_ = rect;
}

void CPaintManagerUI::SetSizeBox(RECT rect) {
  std::lock_guard lock(mutex_);
  size_box_ = rect;
}

// A value of 0 or less sets no bound for that side. The numbers take effect when the window next
// gets WM_GETMINMAXINFO.
void CPaintManagerUI::SetMinInfo(int cx, int cy) {
  std::lock_guard lock(mutex_);
  min_info_ = SIZE{cx, cy};
}

void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
  std::lock_guard lock(mutex_);
  max_info_ = SIZE{cx, cy};
}

void CPaintManagerUI::SetDefaultFontColor(Colour colour) {
  std::lock_guard lock(mutex_);
  default_font_colour_ = colour;
}

void CPaintManagerUI::AddFont(int id, const TFontInfo& font) {
  std::lock_guard lock(mutex_);
  fonts_[id] = font;
}

TFontInfo CPaintManagerUI::GetFontInfo(int id) const {
  std::lock_guard lock(mutex_);
  auto it = fonts_.find(id);
  // An unknown id falls back to font -1, the window's default, and to a default-made TFontInfo if
  // that is missing as well.
  if (it == fonts_.end()) it = fonts_.find(-1);
  return it == fonts_.end() ? TFontInfo{} : it->second;
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& control_class,
                                              const std::wstring& list) {
  std::lock_guard lock(mutex_);
  default_attributes_[control_class] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& control_class) const {
  std::lock_guard lock(mutex_);
  const auto it = default_attributes_.find(control_class);
  return it == default_attributes_.end() ? std::wstring() : it->second;
}

// Timer ids are local to a control, while the window needs ids of its own, so each pair of control
// and id gets a window id from a counter. Two controls may both use id 1 and end up with, say, 7
// and 8; WM_TIMER maps them back.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse) {
  UINT_PTR window_id = 0;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!hwnd_ || !control) return false;
    hwnd = hwnd_;
    for (const TimerInfo& timer : timers_) {
      // A pair that already has a timer keeps its window id, so calling again changes the interval
      // and adds no second timer.
      if (timer.control == control && timer.local_id == id) window_id = timer.window_id;
    }
    if (!window_id) {
      window_id = next_timer_id_++;
      timers_.push_back(TimerInfo{control, id, window_id});
    }
  }
  return plat::SetTimer(hwnd, window_id, elapse, nullptr) != 0;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  UINT_PTR window_id = 0;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerInfo& timer) {
      return timer.control == control && timer.local_id == id;
    });
    if (it == timers_.end()) return false;
    window_id = it->window_id;
    hwnd = hwnd_;
    // Once the entry is gone, a WM_TIMER already waiting in the queue finds no match and reaches
    // no control.
    timers_.erase(it);
  }
  plat::KillTimer(hwnd, window_id);
  return true;
}

// Stops all timers of one control. The window ids are collected while the entries are erased, and
// the platform is called after the lock is released.
void CPaintManagerUI::KillTimer(CControlUI* control) {
  std::vector<UINT_PTR> ids;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    hwnd = hwnd_;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->control == control) {
        ids.push_back(it->window_id);
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const UINT_PTR id : ids) plat::KillTimer(hwnd, id);
}

void CPaintManagerUI::RemoveAllTimers() {
  std::vector<TimerInfo> timers;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the list in one step, so no WM_TIMER handled afterwards finds an entry,
    // even before the platform's timers are stopped.
    timers.swap(timers_);
    hwnd = hwnd_;
  }
  for (const TimerInfo& timer : timers) plat::KillTimer(hwnd, timer.window_id);
}

// Gives the window's id for a control's own timer id, or 0 if there is none.
UINT_PTR CPaintManagerUI::FindTimer(CControlUI* control, UINT id) const {
  std::lock_guard lock(mutex_);
  for (const TimerInfo& timer : timers_) {
    if (timer.control == control && timer.local_id == id) return timer.window_id;
  }
  return 0;
}

// Moves the focus, where null takes it away. focus_ changes before the events go out, so a control
// told of its loss already sees the new one in GetFocus. The old control hears first, then the new
// one, each as an event and then as a notification; the display learns last.
void CPaintManagerUI::SetFocus(CControlUI* control) {
  CControlUI* old = nullptr;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Ends repeated calls, such as an edit asking for the focus on a press for which DispatchMouse
    // has already set it.
    if (control == focus_) return;
    old = focus_;
    focus_ = control;
    hwnd = hwnd_;
  }
  if (old) {
    SendEvent(old, UIEVENT_KILLFOCUS, POINT{});
    SendNotify(old, kNotifyKillFocus);
  }
  if (control) {
    SendEvent(control, UIEVENT_SETFOCUS, POINT{});
    SendNotify(control, kNotifySetFocus);
  }
  if (hwnd) Display().FocusChanged(hwnd, control);
}

// Moves the focus to the next or previous button or edit that is visible and enabled, in the order
// of the tree. Returns false when there is no such control.
bool CPaintManagerUI::MoveFocus(bool forward) {
  std::vector<CControlUI*> stops;
  CControlUI* current = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!root_) return false;
    root_->FindControl(
        [](CControlUI* control, void* data) -> CControlUI* {
          if (control->GetInterface(L"Button") || control->GetInterface(L"Edit")) {
            static_cast<std::vector<CControlUI*>*>(data)->push_back(control);
          }
          // Null keeps the search going, so that it collects all stops and does not end at the
          // first.
          return nullptr;
        },
        &stops, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    current = focus_;
    // Keyboard movement turns the ring on; a press on an enabled control turns it off in
    // DispatchMouse.
    focus_ring_ = true;
  }
  if (stops.empty()) return false;
  const auto at = std::find(stops.begin(), stops.end(), current);
  size_t next = 0;
  // The focus is nowhere or on a control that is no stop: start at the first going forward, at the
  // last going back.
  if (at == stops.end()) {
    next = forward ? 0 : stops.size() - 1;
  } else {
    const size_t index = static_cast<size_t>(at - stops.begin());
    // Wraps at both ends. With 3 stops, forward from index 2 gives 3 % 3 = 0, and back from index
    // 0 gives (0 + 2) % 3 = 2. Adding the size keeps the unsigned value from going below zero.
    next = forward ? (index + 1) % stops.size() : (index + stops.size() - 1) % stops.size();
  }
  SetFocus(stops[next]);
  // With a single stop SetFocus changes nothing, and the ring still has to appear.
  Invalidate();
  return true;
}

bool CPaintManagerUI::IsFocusRingShown() const {
  std::lock_guard lock(mutex_);
  return focus_ring_ && focus_ != nullptr;
}

// Groups hold plain pointers in the order added, each once. ReapObjects takes a control out when
// it leaves the tree.
void CPaintManagerUI::AddOptionGroup(const std::wstring& group, CControlUI* option) {
  std::lock_guard lock(mutex_);
  auto& options = option_groups_[group];
  if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
}

void CPaintManagerUI::RemoveOptionGroup(const std::wstring& group, CControlUI* option) {
  std::lock_guard lock(mutex_);
  auto& options = option_groups_[group];
  options.erase(std::remove(options.begin(), options.end(), option), options.end());
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const std::wstring& group) const {
  std::lock_guard lock(mutex_);
  const auto it = option_groups_.find(group);
  return it == option_groups_.end() ? std::vector<CControlUI*>() : it->second;
}

// Drops what the manager remembers about a control and everything below it: focus, hover, capture,
// timers and group entries. It climbs the parent links to tell who is below, so it has to run
// while those links are still whole. No focus events are sent.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
  std::vector<UINT_PTR> ids;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    // A container leaving takes its children with it.
    auto inside = [control](CControlUI* other) {
      for (CControlUI* c = other; c; c = c->GetParent()) {
        if (c == control) return true;
      }
      return false;
    };
    if (focus_ && inside(focus_)) focus_ = nullptr;
    if (hover_ && inside(hover_)) hover_ = nullptr;
    if (captured_ && inside(captured_)) captured_ = nullptr;
    hwnd = hwnd_;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (inside(it->control)) {
        ids.push_back(it->window_id);
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [name, options] : option_groups_) {
      options.erase(std::remove_if(options.begin(), options.end(), inside), options.end());
    }
  }
  // The entries are already gone, so the platform's timers can be stopped without the lock.
  for (const UINT_PTR id : ids) plat::KillTimer(hwnd, id);
}

void CPaintManagerUI::Invalidate() {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    hwnd = hwnd_;
  }
  if (hwnd) Display().Invalidate(hwnd);
}

// Only marks the layout as stale and asks for a redraw, so several changes in a row cost one
// layout pass.
void CPaintManagerUI::NeedUpdate() {
  {
    std::lock_guard lock(mutex_);
    need_update_ = true;
  }
  Invalidate();
}

void CPaintManagerUI::UpdateLayout() {
  std::lock_guard lock(mutex_);
  if (!root_) return;
  RECT client;
  if (!hwnd_ || !GetClientRect(hwnd_, &client)) return;
  // Nothing to do while no change is marked and the client area has the size of the last layout.
  if (!need_update_ && laid_out_for_ == SIZE{client.Width(), client.Height()}) return;
  // Cleared before SetPos, so a change that a control reports during the layout sets it again and
  // is handled by the next pass.
  need_update_ = false;
  laid_out_for_ = SIZE{client.Width(), client.Height()};
  root_->SetPos(client, false);
}

// Collects the controls that a native widget stands in for, hidden ones included. The pointers are
// not owned and hold only as long as the tree keeps those controls.
std::vector<CControlUI*> CPaintManagerUI::NativeControls() const {
  std::vector<CControlUI*> found;
  std::lock_guard lock(mutex_);
  if (!root_) return found;
  root_->FindControl(
      [](CControlUI* control, void* data) -> CControlUI* {
        if (control->IsNativeHosted()) static_cast<std::vector<CControlUI*>*>(data)->push_back(control);
        return nullptr;
      },
      &found, UIFIND_ALL);
  return found;
}

// Holds the lock from layout to the last stroke, so other threads cannot change the tree halfway
// through a frame and the paint methods may read fields directly.
void CPaintManagerUI::Paint(cairo_t* cr, const RECT& paint) {
  std::lock_guard lock(mutex_);
  if (!root_) return;
  UpdateLayout();
  root_->DoPaint(cr, paint);
  // The focus ring: a dotted line just inside the focused control.
  if (focus_ring_ && focus_ && focus_->IsVisible()) {
    const RECT pos = focus_->GetPos();
    const double dash[] = {1.0, 1.0};
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_rectangle(cr, pos.left + 1.5, pos.top + 1.5, std::max(0L, static_cast<long>(pos.Width()) - 3),
                    std::max(0L, static_cast<long>(pos.Height()) - 3));
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

// Builds the event and hands it to the control on the calling thread. A null control is ignored,
// so callers pass on search results without a check.
void CPaintManagerUI::SendEvent(CControlUI* control, int type, POINT pt, WPARAM wparam,
                                wchar_t key) {
  if (!control) return;
  TEventUI event;
  event.Type = type;
  event.pSender = control;
  event.dwTimestamp = plat::GetTickCount();
  event.ptMouse = pt;
  event.wParam = wparam;
  event.chKey = key;
  control->Event(event);
}

void CPaintManagerUI::SetHover(CControlUI* control, POINT pt) {
  CControlUI* old = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (control == hover_) return;
    old = hover_;
    // Changed before the events go out: the old control gets its leave event when GetHover already
    // names the new one, and leave always comes before enter.
    hover_ = control;
  }
  SendEvent(old, UIEVENT_MOUSELEAVE, pt);
  SendEvent(control, UIEVENT_MOUSEENTER, pt);
  const std::wstring tip = control ? control->GetToolTip() : std::wstring();
  const std::wstring old_tip = old ? old->GetToolTip() : std::wstring();
  // Moving between controls with the same tip leaves the display alone. Going from one with a tip
  // to one without passes an empty text.
  if (tip != old_tip) Display().ShowToolTip(hwnd_, tip);
}

// Turns a mouse message into control events. It runs inside InEvent, so the control found stays
// under the same lock until it has handled the event.
void CPaintManagerUI::DispatchMouse(UINT message, WPARAM wparam, LPARAM lparam) {
  const POINT pt{plat::GET_X_LPARAM(lparam), plat::GET_Y_LPARAM(lparam)};
  switch (message) {
    case plat::WM_MOUSEMOVE: {
      CControlUI* under = FindControl(pt);
      SetHover(under, pt);
      CControlUI* target = nullptr;
      {
        std::lock_guard lock(mutex_);
        // During a press the moves go to the control that was pressed, wherever the pointer is, so
        // a drag can leave its box. Hover still follows the control under the pointer.
        target = captured_ ? captured_ : under;
      }
      SendEvent(target, UIEVENT_MOUSEMOVE, pt, wparam);  // wparam: the buttons held
      break;
    }
    case plat::WM_MOUSELEAVE:
      SetHover(nullptr, pt);
      break;
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK: {
      CControlUI* under = FindControl(pt);
      SetHover(under, pt);
      {
        std::lock_guard lock(mutex_);
        // Set for disabled controls as well, so the release goes back to the control that took the
        // press.
        captured_ = under;
      }
      if (under && under->IsEnabled()) {
        {
          std::lock_guard lock(mutex_);
          focus_ring_ = false;
        }
        // The focus moves before the press is sent, so the control handles the press as the
        // focused one. A press on a disabled control or on none leaves the focus where it is.
        SetFocus(under);
      }
      SendEvent(under, message == plat::WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt);
      break;
    }
    case plat::WM_LBUTTONUP: {
      CControlUI* target = nullptr;
      {
        std::lock_guard lock(mutex_);
        target = captured_;
        captured_ = nullptr;
      }
      // Without a capture, for instance after the pressed control left the tree, the release goes
      // to whatever is under the pointer.
      if (!target) target = FindControl(pt);
      SendEvent(target, UIEVENT_BUTTONUP, pt);
      break;
    }
    case plat::WM_RBUTTONDOWN:
      SendEvent(FindControl(pt), UIEVENT_RBUTTONDOWN, pt);
      break;
    case plat::WM_MOUSEWHEEL: {
      // The upper half of wparam is signed: 0xFF88 becomes -120 and scrolls down. Without the cast
      // it would be 65416 and scroll up.
      const int delta = static_cast<short>(plat::HIWORD(wparam));
      SendEvent(FindControl(pt), UIEVENT_SCROLLWHEEL, pt,
                delta > 0 ? kScrollLineUp : kScrollLineDown);
      break;
    }
    default:
      break;
  }
}

// Returns true with result filled when the message is dealt with, and false to leave it to the
// window.
bool CPaintManagerUI::MessageHandler(UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT& result) {
  std::vector<IMessageFilterUI*> filters;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the filters run without the lock and may add or remove filters while the loop
    // goes on.
    filters = filters_;
  }
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    const LRESULT answer = filter->MessageHandler(message, wparam, lparam, handled);
    // The first filter to handle a message ends its way: later filters and the controls do not see
    // it.
    if (handled) {
      result = answer;
      return true;
    }
  }
  switch (message) {
    case kMsgAsyncNotify: {
      std::deque<TNotifyUI> pending;
      {
        std::lock_guard lock(mutex_);
        // Takes the whole queue at once. Of three messages posted for three notifications, the
        // first may deliver all three and the others then find nothing. What a notifier queues
        // meanwhile waits for the next message.
        pending.swap(async_notify_);
      }
      for (TNotifyUI& msg : pending) Deliver(msg);
      result = 0;
      return true;
    }
    case plat::WM_SIZE:
      // The message itself stays unhandled, so the window can react to the new size as well.
      NeedUpdate();
      return false;
    case plat::WM_GETMINMAXINFO: {
      // The window's "mininfo" and "maxinfo" bound what the desktop may make of it.
      auto* info = reinterpret_cast<plat::MINMAXINFO*>(lparam);
      std::lock_guard lock(mutex_);
      if (min_info_.cx > 0) info->ptMinTrackSize.x = min_info_.cx;
      if (min_info_.cy > 0) info->ptMinTrackSize.y = min_info_.cy;
      if (max_info_.cx > 0) info->ptMaxTrackSize.x = max_info_.cx;
      if (max_info_.cy > 0) info->ptMaxTrackSize.y = max_info_.cy;
      return false;
    }
    case plat::WM_TIMER: {
      bool found = false;
      InEvent([&] {
        for (const TimerInfo& timer : timers_) {
          if (timer.window_id == wparam) {
            found = true;
            SendEvent(timer.control, UIEVENT_TIMER, POINT{}, timer.local_id);
            // The loop has to stop here: the control may have set or killed timers in its handler,
            // which changes the list being walked.
            break;
          }
        }
      });
      // An id that is not in the list belongs to no control and is left to the window.
      if (!found) return false;
      result = 0;
      return true;
    }
    case plat::WM_MOUSEMOVE:
    case plat::WM_MOUSELEAVE:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_LBUTTONDBLCLK:
    case plat::WM_RBUTTONDOWN:
    case plat::WM_MOUSEWHEEL:
      InEvent([&] { DispatchMouse(message, wparam, lparam); });
      result = 0;
      return true;
    case plat::WM_KEYDOWN:
      if (wparam == plat::VK_TAB) {
        // Tab is used up even when there is nothing to focus; with Shift it goes backwards. It
        // runs outside InEvent, so the focus notifications are delivered directly.
        MoveFocus((lparam & kKeyShift) == 0);
        result = 0;
        return true;
      }
      [[fallthrough]];
    case plat::WM_CHAR: {
      bool focused = false;
      InEvent([&] {
        CControlUI* focus = GetFocus();
        focused = focus != nullptr;
        // For WM_CHAR the key is the character typed, for WM_KEYDOWN the key code; both also
        // travel in wparam.
        SendEvent(focus, message == plat::WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_CHAR, POINT{},
                  wparam, static_cast<wchar_t>(wparam));
      });
      // With no control focused, the key is left to the window.
      if (!focused) return false;
      result = 0;
      return true;
    }
    case kMsgDisplayEvent: {
      // Typing is input like the mouse's; moves and bridge calls run unlocked, as they send
      // messages of their own (and a bridge call may wait on other programs).
      auto event = plat::TakePostedObject<DisplayEvent>(lparam);
      // These kinds end in a control's own handling, so the notifications they raise, such as
      // "textchanged", are to wait until the tree lock is released.
      const bool input = event && (event->kind == DisplayEvent::EditText ||
                                   event->kind == DisplayEvent::EditReturn ||
                                   event->kind == DisplayEvent::EditFocus);
      if (input) {
        InEvent([&] { HandleDisplayEvent(GetPaintWindow(), this, std::move(event)); });
      } else {
        HandleDisplayEvent(GetPaintWindow(), this, std::move(event));
      }
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace ui
