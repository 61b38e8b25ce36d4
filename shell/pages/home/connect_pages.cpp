#include "shell/pages/home/connect_pages.h"

#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/pages/home/home_page_ui.h"
#include "shell/pages/wizard/wizard_ui_dialog.h"
#include "shell/shell_defs.h"

namespace {

// The frame's side of the pages' interface, made before the page that uses it.
struct FrameLink {
  explicit FrameLink(CQuilMAMainFrameWnd* frame) : link(frame) {}
  MainFrameConnect link;
};

class CFrameWizard : private FrameLink, public CWizardUIDialog {
 public:
  explicit CFrameWizard(CQuilMAMainFrameWnd* frame) : FrameLink(frame), CWizardUIDialog(&link) {}
};

class CFrameHomePage : private FrameLink, public CHomePageUI {
 public:
  explicit CFrameHomePage(CQuilMAMainFrameWnd* frame) : FrameLink(frame), CHomePageUI(&link) {}
};

CWizardUIDialog* WizardOf(plat::HWND frame) {
  const plat::HWND window = plat::FindWindowEx(frame, nullptr, kWizardClass, kWizardTitle);
  if (!window) return nullptr;
  auto* object = reinterpret_cast<ui::CWindowWnd*>(plat::GetWindowLongPtr(window, plat::GWLP_USERDATA));
  return dynamic_cast<CWizardUIDialog*>(object);
}

}  // namespace

std::unique_ptr<IWizardPage> MakeWizardPage(plat::HWND frame) {
  CQuilMAMainFrameWnd* main = CQuilMAMainFrameWnd::FromHandle(frame);
  if (!main) return nullptr;
  auto wizard = std::make_unique<CFrameWizard>(main);
  return wizard->CreateWizard(nullptr) ? std::move(wizard) : nullptr;
}

std::unique_ptr<IHomePage> MakeHomePage(plat::HWND frame) {
  CQuilMAMainFrameWnd* main = CQuilMAMainFrameWnd::FromHandle(frame);
  if (!main) return nullptr;
  CWizardUIDialog* wizard = WizardOf(frame);
  auto home = std::make_unique<CFrameHomePage>(main);
  if (!home->CreatePage(wizard)) return nullptr;
  if (wizard) wizard->SetHomePage(home.get());
  return home;
}
