// The uninstaller beside the installed programs: for the recorded install or a folder the
// package marked (anything else is left as it is), ends this user's programs that run from the
// folder, takes back the APK tie through the task helper and the URL protocol, removes what the
// install put into the folder (the person's own files there stay), the desktop's entries that
// lead into it, the install's registry values and the folders it made. The user's data and
// settings stay unless purge is asked.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// program_folder: the folder the uninstaller runs from. An exit code (kPackageRefusedFolder:
// not an install, nothing removed).
plat::DWORD RunUninstall(const std::wstring& program_folder, bool purge);
