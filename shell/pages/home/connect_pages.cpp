/*
 * Constructs a page and then runs its separate creation step; if that step fails, the object is
 * destroyed here and the caller gets null.
 */
#include "shell/pages/home/connect_pages.h"

#include "shell/pages/home/home_page_ui.h"
#include "shell/pages/wizard/wizard_ui_dialog.h"

std::unique_ptr<IWizardPage> MakeWizardPage(IPageFrame* frame) {
  auto wizard = std::make_unique<CWizardUIDialog>(frame);
  return wizard->CreateWizard() ? std::move(wizard) : nullptr;
}

std::unique_ptr<IHomePage> MakeHomePage(IPageFrame* frame) {
  auto home = std::make_unique<CHomePageUI>(frame);
  return home->CreatePage() ? std::move(home) : nullptr;
}
