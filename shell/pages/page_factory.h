// The pages the program shows: one function per page, each making that page's own class (a
// stand-in until the page is written). The frame's UI threads call them.
#pragma once

#include "shell/pages/pages.h"

class CPageFactory : public IPageFactory {
 public:
  std::unique_ptr<IWizardPage> CreateWizard(IPageFrame* frame) override;
  std::unique_ptr<IHomePage> CreateHomePage(IPageFrame* frame) override;
  std::unique_ptr<IStorePage> CreateStorePage(StoreKind kind, IPageFrame* frame) override;
  std::unique_ptr<IAppManagerPage> CreateAppManager(IPageFrame* frame) override;
  std::unique_ptr<IDownloadTaskWindow> CreateDownloadTaskWindow(IPageFrame* frame,
                                                                plat::HWND app_manager) override;
};
