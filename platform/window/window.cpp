/*
 * Emulates the window calls on a process-wide table of windows and classes, with one message queue
 * per thread behind them. A sent message runs the procedure directly on the owning thread or is
 * handed to that thread's queue, while a posted one waits there until DispatchMessage. Named
 * top-level windows are also published, and a window found in another process gets a local handle
 * whose messages go over its socket path. The table mutex is not recursive and guards the table
 * and the changeable window fields, so it is released before a window procedure or another locking
 * helper is called.
 */
#include "platform/window/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/thread/message_queue.h"
#include "platform/window/wnd_transport.h"

namespace plat {
namespace {

using detail::ThreadQueue;

// Held by shared_ptr, so code that looked a window up may go on using the object after it has left
// the table. The class name and parent of a local window do not change after creation and are read
// without the lock.
struct Window {
  HWND hwnd = nullptr;
  std::wstring class_name;
  std::wstring title;
  WNDPROC proc = nullptr;
  // The owner: its queue receives the window's messages and timers, and DestroyWindow refuses
  // other threads. Stays 0 for a window of another process.
  DWORD thread_id = 0;
  HWND parent = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  bool visible = false;
  // Set once and not cleared. It stops a second destruction from inside the handlers and keeps the
  // window from being chosen as a successor.
  std::atomic<bool> destroying{false};
  // Atomic like the flag above, because both are read without the table lock.
  std::atomic<bool> published{false};
  std::map<std::wstring, HANDLE> props;
  std::set<UINT> allowed_from_others;  // program messages other processes may send it
  std::string remote_path;  // set for a published window of another process
};

struct WindowTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<Window>> windows;  // in creation order
  std::map<std::string, HWND> remote;                          // socket path -> handle
  std::map<std::wstring, WNDCLASS> classes;
  // Handles count upwards in steps of 2 and are not reused, so a stale handle does not come to
  // mean a newer window.
  std::uintptr_t next = 0x10000;
  ATOM next_atom = 0xC000;
};

WindowTable& Table() {
  // Allocated and not deleted, so the table still exists for threads that end while static objects
  // are being destroyed.
  static auto* table = new WindowTable;
  return *table;
}

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// An empty wanted name matches anything. Text turns null into empty, so null and "" both act as a
// wildcard in a search.
bool Matches(const Window& window, const std::wstring& class_name, const std::wstring& title) {
  return (class_name.empty() || window.class_name == class_name) &&
         (title.empty() || window.title == title);
}

std::shared_ptr<Window> Find(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const auto it = table.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == table.windows.end() ? nullptr : it->second;
}

// For calls that work only on this process's own windows; a handle to another process's window
// fails just like an unknown one.
std::shared_ptr<Window> FindLocal(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window || !window->remote_path.empty()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window;
}

HWND RemoteHandle(const std::string& path, const std::wstring& class_name,
                  const std::wstring& title) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  // One socket path keeps one handle, so repeated searches return equal values. Class and title
  // are refreshed because the owner may have renamed the window in the meantime.
  if (const auto it = table.remote.find(path); it != table.remote.end()) {
    auto& window = table.windows[reinterpret_cast<std::uintptr_t>(it->second)];
    window->class_name = class_name;
    window->title = title;
    return it->second;
  }
  auto window = std::make_shared<Window>();
  window->hwnd = reinterpret_cast<HWND>(table.next);
  table.next += 2;
  window->class_name = class_name;
  window->title = title;
  window->remote_path = path;
  table.remote[path] = window->hwnd;
  table.windows[reinterpret_cast<std::uintptr_t>(window->hwnd)] = window;
  return window->hwnd;
}

// Copies the procedure under the lock and calls it after release, since procedures call back into
// this API. Looking it up by handle picks up the current procedure after a change through
// SetWindowLongPtr, and gives 0 once the window is gone.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it != table.windows.end()) proc = it->second->proc;
  }
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

bool IsTopLevel(const Window& window) { return !window.parent && window.remote_path.empty(); }

// Publishes window when it is a named top-level window; a window that lost its name to
// another live one stays local. False when the runtime folder was refused.
bool Publish(Window& window) {
  // A child or nameless window has nothing to publish, which counts as success.
  if (!IsTopLevel(window) || window.class_name.empty()) return true;
  std::wstring title;
  {
    std::lock_guard lock(Table().mutex);
    // Copied under the lock, because another thread may be renaming the window.
    title = window.title;
  }
  const auto publication = detail::PublishWindow(window.hwnd, window.class_name, title);
  window.published = publication == detail::Publication::kPublished;
  return publication != detail::Publication::kRefused;
}

// After a published window went away, a local window of the same name takes it over.
void PublishSuccessor(const std::wstring& class_name, const std::wstring& title) {
  std::shared_ptr<Window> successor;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // The map is in handle order, so the oldest matching window takes the name over.
    for (const auto& [value, window] : table.windows) {
      if (IsTopLevel(*window) && !window->destroying && window->class_name == class_name &&
          window->title == title) {
        successor = window;
        break;
      }
    }
  }
  // Called outside the block above: Publish takes the same mutex.
  if (successor) Publish(*successor);
}

std::wstring TitleOf(const Window& window) {
  std::lock_guard lock(Table().mutex);
  return window.title;
}

void Unpublish(Window& window) {
  // Makes a second call harmless, so callers need not check first.
  if (!window.published) return;
  window.published = false;
  detail::UnpublishWindow(window.hwnd);
}

void RemoveWindow(const std::shared_ptr<Window>& window) {
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    table.windows.erase(reinterpret_cast<std::uintptr_t>(window->hwnd));
  }
  // The owning thread may have no queue left; then there are no timers to take out.
  if (const auto queue = detail::FindQueue(window->thread_id)) {
    detail::RemoveTimersOf(*queue, window->hwnd);
  }
}

// Returns a copy of the list, so handlers may create or destroy windows while the caller walks it.
std::vector<std::shared_ptr<Window>> ChildrenOf(HWND parent) {
  std::vector<std::shared_ptr<Window>> children;
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  for (const auto& [value, window] : table.windows) {
    if (window->parent == parent && window->remote_path.empty()) children.push_back(window);
  }
  return children;
}

// Order matters. The window is withdrawn first so that no other process finds it half destroyed,
// then it sees WM_DESTROY, its children go, and WM_NCDESTROY comes last while the handle is still
// in the table. A successor is published only after removal, when the name is free.
void Destroy(const std::shared_ptr<Window>& window) {
  window->destroying = true;
  const bool was_published = window->published;
  Unpublish(*window);
  CallProc(window->hwnd, WM_DESTROY, 0, 0);
  for (const auto& child : ChildrenOf(window->hwnd)) {
    // The handler of an earlier sibling may already have destroyed this child.
    if (!child->destroying) Destroy(child);
  }
  CallProc(window->hwnd, WM_NCDESTROY, 0, 0);
  RemoveWindow(window);
  if (was_published) PublishSuccessor(window->class_name, TitleOf(*window));
}

// A thread that ends takes its windows with it; their procedures are not called any more.
void DropThreadWindows(DWORD thread_id) {
  std::vector<std::shared_ptr<Window>> dropped;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    for (auto it = table.windows.begin(); it != table.windows.end();) {
      if (it->second->remote_path.empty() && it->second->thread_id == thread_id) {
        // The pointer is moved out before the entry is erased, which keeps the window alive for
        // the unpublishing below.
        dropped.push_back(std::move(it->second));
        it = table.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Runs after the lock is released and after all windows of the thread have left the table, so
  // none of them can be picked as successor.
  for (const auto& window : dropped) {
    if (!window->published) continue;
    Unpublish(*window);
    PublishSuccessor(window->class_name, TitleOf(*window));
  }
}

// The bytes of a WM_COPYDATA sent to another thread, kept by the message itself: a sender
// that timed out may free its own copy while the receiver still reads.
struct CopiedData {
  std::vector<char> bytes;
  COPYDATASTRUCT data;
};

// Packs the call for the receiving thread. Only WM_COPYDATA is copied; other messages pass lParam
// on as it is, so a pointer in it must stay valid until the receiver is done.
std::function<LRESULT()> CrossThreadCall(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && lparam) {
    const auto* source = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    auto copy = std::make_shared<CopiedData>();
    copy->data.dwData = source->dwData;
    // An empty source leaves the copy with size 0 and a null pointer, as make_shared zeroes the
    // struct.
    if (source->lpData && source->cbData > 0) {
      const auto* bytes = static_cast<const char*>(source->lpData);
      copy->bytes.assign(bytes, bytes + source->cbData);
      copy->data.cbData = source->cbData;
      copy->data.lpData = copy->bytes.data();
    }
    // The closure shares ownership of the copy, so the bytes live as long as any holder of the
    // call. The sender's lParam is not captured.
    return [hwnd, message, wparam, copy] {
      return CallProc(hwnd, message, wparam, reinterpret_cast<LPARAM>(&copy->data));
    };
  }
  return [hwnd, message, wparam, lparam] { return CallProc(hwnd, message, wparam, lparam); };
}

// Sends to a window of this process or another one; false when it did not answer in time.
bool Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD milliseconds,
          LRESULT* result) {
  *result = 0;
  // Picks one of three routes: the socket path for another process, a direct call on the owning
  // thread, or the owner's queue with a wait.
  const auto window = Find(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!window->remote_path.empty()) {
    const bool answered = detail::SendToPublishedWindow(window->remote_path, message, wparam, lparam,
                                                        milliseconds, result);
    if (!answered) *result = 0;
    return answered;
  }
  // A thread cannot wait for its own queue to be served, so it calls the procedure itself; the
  // time limit plays no part then.
  if (window->thread_id == GetCurrentThreadId()) {
    *result = CallProc(hwnd, message, wparam, lparam);
    return true;
  }
  bool answered = false;
  bool running = false;
  if (const auto queue = detail::FindQueue(window->thread_id)) {
    answered = detail::SendAndWait(*queue, CrossThreadCall(hwnd, message, wparam, lparam),
                                   milliseconds, result, &running);
  }
  if (!answered) {
    *result = 0;
    // SendAndWait reports through running whether the receiver had started on the message. An
    // owner without a queue leaves it false and gives ERROR_TIMEOUT.
    SetLastError(running ? ERROR_BUSY : ERROR_TIMEOUT);
  }
  return answered;
}

void SetTitle(HWND hwnd, const std::wstring& title) {
  const auto window = FindLocal(hwnd);
  if (!window) return;
  std::wstring old_title;
  {
    std::lock_guard lock(Table().mutex);
    old_title = window->title;
    window->title = title;
  }
  // An equal title needs no new publication. For a window being destroyed, publishing again would
  // bring its name back.
  if (old_title == title || !IsTopLevel(*window) || window->destroying) return;
  const bool was_published = window->published;
  Unpublish(*window);
  Publish(*window);
  // The renamed window no longer matches the old title. If two windows share the title "X" and the
  // published first one becomes "Y", the second now takes over "X".
  if (was_published) PublishSuccessor(window->class_name, old_title);
}

struct HookInstaller {
  HookInstaller() { detail::SetThreadEndHook(DropThreadWindows); }
};

// A function-local static is initialised once, even when several threads create their first window
// together.
void InstallThreadEndHook() { static HookInstaller installer; }

}  // namespace

ATOM RegisterClass(const WNDCLASS* window_class) {
  if (!window_class || !window_class->lpszClassName || !*window_class->lpszClassName ||
      !window_class->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  // emplace leaves an existing entry untouched, so a second registration of a name fails and the
  // first procedure stays in force.
  const auto [it, added] = table.classes.emplace(window_class->lpszClassName, *window_class);
  if (!added) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return table.next_atom++;
}

BOOL UnregisterClass(const wchar_t* class_name, HINSTANCE) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  // Windows already created are not affected: each took its own copy of the procedure at creation.
  if (!class_name || table.classes.erase(class_name) == 0) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  return TRUE;
}

HWND CreateWindowEx(DWORD ex_style, const wchar_t* class_name, const wchar_t* title, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param) {
  // Installed before the window exists, so a thread that ends early still has its windows removed.
  InstallThreadEndHook();
  detail::CurrentQueue();
  auto window = std::make_shared<Window>();
  window->class_name = Text(class_name);
  window->title = Text(title);
  window->thread_id = GetCurrentThreadId();
  // A message-only window is treated as an ordinary top-level one: it can be published and is
  // found by FindWindow.
  window->parent = parent == HWND_MESSAGE ? nullptr : parent;
  window->style = style;
  window->ex_style = ex_style;
  window->visible = (style & WS_VISIBLE) != 0;
  window->id = reinterpret_cast<LONG_PTR>(menu);
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.classes.find(window->class_name);
    if (it == table.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    window->proc = it->second.lpfnWndProc;
    if (window->parent) {
      const auto found = table.windows.find(reinterpret_cast<std::uintptr_t>(window->parent));
      // The parent must be a live window of this process; a handle to another process's window is
      // refused.
      if (found == table.windows.end() || !found->second->remote_path.empty()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    window->hwnd = reinterpret_cast<HWND>(table.next);
    table.next += 2;
    // Entered before WM_NCCREATE, because the procedure is called through the table and may use
    // its handle at once.
    table.windows[reinterpret_cast<std::uintptr_t>(window->hwnd)] = window;
  }
  const HWND hwnd = window->hwnd;
  CREATESTRUCT create{param, instance, menu, parent, height, width, y, x,
                      static_cast<LONG>(style), title, class_name, ex_style};
  // A zero answer rejects the window before it is fully made: it gets WM_NCDESTROY but no
  // WM_DESTROY.
  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    window->destroying = true;
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    RemoveWindow(window);
    return nullptr;
  }
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    // The handler may have destroyed the window itself before returning -1; a second round would
    // send the destroy messages twice.
    if (!window->destroying) Destroy(window);
    return nullptr;
  }
  if (!Find(hwnd)) return nullptr;  // destroyed while it was being created
  // Comes after WM_CREATE, so other processes cannot find a window that is still setting itself
  // up.
  if (!Publish(*window)) {
    // Other programs could neither find nor reach it: a window that only seems to work.
    Destroy(window);
    // Set after Destroy, whose handlers could overwrite the error code.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  const auto window = FindLocal(hwnd);
  if (!window) return FALSE;
  if (window->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A repeated call from within WM_DESTROY or WM_NCDESTROY does nothing and still reports success.
  if (!window->destroying) Destroy(window);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  const auto window = Find(hwnd);
  if (!window) return FALSE;
  // The table entry alone proves life only for a local window. For another process's window the
  // owner has to be asked, since its entry stays in the table after it closes.
  if (window->remote_path.empty()) return TRUE;
  return detail::IsPublishedWindowAlive(window->remote_path) ? TRUE : FALSE;
}

HWND FindWindow(const wchar_t* class_name, const wchar_t* title) {
  return FindWindowEx(nullptr, nullptr, class_name, title);
}

HWND FindWindowEx(HWND parent, HWND child_after, const wchar_t* class_name, const wchar_t* title) {
  const auto wanted_class = Text(class_name);
  const auto wanted_title = Text(title);
  if (parent == HWND_MESSAGE) parent = nullptr;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.begin();
    if (child_after) {
      // Starts behind the given handle by value, so an enumeration can go on even when that window
      // has been destroyed since.
      it = table.windows.upper_bound(reinterpret_cast<std::uintptr_t>(child_after));
    }
    for (; it != table.windows.end(); ++it) {
      const auto& window = *it->second;
      if (window.remote_path.empty() && window.parent == parent &&
          Matches(window, wanted_class, wanted_title)) {
        return window.hwnd;
      }
    }
  }
  // Only a plain top-level search reaches other processes, and a match in this process wins over
  // one elsewhere.
  if (parent || child_after) return nullptr;
  std::wstring found_class;
  std::wstring found_title;
  const auto path =
      detail::FindPublishedWindow(wanted_class, wanted_title, &found_class, &found_title);
  return path.empty() ? nullptr : RemoteHandle(path, found_class, found_title);
}

HWND GetParent(HWND hwnd) {
  const auto window = Find(hwnd);
  return window ? window->parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  const auto window = FindLocal(hwnd);
  if (!window) return 0;
  if (process_id) *process_id = static_cast<DWORD>(::getpid());
  return window->thread_id;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      // Zero here would make CreateWindowEx give up the window.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      // The title is stored here, so a procedure that handles WM_SETTEXT without passing it on
      // keeps the old title.
      SetTitle(hwnd, Text(reinterpret_cast<const wchar_t*>(lparam)));
      return TRUE;
    case WM_GETTEXT:
      return GetWindowText(hwnd, reinterpret_cast<wchar_t*>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLength(hwnd);
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  const auto window = FindLocal(hwnd);
  if (!window) return 0;
  // Taken after FindLocal has returned, since that locks the same mutex; the other accessors below
  // follow this order too.
  std::lock_guard lock(Table().mutex);
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      return window->style;
    case GWL_EXSTYLE:
      return window->ex_style;
    case GWLP_USERDATA:
      return window->user_data;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  const auto window = FindLocal(hwnd);
  if (!window) return 0;
  std::lock_guard lock(Table().mutex);
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(window->proc);
      // A zero value is ignored, so the window is not left without a procedure; the current one is
      // still returned.
      if (value) window->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID:
      previous = std::exchange(window->id, value);
      break;
    case GWL_STYLE:
      previous = std::exchange(window->style, static_cast<DWORD>(value));
      break;
    case GWL_EXSTYLE:
      previous = std::exchange(window->ex_style, static_cast<DWORD>(value));
      break;
    case GWLP_USERDATA:
      previous = std::exchange(window->user_data, value);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
  }
  return previous;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // A failed send and a procedure that answers 0 look the same to the caller; SendMessageTimeout
  // tells them apart.
  Send(hwnd, message, wparam, lparam, INFINITE, &result);
  return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT,
                           UINT milliseconds, DWORD_PTR* result) {
  LRESULT answer = 0;
  const bool answered = Send(hwnd, message, wparam, lparam, milliseconds, &answer);
  // Written on failure too, then as 0.
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return answered ? 1 : 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Without a window the message goes to the calling thread's own queue.
  if (!hwnd) return PostThreadMessage(GetCurrentThreadId(), message, wparam, lparam);
  const auto window = Find(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The data behind lParam belongs to the sender only for the length of a call, so it could be
  // gone by the time a queued message is read. Refused for local and remote windows alike.
  if (message == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (!window->remote_path.empty()) {
    return detail::PostToPublishedWindow(window->remote_path, message, wparam, lparam) ? TRUE
                                                                                       : FALSE;
  }
  const auto queue = detail::FindQueue(window->thread_id);
  if (!queue || !detail::Post(*queue, MSG{hwnd, message, wparam, lparam, 0})) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that SetTimer registered on this thread is called: a posted WM_TIMER
    // could name any address.
    if (detail::IsTimerProc(*detail::CurrentQueue(), msg->hwnd, msg->wParam, msg->lParam)) {
      reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    }
    return 0;
  }
  // Thread messages have no window, and a queued message can outlast the one it was meant for;
  // both are dropped with 0.
  if (!msg->hwnd || !FindLocal(msg->hwnd)) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  elapse = std::max(elapse, USER_TIMER_MINIMUM);
  const auto proc_value = reinterpret_cast<LPARAM>(proc);
  if (!hwnd) {
    static std::atomic<UINT_PTR> next_thread_timer{0x7F00};
    const auto queue = detail::CurrentQueue();
    // An id is kept only when it names a running thread timer, which is then replaced. With no
    // such timer, asking for 5 yields a fresh id, 0x7F00 on the first use, so callers must keep
    // the returned value.
    if (id == 0 || !detail::RemoveTimer(*queue, nullptr, id)) id = next_thread_timer++;
    detail::AddTimer(*queue, nullptr, id, elapse, proc_value);
    return id;
  }
  const auto window = FindLocal(hwnd);
  // The timer lives in the queue of the window's owner, whichever thread sets it, and KillTimer
  // looks in the same place.
  const auto queue = window ? detail::FindQueue(window->thread_id) : nullptr;
  if (!queue) return 0;
  detail::AddTimer(*queue, hwnd, id, elapse, proc_value);
  // 0 would read as failure, so a timer with id 0 reports 1. It is still stored under 0, the id
  // KillTimer needs.
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> queue;
  if (!hwnd) {
    queue = detail::CurrentQueue();
  } else if (const auto window = FindLocal(hwnd)) {
    queue = detail::FindQueue(window->thread_id);
  }
  return queue && detail::RemoveTimer(*queue, hwnd, id) ? TRUE : FALSE;
}

BOOL SetProp(HWND hwnd, const wchar_t* name, HANDLE data) {
  const auto window = FindLocal(hwnd);
  if (!window || !name) return FALSE;
  std::lock_guard lock(Table().mutex);
  // Replaces an earlier value of that name. Only the handle is stored: neither replacing, removing
  // nor destroying the window frees what it refers to.
  window->props[name] = data;
  return TRUE;
}

HANDLE GetProp(HWND hwnd, const wchar_t* name) {
  const auto window = FindLocal(hwnd);
  if (!window || !name) return nullptr;
  std::lock_guard lock(Table().mutex);
  const auto it = window->props.find(name);
  return it == window->props.end() ? nullptr : it->second;
}

// Hands the stored value back so that the caller can release it; null means there was no such
// property.
HANDLE RemoveProp(HWND hwnd, const wchar_t* name) {
  const auto window = FindLocal(hwnd);
  if (!window || !name) return nullptr;
  std::lock_guard lock(Table().mutex);
  const auto it = window->props.find(name);
  if (it == window->props.end()) return nullptr;
  const HANDLE data = it->second;
  window->props.erase(it);
  return data;
}

BOOL SetWindowText(HWND hwnd, const wchar_t* text) {
  if (!FindLocal(hwnd)) return FALSE;
  // Goes through the window's procedure, on its owning thread, instead of setting the title
  // directly. Null text clears the title.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE
                                                                                      : FALSE;
}

int GetWindowText(HWND hwnd, wchar_t* buffer, int max_count) {
  // Find also accepts a window of another process; its text is the title recorded when it was last
  // found.
  const auto window = Find(hwnd);
  if (!window || !buffer || max_count <= 0) return 0;
  std::lock_guard lock(Table().mutex);
  // One place is kept for the terminator: "Window" with max_count 5 copies "Wind" and returns 4.
  const auto count = std::min(window->title.size(), static_cast<size_t>(max_count - 1));
  std::copy_n(window->title.data(), count, buffer);
  buffer[count] = L'\0';
  return static_cast<int>(count);
}

int GetWindowTextLength(HWND hwnd) {
  const auto window = Find(hwnd);
  if (!window) return 0;
  std::lock_guard lock(Table().mutex);
  // Excludes the terminator, so a buffer for the full title needs one more character.
  return static_cast<int>(window->title.size());
}

BOOL ShowWindow(HWND hwnd, int command) {
  const auto window = FindLocal(hwnd);
  if (!window) return FALSE;
  std::lock_guard lock(Table().mutex);
  // Returns the previous state, not success: showing a hidden window gives FALSE. Any command but
  // SW_HIDE counts as visible.
  return std::exchange(window->visible, command != SW_HIDE) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  const auto window = FindLocal(hwnd);
  if (!window) return FALSE;
  std::lock_guard lock(Table().mutex);
  return window->visible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd) { return IsWindow(hwnd); }

// Accepts the request without effect; what other processes may send is decided per window by the
// set that ChangeWindowMessageFilterEx edits.
BOOL ChangeWindowMessageFilter(UINT, DWORD) { return TRUE; }

BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action) {
  const auto window = FindLocal(hwnd);
  if (!window) return FALSE;
  std::lock_guard lock(Table().mutex);
  switch (action) {
    case MSGFLT_ALLOW:
      window->allowed_from_others.insert(message);
      return TRUE;
    case MSGFLT_DISALLOW:
      window->allowed_from_others.erase(message);
      return TRUE;
    case MSGFLT_RESET:
      // Back to the initial state, in which no program message is let through.
      window->allowed_from_others.clear();
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

namespace detail {

bool AcceptsFromOtherProcess(HWND hwnd, UINT message) {
  // System messages below WM_USER pass without a lookup, even for an unknown handle. WM_USER + 1
  // passes only after MSGFLT_ALLOW for that number on that window.
  if (message < WM_USER) return true;
  const auto window = Find(hwnd);
  if (!window || !window->remote_path.empty()) return false;
  std::lock_guard lock(Table().mutex);
  return window->allowed_from_others.count(message) != 0;
}

}  // namespace detail

// The COM calls keep no state here, so starts and ends need not be paired.
HRESULT CoInitialize(void*) { return S_OK; }

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}

}  // namespace plat
