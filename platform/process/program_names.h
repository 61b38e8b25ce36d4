// The programs the system names with their Windows file names, mapped to the file names
// they have here. Process lists, log-file choice and launches go through this table.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// "Quillmate.exe" -> "Quillmate" (any letter case of the name given). A name outside the
// table loses a trailing ".exe" the same way; a name without it comes back unchanged.
std::wstring LinuxProgramName(std::wstring_view windows_name);

}  // namespace plat
