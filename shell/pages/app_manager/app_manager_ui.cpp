/*
 * Runs the page's window on one thread and its app lists on another. Clicks, tab changes, frame
 * events and the worker's answers reach the window's thread through HandleMessage and Notify;
 * changes to the rows are posted to the list thread, as a message or as a function through
 * OnListThread. The two share the phone's apps under phone_lock_, and a connection number keeps
 * media counts of an earlier connection out. The controls must be found before the list thread
 * starts, and that thread must end before the window goes.
 */
#include "shell/pages/app_manager/app_manager_ui.h"

#include <iterator>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/web/ping_back.h"
#include "platform/base/gui_types.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/app_manager/app_row_element.h"
#include "shell/pages/app_manager/app_update_check.h"
#include "shell/shell_defs.h"
#include "ui/core/controls.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"

namespace {

constexpr plat::DWORD kPageStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr plat::UINT kClassStyleDblClks = 0x0008;
constexpr plat::UINT_PTR kRefreshLimitTimer = 1;
constexpr plat::UINT kMsgDirectDefault = 32769;
constexpr ui::Colour kBadgeOnUpdates = 0xFF3F4C5F;
constexpr ui::Colour kBadgeElsewhere = 0xFFE34C29;

// Tab options in the order of "tab_pdamgr"'s items after the app lists' own order.
constexpr const wchar_t* kOptionNames[7] = {L"opt_installedapp", L"opt_updateapp", L"opt_systemapp", L"opt_camera",
                                            L"opt_exceptcamera", L"opt_audio", L"opt_video"};
constexpr const wchar_t* kOptionKeys[7] = {L"wendalapp.105.1?logtype=2", L"wendalapp.105.2?logtype=2",
                                           L"wendalapp.105.3?logtype=2", L"wendalapp.105.5?logtype=2",
                                           L"wendalapp.106.6?logtype=2", L"wendalapp.106.7?logtype=2",
                                           L"wendalapp.106.8?logtype=2"};
// The list kind of tab items 0-2.
constexpr int kListOfItem[3] = {kListInstalled, kListUpdate, kListSystem};
// Media tab texts by type.
constexpr const wchar_t* kMediaNames[4] = {L"相机照片", L"手机图片", L"音乐", L"视频"};
// Option index (kOptionNames) of each media type.
constexpr int kMediaOption[4] = {3, 4, 5, 6};

}  // namespace

// A null media host is replaced by an inert one, so the other methods use media_ without a null
// test.
CAppManagerUI::CAppManagerUI(std::unique_ptr<IMediaHost> media, plat::UINT refresh_limit_ms)
    : phone_(std::make_unique<MobilePhoneInfo>()),
      media_(media ? std::move(media) : std::make_unique<CInertMediaHost>()),
      refresh_limit_ms_(refresh_limit_ms) {
  SetPaintManager(&paint_manager_);
  // Each builder loads its layout here once. The control made is thrown away; rows are made later
  // by the Create call that names no layout.
  delete update_row_builder_.Create(kLayoutUpdateRow, L"XML", this);
  delete installed_row_builder_.Create(kLayoutInstalledRow, L"XML", this);
  delete separator_builder_.Create(kLayoutUpdateSeparator, L"XML", this);
  delete system_row_builder_.Create(kLayoutSystemRow, L"XML", this);
}

// The list thread works on this object and its controls, so it has to end before the window and
// the members go.
CAppManagerUI::~CAppManagerUI() {
  StopUIListThread();
  if (hwnd_) plat::DestroyWindow(hwnd_);
}

const wchar_t* CAppManagerUI::GetWindowClassName() const { return kAppManagerClass; }
plat::UINT CAppManagerUI::GetClassStyle() const { return kClassStyleDblClks; }

// Create comes first because WM_CREATE runs OnCreate inside it, so the controls are found before
// the list thread can touch them. The frame must not be null here.
bool CAppManagerUI::CreatePageWindow(IPageFrame* frame) {
  frame_ = frame;
  if (!Create(frame->GetFrameWindow(), kAppManagerTitle, kPageStyle, 0)) return false;
  plat::DWORD id = 0;
  list_thread_ = plat::CreateThread(&CAppManagerUI::ThreadUIListProc, this, &id);
  if (!list_thread_) return false;
  list_thread_id_ = id;
  return true;
}

// Waits without limit while the list thread works through what was queued before WM_CLOSE. It must
// not be called on that thread, which would then wait for itself. A second call finds no handle
// and does nothing.
void CAppManagerUI::StopUIListThread() {
  if (list_thread_) {
    plat::PostThreadMessage(list_thread_id_, plat::WM_CLOSE, 0, 0);
    plat::WaitForSingleObject(list_thread_, plat::INFINITE);
    plat::CloseHandle(list_thread_);
    list_thread_ = nullptr;
    list_thread_id_ = 0;
    // Row building on the list thread can reach media_ through CreateControl, so the host shuts
    // down after that thread has ended.
    media_->Shutdown();
  }
}

// The work runs later, in turn with the messages posted to that thread, so a caller's function has
// to hold copies of what may be gone by then.
bool CAppManagerUI::OnListThread(std::function<void()> work) {
  return plat::PostThreadObject(list_thread_id_, kMsgListWork, 0,
                                std::make_unique<std::function<void()>>(std::move(work)));
}

// Works from either thread, as it posts and does not wait. Without a frame window the message is
// dropped, so it suits plain numbers and no heap block.
void CAppManagerUI::PostToFrame(plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  const plat::HWND frame = frame_ ? frame_->GetFrameWindow() : nullptr;
  if (frame && plat::IsWindow(frame)) plat::PostMessage(frame, message, wparam, lparam);
}

// Returns a copy, so the caller can walk the apps without the lock while the list thread changes
// them.
std::list<AppInfo> CAppManagerUI::PhoneApps() const {
  std::lock_guard lock(phone_lock_);
  return phone_->Apps;
}

ui::CControlUI* CAppManagerUI::CreateControl(const wchar_t* class_name) {
  if (std::wstring(class_name) == kAppRowElementClass) return new CAppRowElementUI;
  return media_->CreateControl(class_name);
}

// The order matters: the dialog has to be attached before FindControls looks for its parts, and
// the calls after that work on the pointers found. The page starts without a phone and with its
// refresh buttons off.
void CAppManagerUI::OnCreate() {
  paint_manager_.Init(hwnd_);
  ui::CDialogBuilder builder;
  ui::CControlUI* root = builder.Create(kLayoutAppManager, L"XML", this, &paint_manager_);
  if (root) paint_manager_.AttachDialog(root);
  paint_manager_.AddNotifier(this);
  FindControls();
  if (tabs_) tabs_->SelectItem(0);
  ShowPhoneTabs(false);
  UpdateStoreButton();
  ShowRefreshing(true);
  const ui::RECT work = ui::GetWorkArea();
  maximized_padding_ = MaximizedPadding(work.right, work.bottom);
  media_->Init(this, &paint_manager_);
}

// A tab layout, option or list of another class is stored as null, because the cast would give a
// wrong pointer. The arrays by list kind begin with the updates, while options_ follows the tabs
// and begins with the installed apps, so an index of one does not fit the other; kListOfItem
// translates.
void CAppManagerUI::FindControls() {
  auto find = [this](const wchar_t* name) { return paint_manager_.FindControl(name); };
  auto* tabs = find(L"tab_pdamgr");
  tabs_ = tabs && tabs->GetInterface(L"TabLayout") ? static_cast<ui::CTabLayoutUI*>(tabs) : nullptr;
  for (int i = 0; i < 7; ++i) {
    auto* option = find(kOptionNames[i]);
    options_[i] = option && option->GetInterface(L"Option") ? static_cast<ui::COptionUI*>(option) : nullptr;
  }
  badge_ = find(L"opt_updateapp_number");
  static constexpr const wchar_t* kKinds[3] = {L"updateapp", L"installedapp", L"systemapp"};
  static constexpr const wchar_t* kShort[3] = {L"update", L"installed", L"system"};
  static constexpr const wchar_t* kPanels[3] = {L"vlayout_no_update_app", L"vlayout_no_installed_app",
                                                L"vlayout_no_system_app"};
  static constexpr const wchar_t* kRefresh[3] = {L"btn_refreshapp_update", L"btn_refreshapp_all",
                                                 L"btn_refreshapp_system"};
  for (int kind = 0; kind < 3; ++kind) {
    auto* list = find((std::wstring(L"list_") + kKinds[kind]).c_str());
    lists_[kind] = list && list->GetInterface(L"List") ? static_cast<ui::CListUI*>(list) : nullptr;
    headers_[kind] = find((std::wstring(L"list_header_") + kKinds[kind]).c_str());
    empty_panels_[kind] = find(kPanels[kind]);
    refresh_buttons_[kind] = find(kRefresh[kind]);
    busy_[kind] = find((std::wstring(L"gif_refreshing_") + kShort[kind]).c_str());
    failed_notes_[kind] = find((std::wstring(L"lbl_listfailed_") + kShort[kind]).c_str());
    name_icons_[kind] = find((std::wstring(L"lhi_") + kShort[kind] + L"_name_sort_icon").c_str());
    size_icons_[kind] = find((std::wstring(L"lhi_") + kShort[kind] + L"_size_sort_icon").c_str());
  }
  no_phone_ = find(L"ctr_nonephone");
  tab_strip_ = find(L"hlayout_apptabs");
  no_phone_content_ = find(L"ctr_nonephone_content");
  store_button_ = find(L"btn_openappstore");
  current_icons_ = kListInstalled;
}

void CAppManagerUI::ShowPhoneTabs(bool shown) {
  if (no_phone_) no_phone_->SetVisible(!shown);
  if (tab_strip_) tab_strip_->SetVisible(shown);
  if (tabs_) tabs_->SetVisible(shown);
}

void CAppManagerUI::UpdateStoreButton() {
  if (!tabs_ || !tabs_->IsVisible() || !store_button_) return;
  bool app_tab = false;
  for (int i = 0; i < 3; ++i) app_tab = app_tab || (options_[i] && options_[i]->IsSelected());
  store_button_->SetVisible(app_tab);
}

// Gives 0 to 3, or -1 when no media tab is selected. With "opt_audio" selected, options_[5] is on
// and kMediaOption[2] is 5, so the result is 2.
int CAppManagerUI::SelectedMediaType() const {
  for (int type = 0; type < 4; ++type) {
    const ui::COptionUI* option = options_[kMediaOption[type]];
    if (option && option->IsSelected()) return type;
  }
  return -1;
}

void CAppManagerUI::Notify(ui::TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.sType == ui::kNotifyClick) {
    OnClick(msg.pSender);
  } else if (msg.sType == ui::kNotifyHeaderClick) {
    // The list headers' name and size items sort; a header item reports its click this way.
    const std::wstring name = msg.pSender->GetName();
    if (name == L"lhi_name" || name == L"lhi_size") OnClick(msg.pSender);
  } else if (msg.sType == ui::kNotifySelectChanged) {
    OnSelectChanged(msg.pSender);
  }
}

// An event of an option that is not selected now is dropped, so just the chosen tab is opened and
// reported. Index 5, "opt_audio", becomes media type 2.
void CAppManagerUI::OnSelectChanged(ui::CControlUI* sender) {
  const std::wstring name = sender->GetName();
  int index = -1;
  for (int i = 0; i < 7; ++i) {
    if (name == kOptionNames[i]) index = i;
  }
  if (index < 0 || !options_[index] || !options_[index]->IsSelected()) return;
  if (tabs_) tabs_->SelectItem(index);
  if (badge_) badge_->SetBkColor(index == 1 ? kBadgeOnUpdates : kBadgeElsewhere);
  if (index < 3) {
    current_icons_ = kListOfItem[index];
  } else {
    const int type = index - 3;
    const bool changed = type != media_type_;
    media_type_ = type;
    if (changed) media_->SelectType(type);
  }
  CPingBack::GetInstance()->PostPingback(kOptionKeys[index], true);
  if (index != 1) UpdateStoreButton();
}

// A button in an app row sits in a column and the column in the row, so the row is two parents up
// and its name is the package. For other senders the package stays empty.
void CAppManagerUI::OnClick(ui::CControlUI* sender) {
  std::wstring package;
  ui::CControlUI* column = sender->GetParent();
  ui::CControlUI* row = column ? column->GetParent() : nullptr;
  if (column && row && column->GetClass() == L"ListContainerColumnItem" && row->GetClass() == kAppRowElementClass) {
    package = row->GetName();
  }
  const std::wstring name = sender->GetName();
  if (name == L"btn_addlocalapp") {
    AddLocalApk();
  } else if (name == L"btn_openappstore") {
    if (frame_) frame_->ShowPageUI(kPageSoftware);
  } else if (name == L"btn_refreshapp_all" || name == L"btn_refreshapp_update" || name == L"btn_refreshapp_system") {
    StartRefreshLimit();
    // RequestAppList throws the held apps away and asks the phone again. While uninstalls or
    // updates are pending, OnRefresh is used, which keeps the apps at hand.
    if (pending_uninstall_ + pending_update_ < 1) {
      OnListThread([this] { ShowRefreshing(true); });
      RequestAppList();
    } else {
      OnListThread([this] { OnRefresh(); });
    }
  } else if (name == L"app_btn_uninstall") {
    // Counted at the click and not in the queued work, so a refresh clicked right after already
    // sees it as pending.
    ++pending_uninstall_;
    OnListThread([this, package] { Uninstall(package); });
  } else if (name == L"app_btn_update" || name == L"app_btn_reupdate") {
    ++pending_update_;
    if (!package.empty()) OnListThread([this, package] { StartUpdate(package, true); });
  } else if (name == L"lhi_name") {
    plat::PostThreadMessage(list_thread_id_, kMsgSortClicked, kSortByName, 0);
  } else if (name == L"lhi_size") {
    plat::PostThreadMessage(list_thread_id_, kMsgSortClicked, kSortBySize, 0);
  } else {
    const int type = SelectedMediaType();
    if (type >= 0) media_->OnClick(type, sender);
  }
}

void CAppManagerUI::UpdateApp(const std::wstring& package) {
  OnListThread([this, package] { StartUpdate(package, false); });
}

void CAppManagerUI::ShowUpdateTab() { ShowTab(1); }

void CAppManagerUI::ShowTab(int item) {
  if (item < 0 || item >= static_cast<int>(std::size(options_))) return;
  if (options_[item] && !options_[item]->IsSelected()) options_[item]->Selected(true);
  if (tabs_) tabs_->SelectItem(item);
}

void CAppManagerUI::OnSysCommand(ui::WPARAM command) {
  // Windows uses the low four bits of the command itself, so they are masked off: 0xF032, a
  // maximize by double click, becomes 0xF030, SC_MAXIMIZE.
  const ui::WPARAM kind = command & 0xFFF0;
  if (kind != plat::SC_MAXIMIZE && kind != plat::SC_RESTORE) return;
  const bool maximized = kind == plat::SC_MAXIMIZE;
  // The two receivers count in opposite ways: maximized is 0 for the media views and 1 for the
  // list layout.
  plat::PostMessage(hwnd_, kMsgMediaViewsMode, maximized ? 0 : 1, 0);
  plat::PostThreadMessage(list_thread_id_, kMsgMaximizeLayout, maximized ? 1 : 0, 0);
}

// Hiding the headers and clearing the rows are posted before the worker is asked, so the fragments
// of the new walk queue up behind the clearing and are not wiped by it.
void CAppManagerUI::RequestAppList() {
  OnListThread([this] {
    for (ui::CListUI* list : lists_) SetHeaderShown(list, false);
  });
  plat::PostThreadMessage(list_thread_id_, kMsgClearAppLists, 0, 0);
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgAppList, nullptr);
}

void CAppManagerUI::RequestTopApps() {
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgTopApps, nullptr);
}

// A walk that fails or never ends must not leave the refresh buttons off for good.
void CAppManagerUI::StartRefreshLimit() {
  // Setting a timer with an id already in use starts it afresh, so a repeated request gets the
  // full time again.
  if (hwnd_) plat::SetTimer(hwnd_, kRefreshLimitTimer, refresh_limit_ms_, nullptr);
}

void CAppManagerUI::OnConnected() {
  TraceLog("CAppManagerUI::OnMobilePhoneConnectSuccess begin\n");
  ShowPhoneTabs(true);
  UpdateStoreButton();
  // Comes before the request, as HandleMessage drops list answers while this is false.
  connected_ = true;
  const std::uint64_t connection = ++connection_;
  TraceLog("CAppManagerUI::SetTimeStamp connection : %llu\n", static_cast<unsigned long long>(connection));
  StartRefreshLimit();
  RequestAppList();
  media_->Begin();
  TraceLog("CAppManagerUI::OnMobilePhoneConnectSuccess end\n");
}

void CAppManagerUI::OnDisconnected() {
  const plat::HWND file_manager = plat::FindWindow(L"BasicDialog", L"文件管理");
  if (file_manager) plat::PostMessage(file_manager, plat::WM_CLOSE, 0, 0);
  ShowPhoneTabs(false);
  UpdateStoreButton();
  // Queued behind the fragments already handed to the list thread, so their rows are cleared as
  // well.
  plat::PostThreadMessage(list_thread_id_, kMsgClearAppLists, 0, 0);
  // The unplug ends the connection and its number: answers of it still on their way fill no
  // list, store or count.
  connected_ = false;
  ++connection_;
  media_->StopAll();
  for (int type = 0; type < 4; ++type) {
    if (ui::COptionUI* option = options_[kMediaOption[type]]) option->SetText(kMediaNames[type]);
  }
}

void CAppManagerUI::UpdateMediaCount(int count, int type) {
  if (type < 0 || type > 3) return;
  const std::wstring text = std::wstring(kMediaNames[type]) + L"  " + std::to_wstring(count);
  // Shown only while the connection the count belongs to lasts.
  CallOnPage(hwnd_, [this, type, count, text, connection = connection_.load()] {
    // Both tests are needed. A count taken in connection 1 fails the first after the unplug, which
    // moves the number to 2; once a phone is back under number 3, the second turns it away.
    if (!connected_ || connection != connection_) return;
    if (ui::COptionUI* option = options_[kMediaOption[type]]) option->SetText(text);
    PostToFrame(kMsgMediaCount, static_cast<plat::WPARAM>(type), count);
  });
}

// Returns true when it has taken the message, and the block in lparam then belongs to it. Other
// messages come back with false and their payload untouched.
bool CAppManagerUI::OnTaskEvent(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  switch (message) {
    case kMsgUiInstallSucceeded:
    case kMsgUiUninstallSucceeded:
    case kMsgUiUninstallFailed:
    case kMsgUpdateSucceeded:
    case kMsgUpdateFailed:
    case kMsgTaskCancelled:
    case kMsgTaskDownloadError:
      break;
    default:
      return false;
  }
  // The rows change on "UIListThread": the payload goes there with the event.
  std::shared_ptr<unsigned char[]> block(reinterpret_cast<unsigned char*>(lparam));
  const auto length = static_cast<plat::DWORD>(wparam);
  // A std::function must be copyable, which a unique_ptr in the capture would prevent; the
  // shared_ptr frees the block with the last copy.
  OnListThread([this, message, block, length] {
    if (message == kMsgUiInstallSucceeded) {
      OnInstallSucceeded(block.get(), length);
    } else {
      OnTaskResult(message, block.get(), length);
    }
  });
  return true;
}

// Page calls and task events are tried first, then the page's own messages, then the paint
// manager, and CWindowWnd last. A case that ends in break goes on to the paint manager.
ui::LRESULT CAppManagerUI::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (RunPageCall(message, lparam)) return 0;
  if (OnTaskEvent(message, wparam, lparam)) return 0;
  switch (message) {
    case plat::WM_CREATE:
      OnCreate();
      return 0;
    case plat::WM_DESTROY: {
      ui::LRESULT ignored = 0;
      paint_manager_.MessageHandler(message, wparam, lparam, ignored);
      return CWindowWnd::HandleMessage(message, wparam, lparam);
    }
    case plat::WM_SYSCOMMAND:
      OnSysCommand(wparam);
      return 0;
    case plat::WM_TIMER:
      if (wparam != kRefreshLimitTimer) break;
      // A window timer repeats until it is killed; this makes the limit fire once.
      plat::KillTimer(hwnd_, kRefreshLimitTimer);
      TraceLog("CAppManagerUI app list did not end in time\n");
      OnListThread([this] {
        ShowRefreshing(false);
        ShowListFailed(true);
      });
      return 0;
    case kMsgFrameDevicePresent:
    case kMsgFrameDeviceGone: {
      // The router's empty block.
      if (RouterPostsBlock(IpcTarget::AppManager, message)) plat::TakePostedObject<unsigned char[]>(lparam);
      // The counts start again with the device, so tasks of the time before no longer keep a
      // refresh from asking the phone.
      pending_uninstall_ = 0;
      pending_update_ = 0;
      if (message == kMsgFrameDevicePresent) {
        StartRefreshLimit();
        OnListThread([this] { ShowRefreshing(true); });
      } else {
        if (const plat::HWND dialog = plat::FindWindow(L"QuilFileMgrDialogWnd", L"QuilFileMgrDialogUI")) {
          plat::PostMessage(dialog, kMsgFrameDeviceGone, 0, 0);
        }
        if (const plat::HWND dialog = plat::FindWindow(L"QuilDeleteDialogWnd", L"删除文件")) {
          plat::PostMessage(dialog, kMsgFrameDeviceGone, 0, 0);
        }
      }
      return 0;
    }
    case kMsgPagesNoDevice:
      OnDisconnected();
      return 0;
    case kMsgConnected:
      OnConnected();
      return 0;
    case kMsgRowStatus:
      plat::PostThreadMessage(list_thread_id_, message, wparam, lparam);
      return 0;
    case kMsgAppInfoChanged:
      if (lparam) {
        // Copied before the return, as the work runs later, when the sender's object may be gone.
        // The pointer is not freed here.
        const AppInfo app = *reinterpret_cast<const AppInfo*>(lparam);
        OnListThread([this, app] {
          bool found = false;
          {
            std::lock_guard lock(phone_lock_);
            for (AppInfo& entry : phone_->Apps) {
              if (!SamePackage(entry.PackageName, app.PackageName)) continue;
              // Tested on the stored entry before it is overwritten: if that one had an update,
              // the frame gets a count-down message.
              if (entry.CanUpdate) PostToFrame(kMsgUpdateCountDown, 0, 0);
              entry = app;
              found = true;
              break;
            }
            if (!found) phone_->Apps.push_back(app);
          }
          // Outside phone_lock_, because AddInstalledRow takes the tree lock, which goes first
          // where both are held.
          if (!found) AddInstalledRow(app);
        });
      }
      return 0;
    case kMsgAppListEnded:
      plat::KillTimer(hwnd_, kRefreshLimitTimer);
      // The top apps are picked from updates_, so they are asked for after the list thread has
      // worked through the fragments queued before the end.
      RequestTopApps();
      return 0;
    case kMsgReloadAppList:
      StartRefreshLimit();
      OnListThread([this] { ShowRefreshing(true); });
      RequestAppList();
      return 0;
    case kMsgMediaViewsMode:
      media_->SetViewsMode(static_cast<int>(wparam));
      return 0;
    case kMsgAndroidVersion:
      plat::TakePostedObject<unsigned char[]>(lparam);
      return 0;
    case kMsgStartMarketApp:
      return 0;
    case kMsgMediaList:
    case kMsgMediaThumbs:
    case kMsgExportPictures:
      media_->OnMediaAnswer(message, wparam, reinterpret_cast<unsigned char*>(lparam));
      return 0;
    case kMsgAppList:
    case kMsgAppListFragment:
    case kMsgTopApps:
      // Answers that come after the unplug belong to no phone.
      if (!connected_ || !list_thread_id_ || !plat::PostThreadMessage(list_thread_id_, message, wparam, lparam)) {
        // The block is freed here when it was not passed on; otherwise the list thread does it.
        plat::TakePostedObject<unsigned char[]>(lparam);
      }
      return 0;
    case kMsgDirectDefault:
      return CWindowWnd::HandleMessage(message, wparam, lparam);
    default:
      break;
  }
  ui::LRESULT result = 0;
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}
