/*
 * Answers questions about this program's windows from a hidden window on a thread of its own, and
 * holds the asking side that a test calls. Ask joins the fields into one string, sends it by
 * WM_COPYDATA and blocks. ProbeProc splits the string, lets Post or Read build a JSON object, puts
 * that in the reply file and returns 1, after which Ask parses and removes the file. Read takes
 * what the handle tells on the probe's thread and what the controls tell on the window's thread.
 * StartControlProbe must have run in the asked program, or Ask finds no probe window.
 */
#include "ui/testing/control_probe.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "ui/backend/display_gtk.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/layouts.h"
#include "ui/testing/layout_check.h"
#include "ui/web/web_browser.h"
#include "ui/windows/window_wnd.h"

namespace ui::testing {
namespace {

namespace fs = std::filesystem;

// Both sides use this tag in dwData; ProbeProc answers 0 to WM_COPYDATA that carries another
// value.
constexpr plat::ULONG_PTR kProbeCode = 0x5052;  // "PR"
// Fields are joined without escaping, so a title or path that held this character would shift the
// fields after it.
constexpr char kSeparator = '\x1f';
// The kind of question travels as an optional seventh field. Without it, Read reports the state of
// one control.
constexpr char kTreeQuestion[] = "tree";
constexpr char kLayoutQuestion[] = "layout";
constexpr char kDrawnQuestion[] = "drawn";
constexpr char kPostQuestion[] = "post:";  // "post:<message>:<wParam>:<lParam>"
// How long the probe waits for a window to draw, or for its thread to answer (both within the
// asker's wait for the answer).
constexpr plat::DWORD kDrawnWaitMs = 5000;
constexpr plat::DWORD kAnswerWaitMs = 30000;
// Shorter than kAnswerWaitMs on purpose: when a window's thread stalls for the full 25 s, the
// probe still has about 5 s to write what the handle told before the asker gives up at 30 s.
constexpr auto kWindowAnswerWait = std::chrono::milliseconds(25000);
// Controls one tree answer lists at most.
constexpr std::size_t kTreeMax = 20000;

// Non-null while the probe runs. It is a plain handle without a lock, so starting and stopping
// must not overlap.
plat::HANDLE g_thread = nullptr;
std::atomic<plat::DWORD> g_thread_id{0};

// Empty fields between separators are kept, which the fixed field positions depend on: "a",
// separator, separator, "b" gives "a", "" and "b". An empty field at the very end is dropped, but
// questions end with the reply path or the kind.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, kSeparator)) parts.push_back(part);
  return parts;
}

// An empty text becomes null so that the search leaves that criterion out. The pointer belongs to
// text and is valid only as long as text is.
const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

Poco::JSON::Object Place(const RECT& pos) {
  Poco::JSON::Object place;
  place.set("left", static_cast<int>(pos.left));
  place.set("top", static_cast<int>(pos.top));
  place.set("right", static_cast<int>(pos.right));
  place.set("bottom", static_cast<int>(pos.bottom));
  return place;
}

// The control and its descendants in tree order.
void AddSubtree(CControlUI* control, int depth, Poco::JSON::Array* nodes) {
  // Tested on entry, so the list stops at kTreeMax nodes in total, not per level. Calls still
  // pending in the parents' loops then return at once, and the answer is the first part of the
  // tree order.
  if (nodes->size() >= kTreeMax) return;
  Poco::JSON::Object node = Place(control->GetPos());
  node.set("depth", depth);
  node.set("name", plat::WideToUtf8(control->GetName()));
  node.set("visible", control->IsVisible());
  node.set("text", plat::WideToUtf8(control->GetText()));
  node.set("bk_image", plat::WideToUtf8(control->GetBkImage()));
  // Added before the children are visited, so a parent precedes its descendants. With depth this
  // is enough to rebuild the nesting: depths 0, 1, 2, 1 are a root with two children, the first of
  // which has a child.
  nodes->add(node);
  // The result is cast without a check, so the name asked for must match the type. Controls that
  // give null here are leaves.
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  for (int i = 0; container && i < container->GetCount(); ++i) AddSubtree(container->GetItemAt(i), depth + 1, nodes);
}

// The faults of the window's layout; a child window also lies inside its parent. natives: the
// native widgets the display shows in it (null when nothing is drawn).
Poco::JSON::Array LayoutFaultsOf(HWND hwnd, CPaintManagerUI* manager, const std::vector<NativeWidgetPlace>* natives) {
  Poco::JSON::Array faults;
  RECT client;
  if (!ui::GetClientRect(hwnd, &client)) return faults;
  // Only the size of the client area is passed on, not its position.
  for (const std::string& fault : LayoutFaults(manager, SIZE{client.Width(), client.Height()}, natives)) {
    faults.add(fault);
  }
  RECT placed;
  if (!ui::GetWindowRect(hwnd, &placed)) return faults;
  // Shared edges count as inside: with an outer right edge of 800, an inner one of 800 passes and
  // 801 does not.
  const auto outside = [](const RECT& inner, const RECT& outer) {
    return inner.left < outer.left || inner.top < outer.top || inner.right > outer.right || inner.bottom > outer.bottom;
  };
  const auto text = [](const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
  };
  const HWND owner = plat::GetParent(hwnd);
  RECT area;
  // The style is tested as well as the parent, so a window that has a parent handle but no
  // WS_CHILD is measured against the work area instead.
  if (owner && (plat::GetWindowLongPtr(hwnd, plat::GWL_STYLE) & plat::WS_CHILD)) {
    if (ui::GetClientRect(owner, &area) && outside(placed, area)) {
      faults.add("the window " + text(placed) + " lies outside its parent " + text(area));
    }
  } else if (area = ui::GetWorkArea(); outside(placed, area)) {
    faults.add("the window " + text(placed) + " lies outside the work area " + text(area));
  }
  return faults;
}

// Runs read on the window's own thread, where the window cannot be destroyed under it: its
// answer, or null when the window went away or its thread did not answer in time.
std::optional<Poco::JSON::Object> ReadOnWindowThread(HWND hwnd,
                                                     std::function<Poco::JSON::Object(CPaintManagerUI&)> read) {
  // Shared between the waiting thread and the posted closure, because after a timeout the closure
  // may still run and store its answer here.
  struct Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    std::optional<Poco::JSON::Object> answer;
  };
  auto reply = std::make_shared<Reply>();
  auto event = std::make_unique<DisplayEvent>();
  event->kind = DisplayEvent::Run;
  event->run = [hwnd, reply, read = std::move(read)] {
    // Looked up when the event runs, not when it is posted, so it reflects the window's state at
    // that moment.
    auto* window = reinterpret_cast<CWindowWnd*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
    CPaintManagerUI* manager = window ? window->GetPaintManager() : nullptr;
    std::optional<Poco::JSON::Object> answer;
    if (manager) answer = read(*manager);
    // Locked only after read has finished, so the mutex is not held during the slow part. answered
    // is set even when there was no manager, which wakes the waiter at once instead of letting it
    // sit out its time.
    std::lock_guard lock(reply->mutex);
    reply->answer = std::move(answer);
    reply->answered = true;
    reply->done.notify_all();
  };
  // The event is handed over to the message; when posting fails there is nobody to answer, so no
  // wait is started.
  if (!plat::PostObject(hwnd, kMsgDisplayEvent, 0, std::move(event))) return std::nullopt;
  std::unique_lock lock(reply->mutex);
  // This blocks the calling thread, so it must not be the window's own thread, which has to handle
  // the event. The condition covers both an answer that came before the wait began and a wake-up
  // without one.
  if (!reply->done.wait_for(lock, kWindowAnswerWait, [&] { return reply->answered; })) return std::nullopt;
  return std::move(reply->answer);
}

// A window of this process by class and title.
HWND OwnWindow(const std::wstring& window_class, const std::wstring& window_title) {
  const HWND hwnd = plat::FindWindow(OrNull(window_class), OrNull(window_title));
  plat::DWORD process = 0;
  // A match that belongs to another process counts as not found.
  return hwnd && plat::GetWindowThreadProcessId(hwnd, &process) && process == plat::GetCurrentProcessId() ? hwnd
                                                                                                          : nullptr;
}

// Posts the message the question names to the window.
Poco::JSON::Object Post(const std::vector<std::string>& question) {
  // Needs all seven fields; ProbeProc calls this only after it has checked the count and the
  // prefix of the last one.
  Poco::JSON::Object answer;
  unsigned message = 0;
  unsigned long long wparam = 0;
  long long lparam = 0;
  const HWND hwnd = OwnWindow(plat::Utf8ToWide(question[2]), plat::Utf8ToWide(question[3]));
  // True only when the window was found, all three numbers were read and the message was queued.
  // "post:1024:5:-1" gives message 1024, wParam 5 and lParam -1; with a number missing, sscanf
  // returns less than 3 and nothing is posted.
  answer.set("found", hwnd && std::sscanf(question[6].c_str(), "post:%u:%llu:%lld", &message, &wparam, &lparam) == 3 &&
                          plat::PostMessage(hwnd, message, static_cast<plat::WPARAM>(wparam),
                                            static_cast<plat::LPARAM>(lparam)));
  return answer;
}

// The state of the window and its control.
Poco::JSON::Object Read(const std::vector<std::string>& question) {
  Poco::JSON::Object not_found;
  not_found.set("found", false);
  const std::wstring parent_class = plat::Utf8ToWide(question[0]);
  const std::wstring parent_title = plat::Utf8ToWide(question[1]);
  const std::wstring window_class = plat::Utf8ToWide(question[2]);
  const std::wstring window_title = plat::Utf8ToWide(question[3]);
  HWND hwnd = nullptr;
  // The parent class alone decides the kind of search: a parent title without a class is ignored.
  // When the parent is not found, hwnd stays null and the answer is "not found".
  if (parent_class.empty()) {
    hwnd = plat::FindWindow(OrNull(window_class), OrNull(window_title));
  } else if (const HWND parent = plat::FindWindow(OrNull(parent_class), OrNull(parent_title))) {
    hwnd = plat::FindWindowEx(parent, nullptr, OrNull(window_class), OrNull(window_title));
  }
  plat::DWORD process = 0;
  // Everything below reads window data and pointers that mean something only inside this process,
  // so a window of another program is turned away here.
  if (!hwnd || !plat::GetWindowThreadProcessId(hwnd, &process) || process != plat::GetCurrentProcessId()) {
    return not_found;
  }
  const std::string kind = question.size() > 6 ? question[6] : std::string();
  // The waits for the display run here: drawing needs the window's thread and takes the tree's lock.
  if (kind == kDrawnQuestion) {
    // For this question "found" carries the result of the wait, and no other field is sent.
    not_found.set("found", WaitForWindowDrawn(hwnd, kDrawnWaitMs));
    return not_found;
  }
  // What the window's handle tells is read here, so a window whose thread is busy still shows.
  Poco::JSON::Object window;
  // This object is both the start of the full answer and the fallback when the window's thread
  // gives none. It says "found" false until the control has been located, while the window fields
  // are already filled.
  window.set("found", false);
  window.set("window_visible", plat::IsWindowVisible(hwnd) != plat::FALSE);
  // Climbs while the window is a child, since the title is asked of the top-level window. It stops
  // at the first window without WS_CHILD, so an owner of a popup is not followed.
  HWND top = hwnd;
  while ((ui::GetWindowStyle(top) & plat::WS_CHILD) && plat::GetParent(top)) top = plat::GetParent(top);
  window.set("desktop_title", plat::WideToUtf8(ui::GetDesktopTitle(top)));
  if (RECT client; ui::GetClientRect(hwnd, &client)) {
    window.set("window_width", static_cast<int>(client.Width()));
    window.set("window_height", static_cast<int>(client.Height()));
  }
  const bool drawn = Display().IsDrawn();
  // Collected before anything is posted to the window's thread, and only for the layout question,
  // which is the one that uses it.
  const std::vector<NativeWidgetPlace> natives = kind == kLayoutQuestion ? ShownNativeWidgets(hwnd)
                                                                         : std::vector<NativeWidgetPlace>();
  const auto answer = ReadOnWindowThread(hwnd, [&, hwnd](CPaintManagerUI& manager) {
    Poco::JSON::Object read(window);
    // Answered before the tree's lock is taken below and without looking up a control, as the
    // asker leaves the control field empty.
    if (kind == kLayoutQuestion) {
      read.set("found", true);
      read.set("faults", LayoutFaultsOf(hwnd, &manager, drawn ? &natives : nullptr));
      return read;
    }
    // Held until the answer is complete, so the focus, the control and its subtree are read under
    // one lock.
    std::lock_guard lock(manager.TreeMutex());
    // Read before the control is looked up, so the focus is reported even when the named control
    // does not exist.
    if (CControlUI* focus = manager.GetFocus()) read.set("window_focus", plat::WideToUtf8(focus->GetName()));
    CControlUI* control = manager.FindControl(plat::Utf8ToWide(question[4]));
    if (!control) return read;
    bool visible = true;
    // One hidden ancestor is enough: a button that is itself visible on a hidden page gives false
    // here, while its "visible" in a tree answer is its own flag and stays true.
    for (CControlUI* at = control; at; at = at->GetParent()) visible = visible && at->IsVisible();
    read.set("found", true);
    read.set("visible", visible);
    read.set("enabled", control->IsEnabled());
    read.set("focused", manager.GetFocus() == control);
    read.set("text", plat::WideToUtf8(control->GetText()));
    const Poco::JSON::Object place = Place(control->GetPos());
    // Puts left, top, right and bottom directly into the answer, where ProbeControl looks for
    // them, not into a nested object.
    for (const auto& [key, value] : place) read.set(key, value);
    if (kind == kTreeQuestion) {
      Poco::JSON::Array nodes;
      AddSubtree(control, 0, &nodes);
      read.set("tree", nodes);
    }
    // Other controls send neither field, and the asker then falls back to an empty url and loaded
    // false.
    if (auto* browser = static_cast<CWebBrowserUI*>(control->GetInterface(L"WebBrowser"))) {
      read.set("url", plat::WideToUtf8(browser->GetUrl()));
      read.set("loaded", browser->IsLoaded());
    }
    return read;
  });
  // Without an answer from the window's thread, the asker still learns the window's visibility,
  // title and size, with "found" false.
  return answer ? *answer : window;
}

// Returns 1 only once the reply file is in place; the asker treats anything else as no answer.
plat::LRESULT ProbeProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message != plat::WM_COPYDATA || !lparam) return plat::DefWindowProc(hwnd, message, wparam, lparam);
  const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
  if (data->dwData != kProbeCode || !data->lpData) return 0;
  // Copied by length because the sender does not count a terminating null. The copy also makes the
  // question independent of the message's buffer.
  const auto question = Split(std::string(static_cast<const char*>(data->lpData), data->cbData));
  // The order is parent class, parent title, window class, window title, control, reply path and,
  // optionally, the kind.
  if (question.size() != 6 && question.size() != 7) return 0;
  std::ostringstream text;
  const bool post = question.size() == 7 && question[6].rfind(kPostQuestion, 0) == 0;
  (post ? Post(question) : Read(question)).stringify(text);
  const fs::path reply(question[5]);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the rename. Writing under another name first keeps a half-written answer from appearing
  // under the name the asker reads.
  std::ofstream(reply.string() + ".tmp") << text.str();
  std::error_code error;
  fs::rename(reply.string() + ".tmp", reply, error);
  return error ? 0 : 1;
}

plat::DWORD ProbeThread(void*) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &ProbeProc;
  window_class.lpszClassName = kProbeClass;
  plat::RegisterClass(&window_class);
  // Created on this thread because a window's messages are delivered to the thread that made it,
  // here the loop below. For the same reason it is destroyed here, after the loop.
  const plat::HWND hwnd = plat::CreateWindowEx(0, kProbeClass, kProbeTitle, 0, 0, 0, 0, 0, nullptr, nullptr,
                                               nullptr, nullptr);
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  if (hwnd) plat::DestroyWindow(hwnd);
  return 0;
}

}  // namespace

// A second call while the probe runs does nothing. When the thread could not be created, g_thread
// stays null and a later call tries again.
void StartControlProbe() {
  if (g_thread) return;
  plat::DWORD id = 0;
  g_thread = plat::CreateThread(&ProbeThread, nullptr, &id);
  g_thread_id = id;
}

// The quit message goes to the thread, not to its window, and ends the message loop. A question in
// progress is finished first, so the wait can last as long as a window's thread takes to answer.
// The handle is closed only after the thread has ended, and clearing it allows a new start.
void StopControlProbe() {
  if (!g_thread) return;
  plat::PostThreadMessage(g_thread_id, plat::WM_QUIT, 0, 0);
  plat::WaitForSingleObject(g_thread, plat::INFINITE);
  plat::CloseHandle(g_thread);
  g_thread = nullptr;
}

namespace {

// Asks the probe; the answer, or null when none came.
Poco::JSON::Object::Ptr Ask(const std::vector<std::wstring>& where, const std::string& reply_folder,
                            const char* extra = nullptr) {
  const plat::HWND probe = plat::FindWindow(kProbeClass, kProbeTitle);
  if (!probe) return nullptr;
  // Gives each question of this process its own file name, also when several threads ask: the
  // first is probe-1.json, the next probe-2.json. Two processes would count alike, hence a
  // separate folder for each.
  static std::atomic<int> serial{0};
  const std::string reply = reply_folder + "/probe-" + std::to_string(++serial) + ".json";
  std::string question;
  // Each part is followed by a separator, so five parts and the reply path make the six fields
  // ProbeProc expects, and extra makes seven.
  for (const std::wstring& part : where) question += plat::WideToUtf8(part) + kSeparator;
  question += reply;
  if (extra) question += kSeparator + std::string(extra);
  plat::COPYDATASTRUCT data;
  data.dwData = kProbeCode;
  data.cbData = static_cast<plat::DWORD>(question.size());
  data.lpData = question.data();
  plat::DWORD_PTR result = 0;
  // The call blocks until the probe has handled the message or the time is up, so the local
  // question and data can be passed by address.
  if (!plat::SendMessageTimeout(probe, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data),
                                plat::SMTO_NORMAL, kAnswerWaitMs, &result) ||
      result != 1) {
    return nullptr;
  }
  Poco::JSON::Object::Ptr answer;
  {
    // The inner block closes the file before it is removed, as Windows refuses to delete a file
    // that is open this way. A file that is missing or is not a JSON object ends as null.
    std::ifstream in(reply);
    try {
      answer = Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
      answer = nullptr;
    }
  }
  std::error_code error;
  // The overload with an error code does not throw, so a file that cannot be removed does not cost
  // the answer.
  fs::remove(reply, error);
  return answer;
}

}  // namespace

ControlState ProbeControl(const std::wstring& parent_class, const std::wstring& parent_title,
                          const std::wstring& window_class, const std::wstring& window_title,
                          const std::wstring& control, const std::string& reply_folder) {
  ControlState state;
  const auto answer = Ask({parent_class, parent_title, window_class, window_title, control}, reply_folder);
  // No answer leaves the defaults, which look the same as a window that was not found.
  if (!answer) return state;
  try {
    state.found = answer->optValue("found", false);
    state.window_visible = answer->optValue("window_visible", false);
    state.desktop_title = plat::Utf8ToWide(answer->optValue<std::string>("desktop_title", ""));
    state.window_width = answer->optValue("window_width", 0);
    state.window_height = answer->optValue("window_height", 0);
    state.visible = answer->optValue("visible", false);
    state.enabled = answer->optValue("enabled", false);
    state.focused = answer->optValue("focused", false);
    state.window_focus = plat::Utf8ToWide(answer->optValue<std::string>("window_focus", ""));
    state.text = plat::Utf8ToWide(answer->optValue<std::string>("text", ""));
    state.url = plat::Utf8ToWide(answer->optValue<std::string>("url", ""));
    state.loaded = answer->optValue("loaded", false);
    state.left = answer->optValue("left", 0);
    state.top = answer->optValue("top", 0);
    state.right = answer->optValue("right", 0);
    state.bottom = answer->optValue("bottom", 0);
  } catch (const Poco::Exception&) {
    // Fields read before the exception keep their values, so a caller has to look at found first.
    state.found = false;
  }
  return state;
}

std::vector<ControlNode> ProbeTree(const std::wstring& parent_class, const std::wstring& parent_title,
                                   const std::wstring& window_class, const std::wstring& window_title,
                                   const std::wstring& control, const std::string& reply_folder) {
  std::vector<ControlNode> nodes;
  const auto answer = Ask({parent_class, parent_title, window_class, window_title, control}, reply_folder, kTreeQuestion);
  // Read adds "tree" only after it has located the control, so a missing key covers an unknown
  // window, an unknown control and a thread that did not answer.
  if (!answer || !answer->has("tree")) return nodes;
  try {
    const auto tree = answer->getArray("tree");
    for (std::size_t i = 0; i < tree->size(); ++i) {
      const auto item = tree->getObject(static_cast<unsigned>(i));
      ControlNode node;
      node.depth = item->optValue("depth", 0);
      node.name = plat::Utf8ToWide(item->optValue<std::string>("name", ""));
      node.visible = item->optValue("visible", false);
      node.text = plat::Utf8ToWide(item->optValue<std::string>("text", ""));
      node.bk_image = plat::Utf8ToWide(item->optValue<std::string>("bk_image", ""));
      node.left = item->optValue("left", 0);
      node.top = item->optValue("top", 0);
      node.right = item->optValue("right", 0);
      node.bottom = item->optValue("bottom", 0);
      nodes.push_back(std::move(node));
    }
  } catch (const Poco::Exception&) {
    // A list read halfway is dropped, so the caller gets the whole answer or nothing.
    nodes.clear();
  }
  return nodes;
}

}  // namespace ui::testing

namespace ui::testing {

bool ProbeDrawn(const std::wstring& parent_class, const std::wstring& parent_title, const std::wstring& window_class,
                const std::wstring& window_title, const std::string& reply_folder) {
  const auto answer = Ask({parent_class, parent_title, window_class, window_title, L""}, reply_folder, kDrawnQuestion);
  try {
    return answer && answer->optValue("found", false);
  } catch (const Poco::Exception&) {
    return false;
  }
}

bool ProbePost(const std::wstring& window_class, const std::wstring& window_title, unsigned message,
               std::uintptr_t wparam, const std::string& reply_folder, std::intptr_t lparam) {
  // Builds the form that Post scans. The parent fields below stay empty because Post looks only at
  // the window's class, its title and this text.
  const std::string post =
      kPostQuestion + std::to_string(message) + ":" + std::to_string(wparam) + ":" + std::to_string(lparam);
  const auto answer = Ask({L"", L"", window_class, window_title, L""}, reply_folder, post.c_str());
  try {
    return answer && answer->optValue("found", false);
  } catch (const Poco::Exception&) {
    return false;
  }
}

std::vector<std::string> ProbeLayout(const std::wstring& parent_class, const std::wstring& parent_title,
                                     const std::wstring& window_class, const std::wstring& window_title,
                                     const std::string& reply_folder, bool* found) {
  std::vector<std::string> faults;
  *found = false;
  const auto answer = Ask({parent_class, parent_title, window_class, window_title, L""}, reply_folder, kLayoutQuestion);
  // Leaves *found false, which separates "no answer" from a layout without faults: both give an
  // empty list. It turns true only after the whole list has been copied.
  if (!answer || !answer->optValue("found", false) || !answer->has("faults")) return faults;
  try {
    const auto list = answer->getArray("faults");
    for (std::size_t i = 0; i < list->size(); ++i) faults.push_back(list->getElement<std::string>(static_cast<unsigned>(i)));
    *found = true;
  } catch (const Poco::Exception&) {
    faults.clear();
  }
  return faults;
}

}  // namespace ui::testing
