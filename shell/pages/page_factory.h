// The pages the program shows: one function per page, each making that page's own class (a
// stand-in until the page is written). The frame's UI threads call them.
#pragma once

#include <functional>
#include <memory>

#include "shell/pages/app_manager/media_host.h"
#include "shell/pages/pages.h"

class CPageFactory : public IPageFactory {
 public:
  // Makes the app manager's media tabs; without it they stay empty.
  using MediaHostMaker = std::function<std::unique_ptr<IMediaHost>()>;

  explicit CPageFactory(MediaHostMaker media_hosts = nullptr) : media_hosts_(std::move(media_hosts)) {}

  std::unique_ptr<IWizardPage> CreateWizard(IPageFrame* frame) override;
  std::unique_ptr<IHomePage> CreateHomePage(IPageFrame* frame) override;
  std::unique_ptr<IStorePage> CreateStorePage(StoreKind kind, IPageFrame* frame) override;
  std::unique_ptr<IAppManagerPage> CreateAppManager(IPageFrame* frame) override;
  std::unique_ptr<IDownloadTaskWindow> CreateDownloadTaskWindow(IPageFrame* frame,
                                                                plat::HWND app_manager) override;

 private:
  MediaHostMaker media_hosts_;
};
