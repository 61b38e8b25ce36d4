/*
 * Shows a web page as a control and carries calls between the page and the program. DoInit makes
 * the view once there is a window; until then settings are only stored. Calls into the page pass
 * through RunPageScript, which holds them until OnNavigated reports a loaded page. Calls from the
 * page enter at OnExternalCall, which checks their origin before asking the handler's dispatcher.
 * The address, load state and waiting scripts are guarded by Lock(), which is released before the
 * view or the handler is called, so either may call back into the control.
 */
#include "ui/web/web_browser.h"

#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cwctype>

#include "platform/base/code_page.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"

namespace ui {
namespace {

// Full-width forms U+FF01 to U+FF5E lie in the same order as ASCII 0x21 to 0x7E, so a shift maps
// them: U+FF21 becomes 0x41, 'A'. The lower-casing comes last so that it covers shifted letters
// too, giving 'a'. The ideographic space lies outside that range and needs its own line.
wchar_t Fold(wchar_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<wchar_t>(c - 0xFF01 + 0x21);
  if (c == 0x3000) c = L' ';
  return static_cast<wchar_t>(std::towlower(c));
}

}  // namespace

bool NamesEqualIgnoringCaseAndWidth(const std::wstring& a, const std::wstring& b) {
  // Folding maps one character to one character, so names of different length cannot match; the
  // check also keeps b[i] within range.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Works on UTF-8 bytes. Every byte of a multi-byte character is 0x80 or more, so none can be
// mistaken for a quote, a backslash or a control character.
std::string JsonQuote(const std::wstring& text) {
  const std::string utf8 = plat::WideToUtf8(text);
  std::string out = "\"";
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, a signed char would make bytes from 0x80 up negative, and they would
        // be escaped as if they were controls.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  // U+2028 and U+2029 end lines in older script engines.
  for (size_t at = 0; (at = out.find("\xE2\x80\xA8", at)) != std::string::npos;) out.replace(at, 3, "\\u2028");
  for (size_t at = 0; (at = out.find("\xE2\x80\xA9", at)) != std::string::npos;) out.replace(at, 3, "\\u2029");
  return out + "\"";
}

// The name is looked up as a quoted property of window, so it may hold blanks or quotes without
// breaking the script. A missing function throws, so that the failure shows and is not passed
// over.
std::string PageCallScript(const std::wstring& name, const std::vector<std::wstring>& args) {
  std::string script = "(function(){var f=window[" + JsonQuote(name) +
                       "];if(typeof f!=='function')throw new Error('no function');return f(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) script += ",";
    script += JsonQuote(args[i]);
  }
  return script + ");})()";
}

// All or nothing: a failure at any element empties the list, so a caller never sees arguments cut
// short or shifted.
std::vector<Variant> ParseBridgeArgs(const std::string& json) {
  std::vector<Variant> args;
  try {
    Poco::JSON::Parser parser;
    // Throws when the text is not JSON or its top level is not a list, which leads to the empty
    // result.
    const auto array = parser.parse(json).extract<Poco::JSON::Array::Ptr>();
    for (size_t i = 0; i < array->size(); ++i) {
      const Poco::Dynamic::Var value = array->get(static_cast<unsigned>(i));
      // Tested first so that a quoted number such as "-9" stays text.
      if (value.isString()) {
        args.push_back(Variant::FromString(plat::Utf8ToWide(value.extract<std::string>())));
      } else if (value.isInteger() && !value.isBoolean()) {
        // A number too large for Int64 throws here and voids the whole list. Poco counts booleans
        // as integers, so the condition rules them out and they go on as text.
        args.push_back(Variant::FromInt(static_cast<long>(value.convert<Poco::Int64>())));
      } else if (value.isEmpty()) {
        args.push_back(Variant{});
      } else {
        // Fractions, booleans, objects and inner lists all arrive as their text, so 1.5 becomes
        // "1.5".
        args.push_back(Variant::FromString(plat::Utf8ToWide(value.toString())));
      }
    }
  } catch (const Poco::Exception&) {
    args.clear();
  }
  return args;
}

std::string OriginOf(const std::string& text) {
  // Read as the web engine reads a URL: blanks and controls at either end are dropped, tabs
  // and line breaks anywhere, and in a web URL '\\' ends the host as '/' does.
  std::string url;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && blank(url.back())) url.pop_back();
  const size_t first = std::find_if_not(url.begin(), url.end(), blank) - url.begin();
  url.erase(0, first);
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  std::string scheme = url.substr(0, scheme_end);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // File URLs share one origin, whatever their path.
  if (scheme == "file") return "file://";
  const size_t host_start = scheme_end + 3;
  // Only these schemes let a backslash end the host; elsewhere it stays part of it.
  const bool web = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  size_t host_end = url.find_first_of(web ? "/?#\\" : "/?#", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  std::string host = url.substr(host_start, host_end - host_start);
  // Done after the host was cut off, so an '@' further along in the path cannot be taken for the
  // end of a user name.
  if (host.find('@') != std::string::npos) host = host.substr(host.rfind('@') + 1);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The size test keeps a host that is nothing but ":80" from being cut down to nothing.
  if ((scheme == "http" && host.size() > 3 && host.ends_with(":80")) ) host.resize(host.size() - 3);
  if ((scheme == "https" && host.size() > 4 && host.ends_with(":443"))) host.resize(host.size() - 4);
  return host.empty() ? std::string() : scheme + "://" + host;
}

std::wstring CActiveXUI::GetClass() const { return L"ActiveXUI"; }

void* CActiveXUI::GetInterface(const std::wstring& name) {
  if (name == L"ActiveX") return this;
  return CControlUI::GetInterface(name);
}

// Null as long as the control belongs to no manager.
HWND CActiveXUI::GetHostWindow() const { return manager_ ? manager_->GetPaintWindow() : nullptr; }

CWebBrowserUI::CWebBrowserUI() = default;

CWebBrowserUI::~CWebBrowserUI() = default;

std::wstring CWebBrowserUI::GetClass() const { return L"WebBrowserUI"; }

void* CWebBrowserUI::GetInterface(const std::wstring& name) {
  if (name == L"WebBrowser") return this;
  return CActiveXUI::GetInterface(name);
}

// The handler is not owned: it must outlive its use here or be replaced, and null turns the events
// off.
void CWebBrowserUI::SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) {
  auto lock = Lock();
  handler_ = handler;
}

CWebBrowserEventHandler* CWebBrowserUI::GetEventHandler() const {
  auto lock = Lock();
  return handler_;
}

// Entries are stored in the form OriginOf gives, so that the check can be a plain comparison.
// Those without an origin are dropped; an empty entry would otherwise match a caller such as
// "null", which also comes out empty.
void CWebBrowserUI::SetAllowedOrigins(std::vector<std::string> origins) {
  std::vector<std::string> normal_origins;
  for (const std::string& origin : origins) {
    const std::string normal = OriginOf(origin + "/");
    if (!normal.empty()) normal_origins.push_back(normal);
  }
  {
    auto lock = Lock();
    origins_ = normal_origins;
  }
  // Before DoInit there is no view to tell; it passes on the stored list itself.
  if (view_) view_->SetAllowedOrigins(std::move(normal_origins));
}

// File pages and the local origin are accepted without being listed; any other must equal an entry
// in scheme, host and port.
bool CWebBrowserUI::IsOriginAllowed(const std::string& origin) const {
  const std::string normal = OriginOf(origin + "/");
  if (normal == "file://" || normal == kLocalOrigin) return true;
  auto lock = Lock();
  for (const std::string& allowed : origins_) {
    if (allowed == normal) return true;
  }
  return false;
}

void CWebBrowserUI::DoInit() {
  HWND hwnd = manager_ ? manager_->GetPaintWindow() : nullptr;
  if (!hwnd) return;
  view_ = Display().CreateWebView(hwnd, this);
  std::vector<std::string> origins;
  {
    auto lock = Lock();
    origins = origins_;
  }
  // The origins and the place are handed over before the home page is opened, so the first page
  // already loads under them.
  view_->SetAllowedOrigins(std::move(origins));
  Place();
  std::wstring home;
  {
    auto lock = Lock();
    home = home_url_;
  }
  if (!home.empty()) Navigate2(home);
}

IWebView* CWebBrowserUI::GetWebView() const { return view_.get(); }

std::wstring CWebBrowserUI::GetWebProcessGroup() const {
  auto lock = Lock();
  return web_process_group_;
}

// The address changes at once, so GetUrl gives the requested page until OnNavigated reports the
// real one. The handler is told even when there is no view yet.
void CWebBrowserUI::Navigate2(const std::wstring& url) {
  {
    auto lock = Lock();
    url_ = url;
    // From here on new scripts wait for the coming page and are not run in the one being left.
    loaded_ = false;
  }
  if (CWebBrowserEventHandler* handler = GetEventHandler()) handler->BeforeNavigate2(url);
  if (view_) view_->Navigate(url);
}

std::wstring CWebBrowserUI::GetUrl() const {
  auto lock = Lock();
  return url_;
}

void CWebBrowserUI::GoBack() {
  if (view_) view_->GoBack();
}

void CWebBrowserUI::GoForward() {
  if (view_) view_->GoForward();
}

void CWebBrowserUI::Refresh() {
  if (view_) view_->Reload();
}

// Answers from the state last reported to OnNavigated, without asking the view.
bool CWebBrowserUI::CanGoBack() const {
  auto lock = Lock();
  return can_back_;
}

bool CWebBrowserUI::CanGoForward() const {
  auto lock = Lock();
  return can_forward_;
}

// S_OK means that the call was sent or queued, not that the page's function ran; done reports the
// outcome.
plat::HRESULT CWebBrowserUI::InvokeMethod(const std::wstring& name, const std::vector<std::wstring>& args,
                                          std::function<void(bool)> done) {
  if (!view_) {
    if (done) done(false);
    return plat::E_FAIL;
  }
  RunPageScript(PageCallScript(name, args), std::move(done));
  return plat::S_OK;
}

void CWebBrowserUI::RunPageScript(const std::string& script, std::function<void(bool)> done) {
  if (!view_) {
    if (done) done(false);
    return;
  }
  // Holds the callback of a script pushed out of the queue until the lock is released, since it
  // may call the control again.
  std::function<void(bool)> dropped;
  bool run_now = false;
  {
    auto lock = Lock();
    if (loaded_) {
      run_now = true;
    } else {
      // A full queue gives up its oldest script for the new one, so it never grows past the limit;
      // the loser's callback hears false.
      if (pending_.size() >= kMaxPendingScripts) {
        dropped = std::move(pending_.front().done);
        pending_.pop_front();
      }
      pending_.push_back(PendingScript{script, std::move(done)});
    }
  }
  if (dropped) dropped(false);
  // done was moved only when the script was queued, so it is still intact on this path.
  if (run_now) view_->RunScript(script, std::move(done));
}

bool CWebBrowserUI::IsLoaded() const {
  auto lock = Lock();
  return loaded_;
}

void CWebBrowserUI::FocusPage() {
  if (view_) view_->Focus();
}

// Takes the whole queue in one step and runs it in the order it was filled, without holding the
// lock. The load state is checked again because a new navigation may have begun since OnNavigated
// released the lock.
void CWebBrowserUI::RunPending() {
  std::deque<PendingScript> calls;
  {
    auto lock = Lock();
    if (!loaded_) return;
    calls.swap(pending_);
  }
  for (PendingScript& call : calls) view_->RunScript(call.script, std::move(call.done));
}

void CWebBrowserUI::OnNavigated(const std::wstring& url, bool can_back, bool can_forward, bool loaded) {
  bool back_changed = false;
  bool forward_changed = false;
  {
    auto lock = Lock();
    loaded_ = loaded;
    url_ = url;
    // Compared before the new values are stored, as afterwards there would be no difference to
    // see.
    back_changed = can_back_ != can_back;
    forward_changed = can_forward_ != can_forward;
    can_back_ = can_back;
    can_forward_ = can_forward;
  }
  // The waiting scripts go out before the handler hears of the page, so they run ahead of those it
  // sends in reply.
  if (loaded) RunPending();
  CWebBrowserEventHandler* handler = GetEventHandler();
  if (!handler) return;
  if (back_changed) handler->CommandStateChange(CSC_NAVIGATEBACK, can_back);
  if (forward_changed) handler->CommandStateChange(CSC_NAVIGATEFORWARD, can_forward);
  handler->NavigateComplete2(url);
}

// An empty answer means refused or failed. A call that succeeds gives JSON: a bare number, a
// quoted string, or "null" for any other result type.
std::string CWebBrowserUI::OnExternalCall(const std::string& origin, const std::wstring& name,
                                          const std::vector<Variant>& args) {
  if (!IsOriginAllowed(origin)) return {};
  CWebBrowserEventHandler* handler = GetEventHandler();
  IExternalDispatch* external = handler ? handler->GetExternal() : nullptr;
  if (!external) return {};
  DISPID id = 0;
  if (external->GetIDsOfNames(name, &id) != plat::S_OK) return {};
  Variant result;
  if (plat::FAILED(external->Invoke(id, args, &result))) return {};
  switch (result.vt) {
    case Variant::Int:
    case Variant::UInt16:
      return std::to_string(result.lVal);
    case Variant::String:
      return JsonQuote(result.bstrVal);
    default:
      return "null";
  }
}

// Copies the position and both visibility flags together under the lock, so the view never gets a
// mix of old and new. It shows only if both flags are set.
void CWebBrowserUI::Place() {
  if (!view_) return;
  RECT rect;
  bool visible = false;
  {
    auto lock = Lock();
    rect = pos_;
    visible = visible_ && intern_visible_;
  }
  view_->SetPlace(rect, visible);
}

void CWebBrowserUI::SetPos(RECT rect, bool need_invalidate) {
  // The base goes first here and in the two setters below, because Place reads back the state that
  // it stores.
  CControlUI::SetPos(rect, need_invalidate);
  Place();
}

void CWebBrowserUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  Place();
}

void CWebBrowserUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  Place();
}

void CWebBrowserUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Only stored: DoInit opens it, so a value set after that does not change the page on show.
  if (NameEquals(name, L"homepage")) {
    auto lock = Lock();
    home_url_ = value;
  } else if (NameEquals(name, L"webprocess")) {
    auto lock = Lock();
    web_process_group_ = value;
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

}  // namespace ui
