// The user prompts (message box, open, save and folder choosers) as GTK dialogs on the
// display thread. The asking thread waits for the answer while it keeps handling its own
// messages; a dialog closed by the desktop is the declining answer.
#pragma once

#include <memory>

#include "platform/system/user_prompt.h"

namespace ui {

// The GTK prompts, or null when the display is not drawn (headless).
std::unique_ptr<plat::UserPrompt> CreateGtkUserPrompt();

// The answer of a message box that was closed without a choice: the one that changes nothing.
int DecliningAnswer(plat::UINT type);

}  // namespace ui
