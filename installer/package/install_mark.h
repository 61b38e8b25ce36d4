// The mark an install writes into the program folder it puts in place: a first line that says
// what the file is, then the names the install put into the folder, one a line ('/' between
// folders). A folder of the program folder's name is replaced or removed only when it carries
// the mark or is the recorded install, and an uninstall removes only the names it lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file/folder_tree.h"

// Writes the mark into program_folder, listing names (relative to the folder) and the mark.
bool WriteInstallMark(const std::wstring& program_folder, const std::vector<std::wstring>& names);

// The names the mark of program_folder lists that stay inside it (a name that is absolute or
// climbs out is left out); nullopt when the folder carries no mark (none, a link, not ours).
std::optional<std::vector<std::wstring>> ReadInstallMark(const std::wstring& program_folder);

// Whether program_folder_name (links resolved) is the install the registry records.
bool IsRecordedInstall(const std::wstring& program_folder_name);

// Whether the program folder below folder may be installed into: there is none, or it is this
// system's install (the recorded one, or one that carries the mark; a link or a file is never
// one). The dialog and the package both judge the folder their walk reached, by its name with
// links resolved, so they agree on it.
bool ProgramFolderIsFreeOrOwn(const plat::HeldFolder& folder);

// The files (and links) below program_folder, relative to it, that are not among the installed
// names: what the person put there.
std::vector<std::wstring> FilesNotInstalled(const std::wstring& program_folder,
                                            const std::vector<std::wstring>& installed);
