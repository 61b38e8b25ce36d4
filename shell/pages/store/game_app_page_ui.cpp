/*
 * Opens the store at its games section and reloads the web view on a click of the refresh button.
 */
#include "shell/pages/store/game_app_page_ui.h"

CGameAppPageUI::CGameAppPageUI()
    : CMainAppPageUI(L"QuilGameAppPageUI", StoreUrl(L"/v2/frame.htm?type=game")) {}

CGameAppPageUI::CGameAppPageUI(const wchar_t* title, std::wstring home_url)
    : CMainAppPageUI(title, std::move(home_url)) {}

// CreatePage hides the bar just before it calls this, so showing it here wins.
void CGameAppPageUI::OnPageCreated() {
  if (ui::CControlUI* refresh_bar = PaintManager().FindControl(L"hor_refreshbar")) refresh_bar->SetVisible(true);
}

void CGameAppPageUI::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender && msg.pSender->GetName() == L"btn_refresh" && Browser()) {
    Browser()->Refresh();
  }
}
