// The mark an install writes into the program folder it puts in place: a first line that says
// what the file is, then the names the install put into the folder, one a line ('/' between
// folders). A folder of the program folder's name is replaced or removed only when it carries
// the mark or is the recorded install, and an uninstall removes only the names it lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Writes the mark into program_folder, listing names (relative to the folder) and the mark.
bool WriteInstallMark(const std::wstring& program_folder, const std::vector<std::wstring>& names);

// The names the mark of program_folder lists that stay inside it (a name that is absolute or
// climbs out is left out); nullopt when the folder carries no mark (none, a link, not ours).
std::optional<std::vector<std::wstring>> ReadInstallMark(const std::wstring& program_folder);
