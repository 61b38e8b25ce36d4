#include "shell/apk_association_routines.h"
#include "shell/app_win_main.h"
#include "shell/pages/page_factory.h"
#include "shell/pages/pending_parts.h"
#include "shell/frame/tray_icon.h"

int main(int argc, char** argv) {
  CPageFactory pages;
  CApkAssociationRoutines association;
  CPendingUpdateDialog update_dialog;
  const std::unique_ptr<ITrayIcon> tray = CreateDesktopTrayIcon();
  AppParts parts;
  parts.association = &association;
  parts.update_dialog = &update_dialog;
  parts.pages = &pages;
  parts.tray = tray.get();
  return AppWinMain(nullptr, CommandLineFromArgs(argc, argv), parts);
}
