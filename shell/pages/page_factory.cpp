/*
 * Builds the main frame's pages and hands them out as interfaces, so the caller needs none of the
 * concrete classes. Every method works in two steps: construct the object, then create its window.
 * If the window fails, the caller gets null and the unique_ptr destroys the object.
 */
#include "shell/pages/page_factory.h"

#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/pages/home/home_page_ui.h"
#include "shell/pages/store/subject_app_page_ui.h"
#include "shell/pages/wizard/wizard_ui_dialog.h"
#include "shell/shell_defs.h"

// The wizard and the home page know each other only through the frame.
std::unique_ptr<IWizardPage> CPageFactory::CreateWizard(IPageFrame* frame) {
  auto wizard = std::make_unique<CWizardUIDialog>(frame);
  return wizard->CreateWizard() ? std::move(wizard) : nullptr;
}

std::unique_ptr<IHomePage> CPageFactory::CreateHomePage(IPageFrame* frame) {
  auto home = std::make_unique<CHomePageUI>(frame);
  return home->CreatePage() ? std::move(home) : nullptr;
}

std::unique_ptr<IStorePage> CPageFactory::CreateStorePage(StoreKind kind, IPageFrame* frame) {
  // The games and subject pages derive from this class, so one CreatePage call serves all three.
  std::unique_ptr<CMainAppPageUI> page;
  if (kind == StoreKind::Software) {
    page = std::make_unique<CMainAppPageUI>();
  } else if (kind == StoreKind::Games) {
    page = std::make_unique<CGameAppPageUI>();
  } else {
    // Any kind other than software and games ends here. The callback keeps the plain frame
    // pointer, so the frame must outlive the page.
    page = std::make_unique<CSubjectAppPageUI>([frame](bool visible) { frame->SetBookTabVisible(visible); });
  }
  return page->CreatePage(frame->GetFrameWindow()) ? std::move(page) : nullptr;
}

std::unique_ptr<IAppManagerPage> CPageFactory::CreateAppManager(IPageFrame* frame) {
  // The media hosts source is optional; without it the page is given null.
  auto page = std::make_unique<CAppManagerUI>(media_hosts_ ? media_hosts_() : nullptr);
  return page->CreatePageWindow(frame) ? std::move(page) : nullptr;
}

std::unique_ptr<IDownloadTaskWindow> CPageFactory::CreateDownloadTaskWindow(IPageFrame* frame,
                                                                            plat::HWND app_manager) {
  auto window = std::make_unique<CAppDownloadManagerUI>();
  return window->Create(app_manager, frame->GetFrameWindow()) ? std::move(window) : nullptr;
}
