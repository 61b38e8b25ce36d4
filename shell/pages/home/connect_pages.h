// The wizard and the home page of the main frame, as the page factory makes them on
// "UIThread". Neither knows the other's class: each reaches the other through the frame.
#pragma once

#include <memory>

#include "shell/pages/pages.h"

std::unique_ptr<IWizardPage> MakeWizardPage(IPageFrame* frame);
std::unique_ptr<IHomePage> MakeHomePage(IPageFrame* frame);
