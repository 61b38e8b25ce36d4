/*
 * Fills a hidden dialog from a worker thread and shows it once the worker is done. OnCreate starts
 * Worker, which runs FetchApp for one package after another and posts each result; HandleMessage
 * passes these to OnFound, which adds a tile, and OnDone then shows or closes the dialog. The
 * controls, apps_ and tile_count_ belong to the dialog's thread, while Shared is what both threads
 * use. OnDestroy stops and joins the worker before the window goes, and OnFinalMessage deletes the
 * object, so it must be made with new.
 */
#include "shell/pages/recommend/recommend_app_dlg.h"

#include <atomic>
#include <cinttypes>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/icon_cache.h"
#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/recommend/abortable_fetch.h"
#include "shell/pages/recommend/package_presence.h"
#include "shell/pages/recommend/recommend_dialog_host.h"
#include "shell/pages/recommend/tile_list_ui.h"
#include "ui/core/controls.h"

namespace {

constexpr int kWidth = 429;
constexpr int kHeight = 441;
constexpr wchar_t kDefaultIcon[] = L"res='167' restype='PNG'";
constexpr char kDetailPath[] = "/GetAppDetailByPackageName.do?package_name=";
constexpr std::size_t kMaxIconBytes = 1024 * 1024;
// The install channel the queue records for these tasks (a store install).
constexpr char kStoreInstallChannel[] = "2";

// Every byte but the unreserved ones percent-encoded: a package name is a query value.
std::string EncodeQueryValue(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned so that UTF-8 bytes above 0x7F still give digit indexes from 0 to 15: 0xE4
  // becomes %E4, and a slash (0x2F) becomes %2F.
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

// What the dialog and its worker share; the worker may outlive neither, but holds it so a
// late abort never reaches freed memory.
struct CRecommendAppDlg::Shared {
  std::wstring serial;
  std::vector<std::wstring> packages;
  std::atomic<bool> stop{false};
  CAbortableFetch fetch;
};

CRecommendAppDlg::CRecommendAppDlg() : shared_(std::make_shared<Shared>()) {}

CRecommendAppDlg::~CRecommendAppDlg() = default;

ui::HWND CRecommendAppDlg::CreateRecommendDialog(ui::HWND owner, const std::wstring& serial,
                                                 std::vector<std::wstring> packages, IRecommendDialogHost* host) {
  host_ = host;
  shared_->serial = serial;
  shared_->packages = std::move(packages);
  // Making the window runs OnCreate, which starts the worker, so host_, the serial and the
  // packages must be set by now. The worker then reads the last two without a lock.
  const ui::HWND hwnd = CreateDialogWnd(owner, L"推荐应用", 0, 0, kWidth, kHeight, false);
  if (hwnd) CenterWindow();
  return hwnd;
}

ui::CControlUI* CRecommendAppDlg::CreateControl(const wchar_t* class_name) {
  if (std::wstring(class_name) == L"TileView") return new CTileListUI;
  return nullptr;
}

ui::LRESULT CRecommendAppDlg::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kShadowImage);
  ui::CControlUI* view = paint_manager_.FindControl(L"apkview");
  tiles_ = view && view->GetClass() == L"TileListUI" ? static_cast<CTileListUI*>(view) : nullptr;
  tip_ = paint_manager_.FindControl(L"recdlg_lbl_filetip");
  check_ = paint_manager_.FindControl(L"recdlg_chkb_recapp");
  // The worker gets its own share of the state and the window handle, not this, so it has no way
  // to the controls.
  worker_ = std::thread(&CRecommendAppDlg::Worker, shared_, hwnd_);
  return 0;
}

ui::LRESULT CRecommendAppDlg::OnDestroy(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  // The worker's wait on the web ends at once; one on adb within the query's own time-out
  // (at once when the phone went away: the frame stops adb then).
  shared_->stop = true;
  // stop is set first, so a worker woken by the abort sees it and ends instead of going on to the
  // next package.
  shared_->fetch.Abort();
  if (worker_.joinable()) worker_.join();
  // What the worker found and the window did not take yet.
  plat::MSG msg;
  // Done after the join, when the worker can post nothing more. Each of these messages owns a heap
  // FoundApp that would leak if it were left in the queue.
  while (plat::PeekMessage(&msg, hwnd_, kMsgRecommendFound, kMsgRecommendFound, plat::PM_REMOVE)) {
    plat::TakePostedObject<FoundApp>(msg.lParam);
  }
  if (shadow_) {
    const ui::HWND shadow = shadow_->GetHWND();
    shadow_ = nullptr;
    if (plat::IsWindow(shadow)) plat::DestroyWindow(shadow);
  }
  return CUIDialogBase::OnDestroy(wparam, lparam, handled);
}

void CRecommendAppDlg::OnFinalMessage(ui::HWND) { delete this; }

void CRecommendAppDlg::Worker(std::shared_ptr<Shared> shared, ui::HWND dialog) {
  int found = 0;
  for (const std::wstring& package : shared->packages) {
    if (shared->stop || found >= kRecommendTileCount) break;
    std::unique_ptr<FoundApp> app = FetchApp(*shared, package);
    if (!app || shared->stop) continue;
    if (plat::PostObject(dialog, kMsgRecommendFound, 0, std::move(app))) ++found;
  }
  // Posted messages keep their order, so OnDone runs after the OnFound calls for the apps posted
  // above.
  if (!shared->stop) plat::PostMessage(dialog, kMsgRecommendDone, 0, 0);
}

// Null means that this package gets no tile, whether for want of a reply, unreadable details, an
// app already installed, a silent phone or an exception.
std::unique_ptr<CRecommendAppDlg::FoundApp> CRecommendAppDlg::FetchApp(Shared& shared, const std::wstring& package) {
  try {
    const std::string url = EndpointUrl(kEndpointStoreWeb, kDetailPath + EncodeQueryValue(plat::WideToUtf8(package)));
    std::string body;
    // The reply is JSON as it came: decoding it would break escapes inside its strings.
    if (!shared.fetch.Get(url, &body) || body.empty()) return nullptr;
    auto found = std::make_unique<FoundApp>();
    if (!CJsonUtility::ParseAppDetail(body, &found->app) || found->app.PackageName.empty()) return nullptr;
    if (shared.stop) return nullptr;
    // Asks for the name in the store's reply, not the one requested, since InstallSelected sends
    // the reply's name on.
    const PackagePresence presence = CheckPackagePresence(shared.serial, found->app.PackageName);
    // An unanswered question counts like an installed app, so nothing the phone may already have
    // is offered; that case alone is logged.
    if (presence != PackagePresence::Absent) {
      if (presence == PackagePresence::Unknown) {
        TraceLog("recommend: could not ask the phone for %s\n", plat::WideToUtf8(found->app.PackageName).c_str());
      }
      return nullptr;
    }
    found->icon = kDefaultIcon;
    const std::wstring& icon_url = found->app.Icon;
    std::wstring local;
    if (PicFileExists(icon_url, &local) && GetFileSize32(local) != 0) {
      found->icon = local;
    } else if (icon_url.starts_with(L"http://") || icon_url.starts_with(L"https://")) {
      // Cached under a name of our own: nothing of the URL becomes a file name.
      wchar_t name[40];
      // The hash is padded to 16 hex digits, so the name has 4 + 16 + 4 = 24 characters and fits
      // the buffer. The same URL gives the same name again, which is how a later run finds the
      // file.
      std::swprintf(name, std::size(name), L"rec_%016" PRIx64 ".img", CUtilityFuncs::BKDRHash64(icon_url));
      const std::wstring path = CUtilityFuncs::GetAppDataPath(L"pic/") + name;
      std::string bytes;
      if (GetFileSize32(path) != 0) {
        found->icon = path;
      } else if (shared.fetch.Get(plat::WideToUtf8(icon_url), &bytes, kMaxIconBytes) && !bytes.empty() &&
                 plat::ReplaceFile(plat::WideToUtf8(path), bytes)) {
        found->icon = path;
      }
    }
    return found;
  } catch (...) {
    // An exception leaving the thread function would end the process; caught here, it costs one
    // package.
    return nullptr;
  }
}

ui::LRESULT CRecommendAppDlg::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == kMsgRecommendFound) {
    OnFound(plat::TakePostedObject<FoundApp>(lparam));
    return 0;
  }
  if (message == kMsgRecommendDone) {
    OnDone();
    return 0;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}

void CRecommendAppDlg::OnFound(std::unique_ptr<FoundApp> found) {
  if (!found || !tiles_ || tile_count_ >= kRecommendTileCount) return;
  const std::int64_t id = found->app.Key;
  // The tile is added first, and apps_ and tile_count_ follow when that worked, so both agree with
  // the tiles shown. A second app with the same Key is dropped.
  if (apps_.count(id) || !tiles_->AddAppTile(found->app.Name, found->icon, id)) return;
  ++tile_count_;
  apps_[id] = std::move(found->app);
}

void CRecommendAppDlg::OnDone() {
  // With 3 apps found, i runs from 3 to 7 and adds five blanks.
  for (int i = tile_count_; tiles_ && i < kRecommendTileCount; ++i) tiles_->AddBlankTile();
  UpdateSummary();
  if (tile_count_ < 1) {
    ShowDialog(false);
    PostMessage(plat::WM_CLOSE);
    return;
  }
  ShowDialog(true);
}

// Visits the tiles whose user data holds an app id in decimal; empty data or "0" marks a blank. A
// tile without an apksel option inside is passed over as well.
template <typename Visit>
void CRecommendAppDlg::ForEachAppTile(Visit visit) {
  if (!tiles_) return;
  for (int i = 0; i < tiles_->GetCount(); ++i) {
    ui::CControlUI* tile = tiles_->GetItemAt(i);
    const std::wstring data = tile ? tile->GetUserData() : L"";
    if (data.empty() || data == L"0") continue;
    auto* container = static_cast<ui::CContainerUI*>(tile->GetInterface(L"Container"));
    ui::CControlUI* mark = container ? container->FindSubControl(L"apksel") : nullptr;
    auto* option = mark ? static_cast<ui::COptionUI*>(mark->GetInterface(L"Option")) : nullptr;
    if (option) visit(std::wcstoll(data.c_str(), nullptr, 10), option);
  }
}

std::wstring CRecommendAppDlg::SummaryText() const { return tip_ ? tip_->GetText() : L""; }

// Counts afresh on each call instead of keeping running totals: two ticked apps of 3 MB and 5 MB
// give a count of 2 and a sum of 8 MB.
void CRecommendAppDlg::UpdateSummary() {
  int count = 0;
  std::int64_t bytes = 0;
  ForEachAppTile([&](std::int64_t id, ui::COptionUI* option) {
    if (!option->IsSelected()) return;
    ++count;
    const auto app = apps_.find(id);
    if (app != apps_.end()) bytes += app->second.Size;
  });
  if (!tip_) return;
  std::wstring value;
  std::wstring unit;
  CUtilityFuncs::FormatFileSize(bytes, &value, &unit);
  tip_->SetText(L"{f 7}{c #000000}已选择{/c}{c #e94d27}" + std::to_wstring(count) +
                L"{/c}{c #000000}个软件，共节省{/c}{c #e94d27}" + value + unit + L"{/c}{/f}");
}

void CRecommendAppDlg::InstallSelected() {
  ForEachAppTile([&](std::int64_t id, ui::COptionUI* option) {
    const auto found = apps_.find(id);
    if (!option->IsSelected() || found == apps_.end()) return;
    const AppInfo& app = found->second;
    // A store install request, as the store page's install button sends it.
    CTaggedMsgBuilder request;
    request.Begin(kCmdTaskAdded);
    // The task id is the hash of the package name, not the store's Key that the tiles carry.
    // Because of the signed cast, a hash with its top bit set is written as a negative number.
    request.AddText(kTagAppId, std::to_string(static_cast<std::int64_t>(CUtilityFuncs::BKDRHash64(app.PackageName))));
    request.AddText(kTagAppName, plat::WideToUtf8(app.Name));
    request.AddText(kTagSize, std::to_string(app.Size));
    request.AddText(kTagDownloadUrl, plat::WideToUtf8(app.Location));
    request.AddText(kTagStoreIcon, plat::WideToUtf8(app.Icon));
    request.AddText(kTagPackageName, plat::WideToUtf8(app.PackageName));
    request.AddText(kTagOption, kStoreInstallChannel);
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(request.Size(), kMsgTaskStoreInstall, request.Data());
  });
}

void CRecommendAppDlg::Notify(ui::TNotifyUI& msg) {
  ui::CControlUI* sender = msg.pSender;
  const std::wstring name = sender ? sender->GetName() : L"";
  if (msg.sType == ui::kNotifyClick && name == L"reco_dlg_btn_install") {
    // Hidden first, because each send that follows may wait until its time-out. The ticks are read
    // from the tiles, so InstallSelected has to run before Close.
    ShowDialog(false);
    InstallSelected();
    Close(1);
    return;
  }
  if (msg.sType == ui::kNotifyClick && name == L"btn_close") {
    ShowDialog(false);
    PostMessage(plat::WM_CLOSE);
    return;
  }
  if (msg.sType == ui::kNotifySelectChanged && name == L"recom_dlg_selall") {
    const auto* all = static_cast<ui::COptionUI*>(sender->GetInterface(L"Option"));
    const bool selected = all && all->IsSelected();
    ForEachAppTile([&](std::int64_t, ui::COptionUI* option) { option->Selected(selected); });
    UpdateSummary();
    return;
  }
  if (msg.sType == ui::kNotifySelectChanged && name == L"apksel") {
    UpdateSummary();
    return;
  }
  if (msg.sType == ui::kNotifySelectChanged && sender == check_) {
    const auto* box = static_cast<ui::COptionUI*>(sender->GetInterface(L"Option"));
    // The sense is inverted: a ticked box passes false, which CRecommendAppHost stores as "0" and
    // reads at the next connection.
    if (host_) host_->SetRecommendOnConnect(!(box && box->IsSelected()));
    return;
  }
  CUIDialogBase::Notify(msg);
}
