// The uninstaller beside the installed programs: ends this user's programs that run from the
// folder, takes back the APK tie through the task helper and the URL protocol, removes the
// programs, the desktop's entries, the install's registry values and the folders it made. The
// user's data and settings stay unless purge is asked.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// program_folder: the folder the uninstaller runs from. An exit code.
plat::DWORD RunUninstall(const std::wstring& program_folder, bool purge);
