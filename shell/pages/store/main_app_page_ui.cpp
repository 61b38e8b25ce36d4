/*
 * Hosts a store web page in a child window and joins it to a script bridge. CreatePage comes
 * first: it makes the window, whose WM_CREATE builds the layout, then connects bridge and browser
 * and loads the home address. NavigateHomePage, ShowAppDetail and SearchApp test whether the store
 * is reachable and show the offline page otherwise. HandleMessage takes the messages the bridge
 * posts to this window and the news of a connected phone. ReleasePage takes the links apart again.
 */
#include "shell/pages/store/main_app_page_ui.h"

#include <memory>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/store/store_network.h"
#include "shell/shell_defs.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"

namespace {

constexpr plat::DWORD kPageStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
// Characters a search keyword escapes beyond the ones a URL cannot hold.
constexpr char kKeywordReserved[] = "+#&%";

std::wstring Endpoint(const wchar_t* key, const std::wstring& path) {
  return plat::Utf8ToWide(EndpointUrl(key, plat::WideToUtf8(path)));
}

}  // namespace

CMainAppPageUI::CMainAppPageUI() : CMainAppPageUI(L"QuilMainAppPageUI", StoreUrl(L"/v2/frame.htm?type=soft")) {}

CMainAppPageUI::CMainAppPageUI(const wchar_t* title, std::wstring home_url)
    : title_(title), home_url_(std::move(home_url)) {
  SetPaintManager(&paint_manager_);
}

CMainAppPageUI::~CMainAppPageUI() { ReleasePage(); }

std::wstring CMainAppPageUI::StoreUrl(const std::wstring& path) { return Endpoint(kEndpointStoreWeb, path); }

std::wstring CMainAppPageUI::MarketplaceUrl(const std::wstring& path) {
  return Endpoint(kEndpointMarketplace, path);
}

std::wstring CMainAppPageUI::DetailUrl(const std::wstring& home_url, std::int64_t app_id) {
  // The software and games homes already carry "?type=...", so app 42 is joined as "&appId=42"; a
  // home without a query gets "?appId=42".
  const wchar_t* join = home_url.find(L'?') == std::wstring::npos ? L"?" : L"&";
  return home_url + join + L"appId=" + std::to_wstring(app_id);
}

std::wstring CMainAppPageUI::SearchUrl(const std::wstring& keyword) {
  std::wstring encoded;
  // The keyword alone is encoded, so the separators of the fixed address stay while an "&" in the
  // keyword cannot end the kw field early.
  UriEncode(kKeywordReserved, encoded, plat::WideToUtf8(keyword));
  return StoreUrl(L"/v2/frame.htm?type=soft&p=search&kw=") + encoded;
}

ui::UINT CMainAppPageUI::GetClassStyle() const { return plat::CS_DBLCLKS; }

bool CMainAppPageUI::CreatePage(plat::HWND parent) {
  parent_ = parent;
  // WM_CREATE is handled inside Create, so the layout's controls can be looked up below.
  if (!Create(parent, title_, kPageStyle, 0)) return false;
  // Needs hwnd_, so it comes after Create; a bridge from an earlier call is kept.
  if (!bridge_) bridge_ = new CAppWebBrowserJavaScript(hwnd_, parent_);
  const std::vector<std::string> origins = {plat::WideToUtf8(StoreUrl(L"")), plat::WideToUtf8(MarketplaceUrl(L""))};
  bridge_->SetAllowedOrigins(origins);
  browser_ = static_cast<ui::CWebBrowserUI*>(paint_manager_.FindControl(L"ie_mainapppage"));
  // A control of that name but of another kind is treated as missing, because the static_cast does
  // not check.
  if (browser_ && !browser_->GetInterface(L"WebBrowser")) browser_ = nullptr;
  if (browser_) {
    // Origins and handler are set before the first navigation, so the home page already loads
    // under them.
    browser_->SetAllowedOrigins(origins);
    browser_->SetWebBrowserEventHandler(bridge_);
    browser_->Navigate2(home_url_);
  }
  if (ui::CControlUI* refresh_bar = paint_manager_.FindControl(L"hor_refreshbar")) refresh_bar->SetVisible(false);
  OnPageCreated();
  return true;
}

// The browser lets go of the bridge before the window is destroyed, and the bridge is given up
// last. It is released, not deleted, since its destructor is not public.
void CMainAppPageUI::ReleasePage() {
  if (browser_) {
    browser_->SetWebBrowserEventHandler(nullptr);
    browser_ = nullptr;
  }
  if (hwnd_) plat::DestroyWindow(hwnd_);
  if (bridge_) {
    bridge_->Release();
    bridge_ = nullptr;
  }
}

void CMainAppPageUI::NavigateHome() { NavigateHomePage(); }

bool CMainAppPageUI::NavigateHomePage() {
  if (!IsStoreReachable()) {
    NavigateOffline();
    return false;
  }
  offline_ = false;
  if (browser_) browser_->Navigate2(home_url_);
  return true;
}

void CMainAppPageUI::NavigateOffline() {
  offline_ = true;
  if (browser_) browser_->Navigate2(ui::GetWebPagesFolder() + L"/" + kOfflinePage);
}

// Goes through the window's message queue and comes back in HandleMessage, so the navigation runs
// on the window's thread after the caller has returned.
void CMainAppPageUI::PostNavigate(const std::wstring& url) {
  plat::PostObject(hwnd_, kMsgWebReNavigate, 0, std::make_unique<std::wstring>(url));
}

void CMainAppPageUI::ShowAppDetail(std::int64_t app_id) {
  // Used for its reachability test and offline fallback; the detail address then replaces the home
  // page just started.
  if (!NavigateHomePage()) return;
  if (browser_) browser_->Navigate2(DetailUrl(home_url_, app_id));
}

void CMainAppPageUI::SearchApp(const std::wstring& keyword) {
  if (!IsStoreReachable()) {
    NavigateOffline();
    return;
  }
  PostNavigate(SearchUrl(keyword));
}

void CMainAppPageUI::ResizePage() { paint_manager_.NeedUpdate(); }

void CMainAppPageUI::Notify(ui::TNotifyUI&) {}

ui::LRESULT CMainAppPageUI::OnCreate() {
  paint_manager_.Init(hwnd_);
  ui::CDialogBuilder builder;
  ui::CControlUI* root = builder.Create(kLayoutStorePage, L"XML", this, &paint_manager_);
  // Returning 0 lets the window creation go on, so a missing layout leaves an empty window instead
  // of a failed CreatePage.
  if (!root) {
    TraceLog("store page: layout %d: %s\n", kLayoutStorePage, builder.GetLastError().c_str());
    return 0;
  }
  paint_manager_.AttachDialog(root);
  paint_manager_.AddNotifier(this);
  return 0;
}

void CMainAppPageUI::OnDeviceConnected() {
  std::wstring key;
  std::wstring serial;
  std::vector<wchar_t> json(CSharedDeviceState::kSlotUnits, L'\0');
  USBDeviceInfo info;
  // If the slot cannot be read or parsed, key and serial stay empty and the bridge forgets the
  // previous phone.
  if (GetSharedDeviceState().ReadDeviceJson(json.data(), CSharedDeviceState::kSlotUnits) &&
      CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json.data()), &info) == 1) {
    serial = info.SerialNum;
    key = CUtilityFuncs::FormatDeviceKey(info);
  }
  if (bridge_) bridge_->SetDevice(key, serial);
}

void CMainAppPageUI::OnGetMinMaxInfo(ui::LPARAM lparam) {
  auto* info = reinterpret_cast<plat::MINMAXINFO*>(lparam);
  if (!info) return;
  const ui::RECT work = ui::GetWorkArea();
  info->ptMaxPosition = {work.left, work.top};
  info->ptMaxSize = {work.Width(), work.Height()};
}

void CMainAppPageUI::FocusBrowser() {
  if (browser_) paint_manager_.SetFocus(browser_);
}

ui::LRESULT CMainAppPageUI::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (RunPageCall(message, lparam)) return 0;
  switch (message) {
    case plat::WM_CREATE: return OnCreate();
    case plat::WM_SETFOCUS: FocusBrowser(); return 0;
    case plat::WM_GETMINMAXINFO: OnGetMinMaxInfo(lparam); break;
    case plat::WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off before the
      // comparison.
      if ((wparam & 0xFFF0) == plat::SC_MAXIMIZE || (wparam & 0xFFF0) == plat::SC_RESTORE) ResizePage();
      return 0;
    case kMsgPagesNoDevice: return 0;
    case kMsgConnected: OnDeviceConnected(); return 0;
    case kMsgWebReNavigate: {
      const auto url = plat::TakePostedObject<std::wstring>(lparam);
      if (url) {
        TraceLog("OnReNavigate:%s\n", plat::WideToUtf8(*url).c_str());
        if (browser_) browser_->Navigate2(*url);
      }
      return 0;
    }
    // The bridge's messages that no store page acts on; their payloads end here.
    case kMsgWebUninstallApp:
    case kMsgWebReGetApp:
      plat::TakePostedObject<std::wstring>(lparam);
      return 0;
    case WM_WEB_GETTMSDATA:
    case WM_WEB_REFRESHSCREENSHOT:
    case WM_WEB_SAVESCREENSHOT: return 0;
    default: break;
  }
  ui::LRESULT result = 0;
  // The paint manager goes first; what it does not settle reaches the base window's handling.
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}
