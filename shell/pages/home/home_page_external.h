// What window.external offers "apps.htm": the home page's part of the JavaScript bridge
// (GetTMSData, RefreshScreenShot, SaveScreenShot, JSLogger), each posting to the page window.
#pragma once

#include "ui/web_browser.h"

class CHomePageExternal : public ui::CWebBrowserEventHandler, public ui::IExternalDispatch {
 public:
  explicit CHomePageExternal(plat::HWND page) : page_(page) {}

  ui::IExternalDispatch* GetExternal() override { return this; }
  plat::HRESULT GetIDsOfNames(const std::wstring& name, ui::DISPID* id) override;
  plat::HRESULT Invoke(ui::DISPID id, const std::vector<ui::Variant>& params, ui::Variant* result) override;

 private:
  plat::HWND page_;
};
