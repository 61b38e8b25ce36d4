// The games store ("/v2/frame.htm?type=game" on the store's web endpoint); "btn_refresh", in
// its bar above the web view, reloads the page.
#pragma once

#include "shell/pages/store/main_app_page_ui.h"

class CGameAppPageUI : public CMainAppPageUI {
 public:
  CGameAppPageUI();
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  CGameAppPageUI(const wchar_t* title, std::wstring home_url);
  void OnPageCreated() override;
};
