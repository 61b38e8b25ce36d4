#include "ui/backend/web_view_gtk.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "ui/backend/gtk_window_state.h"
#include "ui/base/skin.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"

namespace ui {
namespace {

// window.external for every frame: any method name becomes a synchronous call to the bridge.
constexpr char kBridgeScript[] = R"JS((function () {
  function call(name, args) {
    var request = new XMLHttpRequest();
    try {
      request.open('GET', 'quil-bridge://call/' + encodeURIComponent(name) + '?a=' +
                   encodeURIComponent(JSON.stringify(args)), false);
      request.send(null);
    } catch (e) {
      return undefined;
    }
    if (request.status !== 200 || request.responseText === '') return undefined;
    return JSON.parse(request.responseText);
  }
  var external = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string') return undefined;
      return function () { return call(name, Array.prototype.slice.call(arguments)); };
    }
  });
  try {
    Object.defineProperty(window, 'external', {value: external, configurable: true});
  } catch (e) {}
})();)JS";

// What the display thread keeps of a view; shared with the callbacks.
struct ViewState {
  HWND hwnd = nullptr;
  CWebBrowserUI* control = nullptr;
  GtkWidget* view = nullptr;  // display thread
  std::string process_group;  // views of one group share a web process
  bool placed = false;
  // Display thread: where pages may navigate, and the program's own navigation under way.
  std::vector<std::string> origins;
  bool program_navigation = false;
  // Scripts started and not yet reported, by number, with who waits for whether they ran.
  std::map<unsigned long, std::function<void(bool)>> scripts;
  unsigned long next_script = 0;
  // Display thread: the view waits for its window's first drawing, and the calls made meanwhile,
  // in order; closed: the view was let go before it was made.
  bool waiting = false;
  std::vector<std::function<void()>> calls;
  bool closed = false;
};

// Views by their WebKit widget, for the bridge scheme's requests (display thread).
std::map<WebKitWebView*, std::shared_ptr<ViewState>>& Views() {
  static auto* views = new std::map<WebKitWebView*, std::shared_ptr<ViewState>>;
  return *views;
}

// done(ran) on the window's thread.
void AnswerScript(const ViewState& state, const std::function<void(bool)>& done, bool ran) {
  if (!done) return;
  auto event = std::make_unique<DisplayEvent>();
  event->kind = DisplayEvent::Run;
  event->run = [done, ran] { done(ran); };
  plat::PostObject(state.hwnd, kMsgDisplayEvent, 0, std::move(event));
}

// The scripts of a page that went away did not run (or will never say).
void AbandonScripts(ViewState& state) {
  auto scripts = std::move(state.scripts);
  state.scripts.clear();
  for (auto& [number, done] : scripts) AnswerScript(state, done, false);
}

void Post(const std::shared_ptr<ViewState>& state, std::unique_ptr<DisplayEvent> event) {
  event->control = state->control;
  const std::function<void(const std::string&)> answer = event->answer;
  if (!plat::PostObject(state->hwnd, kMsgDisplayEvent, 0, std::move(event)) && answer) answer("");
}

void Finish(WebKitURISchemeRequest* request, const std::string& body, const std::string& origin,
            int status) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()),
                                                              static_cast<gssize>(body.size()), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string QueryValue(const char* uri) {
  const char* query = std::strstr(uri, "?a=");
  if (!query) return {};
  gchar* decoded = g_uri_unescape_string(query + 3, nullptr);
  std::string value = decoded ? decoded : "";
  g_free(decoded);
  return value;
}

// A script the program ran reports its end: "quil-bridge://ran/<number>?ok=<1|0>".
void OnScriptReport(ViewState& state, const char* uri) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(uri + std::strlen("quil-bridge://ran/"), &end, 10);
  const auto it = state.scripts.find(number);
  if (it == state.scripts.end()) return;
  const bool ran = end && std::strcmp(end, "?ok=1") == 0;
  AnswerScript(state, it->second, ran);
  state.scripts.erase(it);
}

void OnBridgeRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto it = Views().find(view);
  if (it != Views().end() && std::strncmp(uri, "quil-bridge://ran/", 18) == 0) {
    OnScriptReport(*it->second, uri);
    Finish(request, "", origin, 200);
    return;
  }
  const char* path = uri + std::strlen("quil-bridge://call/");
  if (it == Views().end() || std::strncmp(uri, "quil-bridge://call/", 19) != 0) {
    Finish(request, "", origin, 404);
    return;
  }
  const char* query = std::strchr(path, '?');
  gchar* name = g_uri_unescape_segment(path, query, nullptr);
  auto event = std::make_unique<DisplayEvent>();
  event->kind = DisplayEvent::WebCall;
  event->text = plat::Utf8ToWide(name ? name : "");
  g_free(name);
  event->origin = origin;
  event->args = ParseBridgeArgs(QueryValue(uri));
  g_object_ref(request);
  event->answer = [request, origin](const std::string& answer) {
    OnDisplayThread([request, origin, answer] {
      Finish(request, answer, origin, answer.empty() ? 403 : 200);
      g_object_unref(request);
    });
  };
  Post(it->second, std::move(event));
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no context menu of the browser's own
}

bool IsLocalUrl(const std::string& url) { return OriginOf(url) == kLocalOrigin; }

// The file a local-page URL names when it lies inside the web pages folder (links resolved,
// no way out), else empty.
std::string ConfinedLocalFile(const std::string& uri) {
  namespace fs = std::filesystem;
  const std::string file_uri = "file://" + uri.substr(std::strlen(kLocalOrigin));
  gchar* path = g_filename_from_uri(file_uri.c_str(), nullptr, nullptr);
  if (!path) return {};
  std::error_code error;
  const fs::path file = fs::canonical(path, error);
  g_free(path);
  if (error) return {};
  const fs::path folder = fs::canonical(plat::WideToUtf8(GetWebPagesFolder()), error);
  if (error) return {};
  const std::string inside = folder.string() + "/";
  if (file.string().compare(0, inside.size(), inside) != 0 || !fs::is_regular_file(file, error)) return {};
  return file.string();
}

void RefuseLocal(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Local pages for local pages only: the view shows a local page (the program navigated it
// there) and the file lies inside the web pages folder.
void OnLocalRequest(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* shown = webkit_web_view_get_uri(webkit_uri_scheme_request_get_web_view(request));
  if (!shown || !IsLocalUrl(shown)) {
    RefuseLocal(request, "local pages are for local pages");
    return;
  }
  const std::string path = ConfinedLocalFile(uri);
  GFile* file = path.empty() ? nullptr : g_file_new_for_path(path.c_str());
  GFileInputStream* stream = file ? g_file_read(file, nullptr, nullptr) : nullptr;
  if (!stream) {
    RefuseLocal(request, "no such local page");
  } else {
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, mime);
    g_free(mime);
    g_free(type);
    g_object_unref(stream);
  }
  if (file) g_object_unref(file);
}

// Navigations of pages and their frames go to the allowed origins and the local pages (from
// local pages only); the program's own navigation goes anywhere. No pop-up windows.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  const auto it = Views().find(view);
  if (it == Views().end()) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  ViewState& state = *it->second;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = target ? target : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (state.program_navigation && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
    state.program_navigation = false;
    return FALSE;
  }
  const gchar* shown = webkit_web_view_get_uri(view);
  const bool from_local = shown && IsLocalUrl(shown);
  const std::string origin = OriginOf(url);
  bool allowed = url == "about:blank" || url == "about:srcdoc";
  if (IsLocalUrl(url)) {
    allowed = from_local;
  } else if (!origin.empty() && origin != "file://") {
    allowed = allowed || std::find(state.origins.begin(), state.origins.end(), origin) != state.origins.end();
  }
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent load, gpointer) {
  if (load != WEBKIT_LOAD_COMMITTED && load != WEBKIT_LOAD_FINISHED) return;
  const auto it = Views().find(view);
  if (it == Views().end()) return;
  if (load == WEBKIT_LOAD_COMMITTED) AbandonScripts(*it->second);
  auto event = std::make_unique<DisplayEvent>();
  event->kind = DisplayEvent::WebNavigated;
  event->loaded = load == WEBKIT_LOAD_FINISHED;
  const gchar* uri = webkit_web_view_get_uri(view);
  event->text = plat::Utf8ToWide(uri ? uri : "");
  event->can_back = webkit_web_view_can_go_back(view);
  event->can_forward = webkit_web_view_can_go_forward(view);
  Post(it->second, std::move(event));
}

void OnViewDestroyed(GtkWidget* widget, gpointer) {
  const auto it = Views().find(WEBKIT_WEB_VIEW(widget));
  if (it == Views().end()) return;
  it->second->view = nullptr;
  AbandonScripts(*it->second);
  Views().erase(it);
}

// A live view of the process group, whose web process a new view of the group shares; null
// for no group, or when none of it lives.
WebKitWebView* GroupView(const std::string& group) {
  if (group.empty()) return nullptr;
  for (const auto& [view, state] : Views()) {
    if (state->process_group == group) return view;
  }
  return nullptr;
}

WebKitWebContext* Context() {
  static WebKitWebContext* context = [] {
    // A context of our own, kept for the life of the process: the default one is released at
    // exit from the main thread, which WebKit does not allow for a display thread's views.
    WebKitWebContext* made = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(made, kBridgeScheme, OnBridgeRequest, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(made, kLocalScheme, OnLocalRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(made);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
    // Pages that are not local can neither link to nor load local pages.
    webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
    return made;
  }();
  return context;
}

// Paths and file URLs become local-page URLs; other URLs stay.
std::string PageUrl(const std::wstring& url) {
  std::string text = plat::WideToUtf8(url);
  if (!text.empty() && text[0] == '/') {
    gchar* file_uri = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    text = file_uri ? file_uri : "";
    g_free(file_uri);
  }
  if (text.rfind("file://", 0) == 0) text = kLocalOrigin + text.substr(7);
  return text;
}

void MakeView(const std::shared_ptr<ViewState>& state) {
  state->waiting = false;
  GtkWin* win = state->closed ? nullptr : FindGtkWin(state->hwnd);
  if (win) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        kBridgeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // A view of a live group comes with the group's context; another gets the program's.
    WebKitWebView* related = GroupView(state->process_group);
    state->view = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", content, nullptr))
                          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context(),
                                                    "user-content-manager", content, nullptr));
    g_object_unref(content);
    Views()[WEBKIT_WEB_VIEW(state->view)] = state;
    g_signal_connect(state->view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(state->view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(state->view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    // The window's widgets go with the window, which may close before the control.
    g_signal_connect(state->view, "destroy", G_CALLBACK(OnViewDestroyed), nullptr);
    g_object_set_data(G_OBJECT(state->view), kNativeControlKey, static_cast<CControlUI*>(state->control));
    gtk_layout_put(GTK_LAYOUT(win->layout), state->view, 0, 0);
  }
  std::vector<std::function<void()>> calls;
  calls.swap(state->calls);
  for (auto& call : calls) call();
}

// Runs a call of the view on the display thread after the view is made.
void WhenMade(const std::shared_ptr<ViewState>& state, std::function<void()> call) {
  OnDisplayThread([state, call = std::move(call)]() mutable {
    if (state->waiting) {
      state->calls.push_back(std::move(call));
    } else {
      call();
    }
  });
}

class WebKitView : public IWebView {
 public:
  WebKitView(HWND hwnd, CWebBrowserUI* control) : state_(std::make_shared<ViewState>()) {
    state_->hwnd = hwnd;
    state_->control = control;
    state_->process_group = plat::WideToUtf8(control->GetWebProcessGroup());
    auto state = state_;
    OnDisplayThread([state] {
      GtkWin* win = FindGtkWin(state->hwnd);
      if (!win) return;
      // The web engine's start takes long: the window is on the screen before it.
      state->waiting = true;
      AfterFirstDraw(win, [state] { MakeView(state); });
    });
  }

  ~WebKitView() override {
    auto state = state_;
    OnDisplayThread([state] {
      // A view still waiting is never made.
      state->closed = true;
      if (state->view) gtk_widget_destroy(state->view);
    });
  }

  void Navigate(const std::wstring& url) override {
    const std::string page = PageUrl(url);
    auto state = state_;
    OnView([page, state](WebKitWebView* view) {
      state->program_navigation = true;
      webkit_web_view_load_uri(view, page.c_str());
    });
  }
  void GoBack() override { OnView([](WebKitWebView* view) { webkit_web_view_go_back(view); }); }
  void GoForward() override {
    OnView([](WebKitWebView* view) { webkit_web_view_go_forward(view); });
  }
  void Reload() override { OnView([](WebKitWebView* view) { webkit_web_view_reload(view); }); }

  // The script reports its end through the bridge scheme (no script value comes back to this
  // process); a page that goes away first answers false.
  void RunScript(const std::string& script, std::function<void(bool)> done) override {
    auto state = state_;
    WhenMade(state, [state, script, done] {
      if (!state->view) {
        AnswerScript(*state, done, false);
        return;
      }
      const unsigned long number = ++state->next_script;
      if (done) state->scripts[number] = done;
      const std::string wrapped = "(function(){var ok=1;try{" + script +
                                  ";}catch(e){ok=0;}try{var r=new XMLHttpRequest();r.open('GET','" +
                                  kBridgeScheme + "://ran/" + std::to_string(number) +
                                  "?ok='+ok,true);r.send(null);}catch(e){}})();";
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(state->view), wrapped.c_str(),
                                          static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }

  void SetAllowedOrigins(std::vector<std::string> origins) override {
    auto state = state_;
    WhenMade(state, [state, origins = std::move(origins)] { state->origins = origins; });
  }

  void Focus() override {
    OnView([](WebKitWebView* view) { gtk_widget_grab_focus(GTK_WIDGET(view)); });
  }

  void SetPlace(const RECT& rect, bool visible) override {
    OnView([rect, visible](WebKitWebView* view) {
      GtkWidget* widget = GTK_WIDGET(view);
      GtkWidget* layout = gtk_widget_get_parent(widget);
      gtk_layout_move(GTK_LAYOUT(layout), widget, rect.left, rect.top);
      gtk_widget_set_size_request(widget, std::max(1, static_cast<int>(rect.Width())),
                                  std::max(1, static_cast<int>(rect.Height())));
      visible && !rect.IsEmpty() ? gtk_widget_show(widget) : gtk_widget_hide(widget);
    });
  }

 private:
  template <typename Work>
  void OnView(Work work) {
    auto state = state_;
    WhenMade(state, [state, work] {
      if (state->view) work(WEBKIT_WEB_VIEW(state->view));
    });
  }

  std::shared_ptr<ViewState> state_;
};

}  // namespace

std::unique_ptr<IWebView> CreateWebKitView(HWND hwnd, CWebBrowserUI* control) {
  return std::make_unique<WebKitView>(hwnd, control);
}

}  // namespace ui
