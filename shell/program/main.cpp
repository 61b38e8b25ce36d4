// Quillmate: the GUI with its real parts (prompts, pages, media host, tray).
#include <memory>

#include "media/manager/media_manager.h"
#include "platform/system/user_prompt.h"
#include "shell/apk_association_routines.h"
#include "shell/app_win_main.h"
#include "shell/dialogs/update_dialog.h"
#include "shell/frame/tray_icon.h"
#include "shell/pages/page_factory.h"
#include "ui/backend/user_prompt_gtk.h"
#ifdef QUIL_TEST_HOOKS
#include "ui/testing/control_probe.h"
#include "ui/testing/scripted_prompt.h"
#endif

namespace {

// The prompts a person answers: GTK dialogs on a display (test builds: a script when one is
// given); without a display every question is declined.
std::unique_ptr<plat::UserPrompt> MakeUserPrompt() {
#ifdef QUIL_TEST_HOOKS
  if (auto scripted = ui::testing::CreateScriptedPromptFromEnvironment()) return scripted;
#endif
  return ui::CreateGtkUserPrompt();
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<plat::UserPrompt> prompt = MakeUserPrompt();
  plat::SetUserPrompt(prompt.get());
#ifdef QUIL_TEST_HOOKS
  ui::testing::StartControlProbe();
#endif
  CPageFactory pages([] { return std::make_unique<CMediaManager>(); });
  CApkAssociationRoutines association;
  CUpdateDialogRunner update_dialog;
  const std::unique_ptr<ITrayIcon> tray = CreateDesktopTrayIcon();
  AppParts parts;
  parts.association = &association;
  parts.update_dialog = &update_dialog;
  parts.pages = &pages;
  parts.tray = tray.get();
  const int code = AppWinMain(nullptr, CommandLineFromArgs(argc, argv), parts);
#ifdef QUIL_TEST_HOOKS
  ui::testing::StopControlProbe();
#endif
  plat::SetUserPrompt(nullptr);
  return code;
}
