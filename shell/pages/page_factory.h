// The program's pages: the built ones, and stand-ins for the pages whose code is not here yet.
#pragma once

#include "shell/pages/page_placeholders.h"

class CPageFactory : public CPlaceholderPageFactory {
 public:
  std::unique_ptr<IWizardPage> CreateWizard(plat::HWND frame) override;
  std::unique_ptr<IHomePage> CreateHomePage(plat::HWND frame) override;
};
