// The browser control: a web view in the control's place (WebKit on a display, a scripted
// stand-in headless). Pages reach the program through window.external: each call arrives on
// the window's own thread, where the event handler's external object resolves the name and
// runs it; its result goes back to the page synchronously. Calls are answered only for pages
// of the allowed origins.
#pragma once

#include <memory>
#include <vector>

#include "ui/control.h"

namespace ui {

using DISPID = long;
constexpr plat::HRESULT DISP_E_UNKNOWNNAME = static_cast<plat::HRESULT>(0x80020006);
constexpr long CSC_NAVIGATEFORWARD = 1;
constexpr long CSC_NAVIGATEBACK = 2;

// Local pages (files of this computer) are shown as "quil-local://local/<absolute path>", so
// they have an origin of their own that no web page can take.
inline constexpr char kLocalScheme[] = "quil-local";
inline constexpr char kLocalOrigin[] = "quil-local://local";

// A value passed to or returned from script.
struct Variant {
  enum Type { Empty, Int, UInt16, String } vt = Empty;
  long lVal = 0;
  std::wstring bstrVal;
  static Variant FromInt(long value) { return Variant{Int, value, {}}; }
  static Variant FromUInt16(unsigned short value) { return Variant{UInt16, value, {}}; }
  static Variant FromString(std::wstring value) { return Variant{String, 0, std::move(value)}; }
};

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
  virtual void NavigateError(const std::wstring&, int) {}
  virtual void NavigateComplete2(const std::wstring&) {}
  virtual void ProgressChange(long, long) {}
  virtual void CommandStateChange(long, bool) {}
  // Null: the page has no window.external.
  virtual IExternalDispatch* GetExternal() { return nullptr; }
};

// What the display puts behind a browser control.
class IWebView {
 public:
  virtual ~IWebView() = default;
  virtual void Navigate(const std::wstring& url) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  // Starts a script in the main frame; false when there is no page to run it in.
  virtual bool RunScript(const std::string& script) = 0;
  virtual void SetPlace(const RECT& rect, bool visible) = 0;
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
  // Origins ("scheme://host[:port]") whose pages get answers from window.external; local
  // pages always do.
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
  plat::HRESULT InvokeMethod(const std::wstring& name, const std::vector<std::wstring>& args);

  // From the web view, on the window's thread.
  void OnNavigated(const std::wstring& url, bool can_back, bool can_forward);
  // A page's window.external call: the JSON text of the result ("null" when nothing).
  std::string OnExternalCall(const std::string& origin, const std::wstring& name,
                             const std::vector<Variant>& args);

  void SetPos(RECT rect, bool need_invalidate = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetVisible(bool visible = true) override;
  void DoInit() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // The view behind the control (made on init).
  IWebView* GetWebView() const;

 private:
  void Place();
  std::unique_ptr<IWebView> view_;
  CWebBrowserEventHandler* handler_ = nullptr;
  std::vector<std::string> origins_;
  std::wstring url_;
  std::wstring home_url_;
  bool can_back_ = false;
  bool can_forward_ = false;
};

// The JavaScript that calls a page function by exact name with JSON-quoted text arguments.
std::string PageCallScript(const std::wstring& name, const std::vector<std::wstring>& args);
// A JSON string literal of a text.
std::string JsonQuote(const std::wstring& text);
// Names compared as the bridge compares them: ignoring case and full width.
bool NamesEqualIgnoringCaseAndWidth(const std::wstring& a, const std::wstring& b);
// "scheme://host[:port]" of a URL ("file://" for local files), empty when it has none.
std::string OriginOf(const std::string& url);

}  // namespace ui
