// The desktop's entries of an installed program folder: the launcher with its icon in the
// icon theme, and the services' autostart entry. Written for the user who runs the install;
// a root install writes them to the system's folders for every account, with the launcher as
// the system's default for APK files.
#pragma once

#include <string>

// Quotes a program path for a desktop entry's Exec key (quoting and escaping by the desktop
// entry rules, then escaped again as a string value).
std::wstring DesktopExecQuote(const std::wstring& program);

// Writes the launcher, the icon and the autostart entry for the programs in program_folder.
// True when all were written.
bool WriteDesktopEntries(const std::wstring& program_folder);
// Removes what WriteDesktopEntries wrote for the programs in program_folder: an entry only when
// it runs a program of that folder (the launcher takes its icon and the APK default with it),
// and the folders made for them once empty.
void RemoveDesktopEntries(const std::wstring& program_folder);

// Where the entries live (for tests and the uninstaller).
std::wstring LauncherEntryPath();
std::wstring AutostartEntryPath();
std::wstring IconPath();
std::wstring SystemMimeDefaultsPath();
