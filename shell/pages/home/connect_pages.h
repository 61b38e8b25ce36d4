// The wizard and the home page of the main frame, as the page factory makes them on
// "UIThread": the wizard first, then the home page, which links itself with the wizard.
#pragma once

#include <memory>

#include "shell/pages/pages.h"

std::unique_ptr<IWizardPage> MakeWizardPage(IPageFrame* frame);
std::unique_ptr<IHomePage> MakeHomePage(IPageFrame* frame);
