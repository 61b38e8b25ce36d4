/*
 * Runs the home page window: it builds the layout, turns window messages into calls, and shows the
 * connection state, figures and counts. HandleMessage tries page calls and page messages first,
 * then the paint manager, then the base window. CreatePage has to come first, because creating the
 * window triggers OnCreate, which loads the controls used later. A new connection sets connected_,
 * resets the display and sends requests to the services, whose replies return as window messages
 * with their data in lparam. connected_ also decides whether the manager buttons respond and
 * whether a storage retry goes on.
 */
#include "shell/pages/home/home_page_ui.h"

#include <atomic>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/frame/device_event_wnd_list.h"
#include "shell/frame/frame_controls.h"
#include "shell/pages/home/home_messages.h"
#include "shell/pages/store/store_network.h"
#include "shell/shell_defs.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/dialog_builder.h"

namespace {

constexpr plat::DWORD kPageStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr ui::Colour kTextConnected = 0xFF333333;
constexpr ui::Colour kTextGrey = 0xFFA9A9A9;

// Set while the page was last told that the PC is offline (process-wide).
std::atomic<int> g_offline_shown{0};

// Builds the image string for a picture in the program's resources: 263 gives res='263'
// restype='PNG'.
std::wstring Res(int id) { return L"res='" + std::to_wstring(id) + L"' restype='PNG'"; }

void Statistics(const wchar_t* key) {
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(key, true);
}

// The app manager's tab a button opens (its layout's items); the apps open the update tab.
constexpr int kUpdateTab = -1;

// One row per button: its name in the layout, the picture ids for its three states, the tab it
// opens and the key that is counted on a click.
struct ManagerButton {
  const wchar_t* name;
  int normal;
  int hover;
  int pressed;
  int tab;
  const wchar_t* statistics;
};

// Names here must end in "_comb_tbn", because Notify passes only such names on to OnManagerButton.
constexpr ManagerButton kManagerButtons[] = {
    {L"app_mgr_comb_tbn", 238, 240, 239, kUpdateTab, L"wendalapp.104.1?logtype=2"},
    {L"pic_mgr_comb_tbn", 241, 243, 242, 3, L"wendalapp.104.2?logtype=2"},
    {L"mus_mgr_comb_tbn", 241, 243, 242, 5, L"wendalapp.104.3?logtype=2"},
    {L"vid_mgr_comb_tbn", 244, 246, 245, 6, L"wendalapp.104.4?logtype=2"},
};

}  // namespace

// Gives the used share as a whole number from 0 to 100, rounded down. With total 64 and available
// 16, 48 * 100 / 64 gives 75. An unknown total gives 0, and so does more space available than the
// total.
int UsedPercent(plat::INT64 total, plat::INT64 available) {
  if (total <= 0) return 0;
  // The difference becomes a long double before the multiplication, so times 100 cannot overflow a
  // 64-bit byte count.
  const long double used = static_cast<long double>(total - available) * 100 / total;
  if (used <= 0) return 0;
  return used >= 100 ? 100 : static_cast<int>(used);
}

CHomePageUI::CHomePageUI(IPageFrame* frame, CRecommendFetcher::Fetch fetch, CRecommendFetcher::Installed installed)
    : frame_(frame), fetcher_(std::move(fetch), std::move(installed)) {
  SetPaintManager(&paint_manager_);
}

// The order matters. The fetcher stops before the queue is emptied, so that it does not post
// another result afterwards, and the queue is emptied before the window goes, because messages
// still waiting for a destroyed window would never hand over their payloads.
CHomePageUI::~CHomePageUI() {
  ReleasePage();
  fetcher_.Stop();
  if (hwnd_) {
    FreeQueuedPayloads();
    plat::DestroyWindow(hwnd_);
  }
}

// Messages still queued for the window own what they carry.
void CHomePageUI::FreeQueuedPayloads() {
  for (const plat::UINT code : {kMsgRecommendFetched, kMsgCallRefreshData}) {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, hwnd_, code, code, plat::PM_REMOVE)) {
      // PeekMessage can return WM_QUIT whatever range is asked for. It is posted again so that the
      // thread's own loop still ends, and the break keeps this loop from fetching the same message
      // over and over.
      if (msg.message == plat::WM_QUIT) {
        plat::PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // The type taken must be the one that was posted, a narrow string for fetched apps and a
      // wide one for a refresh, as in OnPageMessage. The returned object is dropped at once, which
      // frees it.
      if (code == kMsgRecommendFetched) {
        plat::TakePostedObject<std::string>(msg.lParam);
      } else {
        plat::TakePostedObject<std::wstring>(msg.lParam);
      }
    }
  }
}

const wchar_t* CHomePageUI::GetWindowClassName() const { return kHomePageClass; }

// Returns false if COM or the window cannot be set up. Window creation runs OnCreate before it
// returns, so the browser and the controls exist by the time the apps page is loaded and the
// disconnected state is shown.
bool CHomePageUI::CreatePage() {
  connected_ = 0;
  installed_apps_ = 0;
  system_apps_ = 0;
  {
    // apps_lock_ guards the app list's shared state; OnDeviceLeave takes it too, for
    // list_received_.
    std::lock_guard lock(apps_lock_);
    app_total_ = 0;
  }
  // Only negative results are failures: COM answers with a positive code when it is already
  // initialised on this thread.
  if (plat::CoInitialize(nullptr) < 0) return false;
  if (!Create(frame_->GetFrameWindow(), kHomePageTitle, kPageStyle, 0)) return false;
  NavigateAppsPage();
  SetPhoneConnected(false);
  // Joins the device event list last, once the page is ready to show what those events bring.
  if (CDeviceEventWndList* list = CDeviceEventWndList::GetInstance()) list->Add(hwnd_);
  return true;
}

// Detaches the bridge from the browser before releasing it, so the browser is not left with a
// handler that is gone. Both pointers are cleared, which makes a second call do nothing; the
// destructor calls this as well.
void CHomePageUI::ReleasePage() {
  if (browser_) browser_->SetWebBrowserEventHandler(nullptr);
  browser_ = nullptr;
  if (bridge_) {
    bridge_->Release();
    bridge_ = nullptr;
  }
}

void CHomePageUI::OnCreate() {
  paint_manager_.Init(hwnd_);
  CDialogBuilderCallbackEx callback;
  ui::CDialogBuilder builder;
  ui::CControlUI* root = builder.Create(kLayoutHomePage, L"XML", &callback, &paint_manager_);
  if (!root) {
    TraceLog("CHomePageUI: layout %d does not load\n", kLayoutHomePage);
    return;
  }
  // The controls have to be attached before the lookups below, because FindControl searches the
  // attached tree.
  paint_manager_.AttachDialog(root);
  paint_manager_.AddNotifier(this);
  if (ui::CControlUI* tab = paint_manager_.FindControl(L"tab_mypda")) {
    // GetInterface gives null for a control of another kind, so tab_ is either a real tab layout
    // or null, and its users test it.
    tab_ = static_cast<ui::CTabLayoutUI*>(tab->GetInterface(L"TabLayout"));
  }
  if (!bridge_) {
    bridge_ = new CAppWebBrowserJavaScript(hwnd_, frame_->GetFrameWindow());
    if (ui::CControlUI* browser = paint_manager_.FindControl(L"ie_homepage")) {
      browser_ = static_cast<ui::CWebBrowserUI*>(browser->GetInterface(L"WebBrowser"));
      if (browser_) browser_->SetWebBrowserEventHandler(bridge_);
    }
  }
  if (tab_) tab_->SelectItem(0);
}

// Connection states.
void CHomePageUI::SetStatus(const std::wstring& text) {
  // Writes the title line shared by the connection states; without that label the text is neither
  // shown nor logged.
  auto* title = static_cast<ui::CLabelUI*>(paint_manager_.FindControl(L"lab_title"));
  if (!title) return;
  ui::RECT padding = title->GetTextPadding();
  // Leading spaces count towards the length. ShowConnecting passes 17 spaces and six characters,
  // 23 in all, so its left padding is 0; a text of six characters or fewer gets 8.
  padding.left = text.size() > 6 ? 0 : 8;
  title->SetTextPadding(padding);
  title->SetText(text);
  TraceLog("CHomePageUI status [%s]\n", plat::WideToUtf8(text).c_str());
}

namespace {

// A control that the layout lacks is passed over, so the callers need no checks of their own.
void Show(ui::CPaintManagerUI& manager, const wchar_t* name, bool visible) {
  if (ui::CControlUI* control = manager.FindControl(name)) control->SetVisible(visible);
}

// Also makes the control visible, which is how the prompt and retry states bring back the button
// that other states hide.
void SetButtonText(ui::CPaintManagerUI& manager, const wchar_t* name, const wchar_t* text) {
  if (ui::CControlUI* control = manager.FindControl(name)) {
    control->SetText(text);
    control->SetVisible(true);
  }
}

}  // namespace

// The states from here to ShowRetryText share one title, two buttons and three pictures. A state
// that does not mention a control leaves it as the state before set it.
void CHomePageUI::ShowConnectInit() {
  SetStatus(std::wstring(17, L' ') + L"初始连接...");
  Show(paint_manager_, L"btn_reconnectpda", false);
  Show(paint_manager_, L"btn_opendebug", false);
  Show(paint_manager_, L"gif_connectpda", true);
  Show(paint_manager_, L"sta_connectpda", false);
  Show(paint_manager_, L"gif_insdriver", false);
}

void CHomePageUI::ShowConnectPrompt() {
  SetStatus(L"请用USB线连接手机");
  Show(paint_manager_, L"sta_connectpda", true);
  Show(paint_manager_, L"gif_connectpda", false);
  Show(paint_manager_, L"gif_insdriver", false);
  SetButtonText(paint_manager_, L"btn_reconnectpda", L"检测连接");
  // Below the title, never over it.
  Show(paint_manager_, L"btn_opendebug", true);
}

// Changes only the title and hides the debug button; the pictures and the reconnect button carry
// over from the previous state.
void CHomePageUI::ShowConnecting() {
  SetStatus(std::wstring(17, L' ') + L"连接中...");
  Show(paint_manager_, L"btn_opendebug", false);
}

void CHomePageUI::ShowDriverDownloading() {
  SetStatus(std::wstring(16, L' ') + L"驱动下载中...");
  Show(paint_manager_, L"btn_reconnectpda", false);
  Show(paint_manager_, L"btn_opendebug", false);
  Show(paint_manager_, L"gif_insdriver", true);
  Show(paint_manager_, L"sta_connectpda", true);
  Show(paint_manager_, L"gif_connectpda", false);
}

// Sets the same controls as ShowDriverDownloading, so progress can be shown whether or not that
// state came first.
void CHomePageUI::ShowDriverProgress(const std::wstring& text) {
  SetStatus(std::wstring(16, L' ') + text);
  Show(paint_manager_, L"btn_reconnectpda", false);
  Show(paint_manager_, L"btn_opendebug", false);
  Show(paint_manager_, L"gif_connectpda", false);
  Show(paint_manager_, L"sta_connectpda", true);
  Show(paint_manager_, L"gif_insdriver", true);
}

void CHomePageUI::ShowRetryText(const std::wstring& text) {
  SetStatus(std::wstring(17, L' ') + text);
  Show(paint_manager_, L"sta_connectpda", true);
  Show(paint_manager_, L"gif_connectpda", false);
  Show(paint_manager_, L"gif_insdriver", false);
  Show(paint_manager_, L"btn_opendebug", false);
  SetButtonText(paint_manager_, L"btn_reconnectpda", L"重试");
}

// The network is checked only when the page is about to be shown, not when it is hidden.
void CHomePageUI::ShowHomePage(int show) {
  if (show) {
    if (HasRouteToStore()) {
      // exchange returns the old value, so a message goes out only on a change: the first time
      // offline swaps 0 for 1 and posts, the second finds 1 and stays silent. An lparam of 1 means
      // offline and 0 means online again.
      if (g_offline_shown.exchange(0)) plat::PostMessage(hwnd_, kMsgInternetOffline, 0, 0);
    } else if (!g_offline_shown.exchange(1)) {
      plat::PostMessage(hwnd_, kMsgInternetOffline, 0, 1);
    }
  }
  ShowWindow(show != 0, show != 0);
}

// Keeps the same flag as ShowHomePage, so a change reported by one is not posted again by the
// other.
void CHomePageUI::PostOffline(bool offline) {
  if (offline) {
    if (!g_offline_shown.exchange(1)) plat::PostMessage(hwnd_, kMsgInternetOffline, 0, 1);
  } else if (g_offline_shown.exchange(0)) {
    plat::PostMessage(hwnd_, kMsgInternetOffline, 0, 0);
  }
}

// Switches the whole page between its two looks and clears old figures in both directions. It
// shows state only: connected_ and the phone's data are the callers' business.
void CHomePageUI::SetPhoneConnected(bool connected) {
  if (connected && !HasRouteToStore()) plat::PostMessage(hwnd_, kMsgInternetOffline, 0, 1);
  for (const wchar_t* name : {L"btn_screenshot", L"btn_refresh_screenshot"}) {
    if (ui::CControlUI* button = paint_manager_.FindControl(name)) button->SetEnabled(connected);
  }
  // On a connection the model picture and screenshot are left alone here; LayoutScreenshot sets
  // them when the phone's capture arrives.
  if (!connected) {
    if (ui::CControlUI* frame = paint_manager_.FindControl(L"ctr_pdaframeimg")) frame->SetBkImage(Res(263));
    Show(paint_manager_, L"ctr_pdascreenimg", false);
  }
  if (ui::CControlUI* memory = paint_manager_.FindControl(L"ctn_phone_mem")) {
    memory->SetBkImage(connected ? Res(213) + L" " : Res(214));
  }
  // A connected phone first gets the picture for a present card; ShowStorage puts 219 back if the
  // figures report none.
  if (ui::CControlUI* card = paint_manager_.FindControl(L"ctn_phone_sd")) card->SetBkImage(Res(connected ? 218 : 219));
  // Tab 1 is the page for a connected phone and tab 0 the one for connecting.
  if (tab_) tab_->SelectItem(connected ? 1 : 0);
  const struct {
    const wchar_t* name;
    int on;
    int off;
  } icons[] = {{L"app_mgr_ico_btn", 115, 116},
               {L"mus_mgr_ico_btn", 257, 258},
               {L"pic_mgr_ico_btn", 290, 291},
               {L"vid_mgr_ico_btn", 356, 357}};
  for (const auto& icon : icons) {
    auto* button = static_cast<ui::CButtonUI*>(paint_manager_.FindControl(icon.name));
    // The unchecked cast above is used only if the control itself answers to "Button".
    if (button && button->GetInterface(L"Button")) button->SetNormalImage(Res(connected ? icon.on : icon.off));
  }
  const ui::Colour colour = connected ? kTextConnected : kTextGrey;
  for (const wchar_t* name : {L"home_page_bottom_btn_app_text", L"home_page_bottom_btn_pic_text",
                              L"home_page_bottom_btn_mus_text", L"home_page_bottom_btn_vid_text",
                              L"phoneinfostorage", L"phoneinfosd"}) {
    auto* label = static_cast<ui::CLabelUI*>(paint_manager_.FindControl(name));
    if (label && label->GetInterface(L"Label")) label->SetTextColor(colour);
  }
  // The boxes keep their captions; only the figures go.
  for (const wchar_t* name : {L"phoneinfostorage", L"phoneinfosd"}) {
    if (ui::CControlUI* figures = paint_manager_.FindControl(name)) figures->SetText(L"");
  }
  if (!connected) {
    for (const wchar_t* name : {L"phoneinfostoragerate", L"phoneinfosdrate"}) {
      auto* bar = static_cast<ui::CProgressUI*>(paint_manager_.FindControl(name));
      if (bar && bar->GetInterface(L"Progress")) bar->SetValue(0);
    }
  }
  // The counts start again at 0 and are hidden without a phone; SetAppCount and SetMediaCount
  // write the real numbers as they come in.
  for (const wchar_t* name : {L"app_sum", L"pic_sum", L"mus_sum", L"vid_sum"}) {
    if (ui::CControlUI* sum = paint_manager_.FindControl(name)) {
      sum->SetText(L"0");
      sum->SetVisible(connected);
    }
  }
}

// Sets connected_ first, because the manager buttons and storage retries depend on it, then clears
// the page before asking for new data. The replies arrive later as window messages and fill in
// what was cleared.
void CHomePageUI::OnMobilePhoneConnectSuccess() {
  TraceLog("CHomePageUI::OnMobilePhoneConnectSuccess begin\n");
  connected_ = 1;
  storage_retries_ = 0;
  // The phone let the PC in: the prompt that asked for it has done its work.
  if (const plat::HWND prompt = plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle)) {
    plat::PostMessage(prompt, plat::WM_CLOSE, 0, 0);
  }
  // Both counts go back to zero so that the first count for this phone is not added to one from
  // the phone before.
  installed_apps_ = 0;
  system_apps_ = 0;
  if (tab_) tab_->SelectItem(1);
  SetPhoneConnected(true);
  RequestDeviceInfo();
  RequestScreenshot();
  RequestStorage();
  // Posted to this same window, so the recommended apps are requested only after this method has
  // returned.
  plat::PostMessage(hwnd_, WM_WEB_GETTMSDATA, 0, 0);
  TraceLog("CHomePageUI::OnMobilePhoneConnectSuccess end\n");
}

// Clears connected_ first, so a storage retry timer that is still running ends without sending a
// request. The rest resets the display, the stored phone data and, if the script is there, the
// apps page.
void CHomePageUI::OnDeviceLeave() {
  connected_ = 0;
  {
    std::lock_guard lock(apps_lock_);
    list_received_ = 0;
  }
  SetPhoneConnected(false);
  plat::PostMessage(hwnd_, kMsgClearPhoneData, 0, 0);
  phone_ = PhoneInfo{};
  if (HasScript()) CallPage(L"ReportDeviceLeave");
}

// Kind 1 is the installed count and kind 2 the system count; other kinds are ignored. The label
// shows their sum: 40 and 12 give 52, and a later 41 for kind 1 gives 53, since the last value of
// each is kept.
void CHomePageUI::SetAppCount(int kind, int count) {
  if (kind < 1 || kind > 2) return;
  (kind == 1 ? installed_apps_ : system_apps_) = count;
  if (ui::CControlUI* sum = paint_manager_.FindControl(L"app_sum")) {
    sum->SetText(std::to_wstring(installed_apps_ + system_apps_));
  }
}

// Types 0, 2 and 3 are pictures, music and videos; any other type, 1 included, has no label here
// and is ignored.
void CHomePageUI::SetMediaCount(int type, int count) {
  const wchar_t* name = type == 0 ? L"pic_sum" : type == 2 ? L"mus_sum" : type == 3 ? L"vid_sum" : nullptr;
  if (!name) return;
  if (ui::CControlUI* sum = paint_manager_.FindControl(name)) sum->SetText(std::to_wstring(count));
}

void CHomePageUI::OnManagerButton(ui::TNotifyUI& msg) {
  const std::wstring name = msg.pSender->GetName();
  for (const ManagerButton& button : kManagerButtons) {
    if (name != button.name) continue;
    // If the sender is not a button, only the picture changes are skipped; a click still opens the
    // manager.
    auto* control = static_cast<ui::CButtonUI*>(msg.pSender->GetInterface(L"Button"));
    const auto set = [&](int id) {
      if (control) control->SetNormalImage(Res(id));
    };
    if (msg.sType == ui::kNotifyMouseLeave) set(button.normal);
    if (msg.sType == ui::kNotifyMouseEnter) set(button.hover);
    if (msg.sType == ui::kNotifyButtonDown) set(button.pressed);
    if (msg.sType == ui::kNotifyClick) {
      set(button.normal);
      frame_->ShowPageUI(kPageAppManager);
      if (IAppManagerPage* manager = frame_->AppManager()) {
        const int tab = button.tab;
        // The tab is chosen in a call handed to the manager's window. The lambda holds copies of
        // the pointer and the tab number, so it does not depend on this method's locals still
        // being there when it runs.
        CallOnPage(manager->GetHWND(), [manager, tab] {
          if (tab == kUpdateTab) {
            manager->ShowUpdateTab();
          } else {
            manager->ShowTab(tab);
          }
        });
      }
      Statistics(button.statistics);
    }
    return;
  }
}

void CHomePageUI::OnButtonClick(const std::wstring& name) {
  if (name == L"btn_screenshot") {
    SaveScreenshot();
    Statistics(L"wendalapp.103.17?logtype=2");
  } else if (name == L"btn_refresh_screenshot") {
    RequestScreenshot();
    RequestStorage();
    Statistics(L"wendalapp.103.18?logtype=2");
  } else if (name == L"btn_reconnectpda") {
    // The button reads differently in the prompt and retry states, but both ask the frame for the
    // same new search for devices.
    frame_->RequestDeviceRescan();
    Statistics(L"wendalapp.103.14?logtype=2");
  } else if (name == L"btn_opendebug") {
    // The help is requested before the wizard page is brought up. Without a wizard only that
    // request is skipped; the page switch and the count still happen.
    if (IWizardPage* wizard = frame_->Wizard()) CallOnPage(wizard->GetHWND(), [wizard] { wizard->ShowDebugHelp(); });
    frame_->ShowPageUI(kPageWizard);
    frame_->BringToFront();
    Statistics(L"wendalapp.103.13?logtype=2");
  }
}

void CHomePageUI::Notify(ui::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  // Compares the last nine characters: "app_mgr_comb_tbn" has 16, so the comparison starts at 7
  // and matches. The length test comes first because subtracting 9 from a shorter length would
  // wrap round. Without a phone these buttons fall through to OnButtonClick, which knows none of
  // their names.
  if (connected_ && name.size() > 9 && name.compare(name.size() - 9, 9, L"_comb_tbn") == 0) {
    OnManagerButton(msg);
    return;
  }
  if (msg.sType == ui::kNotifyClick) OnButtonClick(name);
}

ui::LRESULT CHomePageUI::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  // Work handed over by other pages comes first, then the page's own messages. The paint manager
  // sees only what both have declined, and the base window gets the rest.
  if (RunPageCall(message, lparam)) return 0;
  ui::LRESULT result = 0;
  if (OnPageMessage(message, wparam, lparam, &result)) return result;
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

// Returns true when the message is dealt with and result holds the answer; false sends it on to
// the paint manager.
bool CHomePageUI::OnPageMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT* result) {
  *result = 0;
  // Takes ownership of the buffer in lparam, which is then freed at the end of the case, even if
  // the reply handler returns early. Use it only for messages whose lparam is such a buffer, and
  // once per message.
  const auto block = [&] { return std::unique_ptr<unsigned char[]>(reinterpret_cast<unsigned char*>(lparam)); };
  switch (message) {
    case plat::WM_CREATE: OnCreate(); return true;
    case plat::WM_TIMER:
      // Other timers are not this page's and must go on to the paint manager.
      if (wparam != kStorageRetryTimer) return false;
      // A window timer repeats until it is killed. Stopping it here makes each retry a single
      // shot, and OnStorageInfo starts it again if the next reply fails too.
      plat::KillTimer(hwnd_, kStorageRetryTimer);
      if (connected_) RequestStorage();
      return true;
    case plat::WM_SYSCOMMAND:
      // The frame's maximise and restore: the page lays itself out for the size the frame
      // gives it; it is never moved by a system command.
      return true;
    case kMsgPagesNoDevice: OnDeviceLeave(); return true;
    case kMsgConnected: OnMobilePhoneConnectSuccess(); return true;
    case WM_WEB_GETTMSDATA: RequestRecommendApps(); return true;
    case kMsgRecommendFetched: {
      const auto text = plat::TakePostedObject<std::string>(lparam);
      // A missing payload is passed on as empty text, and wparam says whether the fetch succeeded.
      OnRecommendFetched(wparam != 0, text ? *text : std::string());
      return true;
    }
    // The bridge's uninstall and re-fetch requests: this page does not act on them; their
    // payloads end here.
    case kMsgWebUninstallApp:
    case kMsgWebReGetApp:
      plat::TakePostedObject<std::wstring>(lparam);
      return true;
    case kMsgCallFetchApps: CallFetchApps(); return true;
    case kMsgCallSetTMSDataFromList: CallSetTMSDataFromList(); return true;
    case kMsgCallRefreshData: {
      const auto package = plat::TakePostedObject<std::wstring>(lparam);
      CallRefreshData(static_cast<int>(wparam), package ? *package : std::wstring());
      return true;
    }
    case kMsgCallFetchNumberOfUpdateApp: CallFetchNumberOfUpdateApp(static_cast<int>(wparam)); return true;
    case kMsgAppCount: SetAppCount(static_cast<int>(wparam), static_cast<int>(lparam)); return true;
    case kMsgMediaCount: SetMediaCount(static_cast<int>(wparam), static_cast<int>(lparam)); return true;
    case kMsgScreenshotReady: LayoutScreenshot(); return true;
    case WM_WEB_REFRESHSCREENSHOT:
      RequestScreenshot();
      RequestStorage();
      return true;
    case WM_WEB_SAVESCREENSHOT: SaveScreenshot(); return true;
    case kMsgModelReady: OnModelReady(); return true;
    case kMsgStorageReady: ShowStorage(); return true;
    case kMsgClearPhoneData: *result = OnClearPhoneData(); return true;
    case kMsgInternetOffline: *result = SetInternetOffline(lparam != 0); return true;
    case WM_APPTASK_EVENT:
      // The number is read through the pointer and not freed here, so it has to stay valid until
      // this call returns.
      if (lparam) OnAppTaskEvent(static_cast<int>(wparam), *reinterpret_cast<const plat::INT64*>(lparam));
      return true;
    case kMsgDeviceProps: {
      auto bytes = block();
      OnDeviceInfo(bytes.get(), static_cast<plat::DWORD>(wparam));
      return true;
    }
    case kMsgScreenshot: {
      auto bytes = block();
      OnScreenshot(bytes.get(), static_cast<plat::DWORD>(wparam));
      return true;
    }
    case kMsgStorage: {
      auto bytes = block();
      // A storage message without a buffer is ignored and starts no retry.
      if (bytes) OnStorageInfo(bytes.get(), static_cast<plat::DWORD>(wparam));
      return true;
    }
    default: return false;
  }
}
