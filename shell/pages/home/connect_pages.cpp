#include "shell/pages/home/connect_pages.h"

#include "shell/pages/home/home_page_ui.h"
#include "shell/pages/wizard/wizard_ui_dialog.h"

std::unique_ptr<IWizardPage> MakeWizardPage(IPageFrame* frame) {
  auto wizard = std::make_unique<CWizardUIDialog>(frame);
  return wizard->CreateWizard(nullptr) ? std::move(wizard) : nullptr;
}

std::unique_ptr<IHomePage> MakeHomePage(IPageFrame* frame) {
  // The frame's wizard, made on this thread before the home page.
  auto* wizard = dynamic_cast<CWizardUIDialog*>(frame->Wizard());
  auto home = std::make_unique<CHomePageUI>(frame);
  if (!home->CreatePage(wizard)) return nullptr;
  if (wizard) wizard->SetHomePage(home.get());
  return home;
}
