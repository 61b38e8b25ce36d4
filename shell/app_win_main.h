// The entry of the GUI: the launch kind, the single instance, the update check, the
// process-wide managers, the association check, the services program, the main frame and its
// message loop, and the teardown in order.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "shell/pages/pages.h"
#include "shell/startup_steps.h"
#include "shell/frame/tray_icon.h"
#include "shell/update_check.h"

// What the start-up uses beyond the system (tests and later parts of the program replace them).
struct AppParts {
  IApkAssociation* association = nullptr;
  IUpdateDialog* update_dialog = nullptr;
  IPageFactory* pages = nullptr;
  ITrayIcon* tray = nullptr;
};

// 0 after a normal end or a start that could not go on; -1 when another instance runs.
int AppWinMain(plat::HINSTANCE instance, const std::wstring& command_line, const AppParts& parts);

// The command line as the program gets it: the text after the program path (one argument
// stays as it is, blanks included; several are joined by blanks).
std::wstring CommandLineFromArgs(int argc, char** argv);
