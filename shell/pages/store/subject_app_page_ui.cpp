/*
 * Adds to the marketplace page a single delayed fetch that decides whether the e-book tab is
 * shown. Creation arms a timer, its first tick starts a worker thread, and the worker reports
 * through the callback and saves the setting. At most one worker exists at a time, because it is
 * joined before the next starts and when the page is destroyed.
 */
#include "shell/pages/store/subject_app_page_ui.h"

#include "foundation/base/trace_log.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"

namespace {

// Microseconds: 10 seconds.
constexpr std::int64_t kEBookFetchTimeoutUs = 10LL * 1000 * 1000;
constexpr std::size_t kEBookMaxReply = 64 * 1024;

}  // namespace

CSubjectAppPageUI::CSubjectAppPageUI(std::function<void(bool)> show_book_tab)
    : CGameAppPageUI(L"QuilSubjectAppPageUI", MarketplaceUrl(L"/go/act/other/ebooks.php")),
      show_book_tab_(std::move(show_book_tab)) {}

// Destroying a std::thread that is still joinable would end the process.
CSubjectAppPageUI::~CSubjectAppPageUI() { JoinFetch(); }

void CSubjectAppPageUI::OnPageCreated() {
  CGameAppPageUI::OnPageCreated();
  plat::SetTimer(hwnd_, kEBookTimerId, kEBookDelayMs, nullptr);
}

void CSubjectAppPageUI::JoinFetch() {
  if (fetch_.joinable()) fetch_.join();
}

void CSubjectAppPageUI::FetchEBookSettings() {
  JoinFetch();
  // The worker gets its own copy of the callback and runs a static method, so it touches no member
  // of the page.
  fetch_ = std::thread([show = show_book_tab_] { RunFetch(show); });
}

void CSubjectAppPageUI::RunFetch(const std::function<void(bool)>& show_book_tab) {
  std::string text;
  if (!HttpGet(plat::WideToUtf8(StoreUrl(L"/v2/ebooksettings.htm")), text, kEBookFetchTimeoutUs, kEBookMaxReply) ||
      text.empty()) {
    // On a failed or empty reply, neither the tab nor the saved setting changes.
    return;
  }
  const bool visible = CJsonUtility::ParseEBookSettings(text) == 1;
  if (show_book_tab) show_book_tab(visible);
  TraceLog("ebooksettings:[%d:%d]\n", static_cast<int>(text.size()), visible ? 1 : 0);
  CUtilityFuncs::WriteConfigString(kConfigEBookVisible, visible ? L"true" : L"false");
}

ui::LRESULT CSubjectAppPageUI::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == plat::WM_TIMER) {
    if (wparam == kEBookTimerId) {
      // A window timer repeats until killed; this makes it fire once.
      plat::KillTimer(hwnd_, kEBookTimerId);
      FetchEBookSettings();
    }
    return 0;
  }
  return CGameAppPageUI::HandleMessage(message, wparam, lparam);
}
