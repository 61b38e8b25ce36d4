#include "shell/pages/page_factory.h"

#include "shell/pages/home/connect_pages.h"

std::unique_ptr<IWizardPage> CPageFactory::CreateWizard(plat::HWND frame) { return MakeWizardPage(frame); }

std::unique_ptr<IHomePage> CPageFactory::CreateHomePage(plat::HWND frame) { return MakeHomePage(frame); }
