#include "shell/pages/home/connect_pages.h"

#include "platform/window/window.h"
#include "shell/pages/home/home_page_ui.h"
#include "shell/pages/wizard/wizard_ui_dialog.h"
#include "shell/shell_defs.h"

namespace {

// The frame's wizard, made on this thread before the home page.
CWizardUIDialog* WizardOf(IPageFrame* frame) {
  const plat::HWND window = plat::FindWindowEx(frame->GetFrameWindow(), nullptr, kWizardClass, kWizardTitle);
  if (!window) return nullptr;
  auto* object = reinterpret_cast<ui::CWindowWnd*>(plat::GetWindowLongPtr(window, plat::GWLP_USERDATA));
  return dynamic_cast<CWizardUIDialog*>(object);
}

}  // namespace

std::unique_ptr<IWizardPage> MakeWizardPage(IPageFrame* frame) {
  auto wizard = std::make_unique<CWizardUIDialog>(frame);
  return wizard->CreateWizard(nullptr) ? std::move(wizard) : nullptr;
}

std::unique_ptr<IHomePage> MakeHomePage(IPageFrame* frame) {
  CWizardUIDialog* wizard = WizardOf(frame);
  auto home = std::make_unique<CHomePageUI>(frame);
  if (!home->CreatePage(wizard)) return nullptr;
  if (wizard) wizard->SetHomePage(home.get());
  return home;
}
