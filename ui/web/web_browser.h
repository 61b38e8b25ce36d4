// The browser control: a web view in the control's place (WebKit on a display, a scripted
// stand-in headless). Pages reach the program through window.external: each call arrives on
// the window's own thread, where the event handler's external object resolves the name and
// runs it; its result goes back to the page synchronously. Calls are answered only for pages
// of the allowed origins.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/variant.h"
#include "ui/core/control.h"

namespace ui {

constexpr long CSC_NAVIGATEFORWARD = 1;
constexpr long CSC_NAVIGATEBACK = 2;

// Local pages are shown as "quil-local://local/<absolute path>", so they have an origin of
// their own that no web page can take. Only files under the program's web pages folder
// (GetWebPagesFolder) are served, and only to local pages; pages of other origins can neither
// load nor navigate to them.
inline constexpr char kLocalScheme[] = "quil-local";
inline constexpr char kLocalOrigin[] = "quil-local://local";

// What window.external is to a page.
class IExternalDispatch {
 public:
  virtual plat::HRESULT GetIDsOfNames(const std::wstring& name, DISPID* id) = 0;
  virtual plat::HRESULT Invoke(DISPID id, const std::vector<Variant>& params, Variant* result) = 0;

 protected:
  ~IExternalDispatch() = default;
};

// Callbacks of the browser control, on the window's thread.
class CWebBrowserEventHandler {
 public:
  virtual ~CWebBrowserEventHandler() = default;
  virtual void BeforeNavigate2(const std::wstring&) {}
  virtual void NavigateComplete2(const std::wstring&) {}
  virtual void CommandStateChange(long, bool) {}
  // Null: the page has no window.external.
  virtual IExternalDispatch* GetExternal() { return nullptr; }
};

// What the display puts behind a browser control.
class IWebView {
 public:
  virtual ~IWebView() = default;
  // The program's own navigation: allowed wherever it goes.
  virtual void Navigate(const std::wstring& url) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  // Runs a script in the main frame's page; done (when given) learns on the window's thread
  // whether it ran (false: no page, or the script threw). Not called when the window is gone.
  virtual void RunScript(const std::string& script, std::function<void(bool ran)> done) = 0;
  virtual void SetPlace(const RECT& rect, bool visible) = 0;
  // Where pages may navigate the view and its frames besides the local pages:
  // "scheme://host[:port]" origins.
  virtual void SetAllowedOrigins(std::vector<std::string> origins) = 0;
  // Keyboard focus into the page.
  virtual void Focus() = 0;
};

// A control whose content is another component's window (the browser's).
class CActiveXUI : public CControlUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  // The window the content sits in.
  HWND GetHostWindow() const;
};

class CWebBrowserUI : public CActiveXUI {
 public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler);
  CWebBrowserEventHandler* GetEventHandler() const;
  // Origins ("scheme://host[:port]") whose pages get answers from window.external and to
  // which pages may navigate; local pages always get answers.
  void SetAllowedOrigins(std::vector<std::string> origins);
  bool IsOriginAllowed(const std::string& origin) const;

  void Navigate2(const std::wstring& url);
  std::wstring GetUrl() const;
  void GoBack();
  void GoForward();
  void Refresh();
  bool CanGoBack() const;
  bool CanGoForward() const;
  // Calls the page function of exactly this name with text arguments (each JSON-quoted).
  // Made before the page finished loading, the call waits and is delivered once it has;
  // done (when given) learns on the window's thread whether it ran. E_FAIL: no view.
  plat::HRESULT InvokeMethod(const std::wstring& name, const std::vector<std::wstring>& args,
                             std::function<void(bool ran)> done = {});
  // A script for the page, delivered as InvokeMethod's calls are.
  void RunPageScript(const std::string& script, std::function<void(bool ran)> done = {});
  // The page of the last navigation finished loading.
  bool IsLoaded() const;
  // Keyboard focus into the page.
  void FocusPage();

  // From the web view, on the window's thread: a page committed (loaded false) or finished.
  void OnNavigated(const std::wstring& url, bool can_back, bool can_forward, bool loaded);
  // A page's window.external call: the JSON text of the result ("null" when nothing).
  std::string OnExternalCall(const std::string& origin, const std::wstring& name,
                             const std::vector<Variant>& args);

  bool IsNativeHosted() const override { return true; }
  void SetPos(RECT rect, bool need_invalidate = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetVisible(bool visible = true) override;
  void DoInit() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // The view behind the control (made on init).
  IWebView* GetWebView() const;
  // Views whose controls name the same group ("webprocess" attribute) share one web process
  // while any of them lives; empty: a process of the view's own. Only for pages of one trust.
  std::wstring GetWebProcessGroup() const;

 private:
  struct PendingScript {
    std::string script;
    std::function<void(bool)> done;
  };
  // Calls waiting for the page; the oldest go (not run) beyond this many.
  static constexpr size_t kMaxPendingScripts = 256;

  void Place();
  void RunPending();
  std::unique_ptr<IWebView> view_;
  bool loaded_ = false;
  std::deque<PendingScript> pending_;
  CWebBrowserEventHandler* handler_ = nullptr;
  std::vector<std::string> origins_;
  std::wstring url_;
  std::wstring home_url_;
  std::wstring web_process_group_;
  bool can_back_ = false;
  bool can_forward_ = false;
};

// The JavaScript that calls a page function by exact name with JSON-quoted text arguments.
std::string PageCallScript(const std::wstring& name, const std::vector<std::wstring>& args);
// A JSON string literal of a text.
std::string JsonQuote(const std::wstring& text);
// Names compared as the bridge compares them: ignoring case and full width.
bool NamesEqualIgnoringCaseAndWidth(const std::wstring& a, const std::wstring& b);
// The arguments of a page's call from their JSON list: texts, integers, null as an empty
// argument, anything else (true and false too: a boolean is no number) as its JSON text;
// none when the text is no JSON list.
std::vector<Variant> ParseBridgeArgs(const std::string& json);
// "scheme://host[:port]" of a URL ("file://" for local files), empty when it has none; read as
// WebKit reads it ('\' ends a web URL's host, tabs and line breaks do not count).
std::string OriginOf(const std::string& url);

}  // namespace ui
