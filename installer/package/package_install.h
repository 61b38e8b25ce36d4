// The install package program: extracts the programs it carries (a zip appended to itself)
// into "<folder>/Dunmerra" with the install's mark, then records the install, writes the
// desktop's entries and ties APK files to the program through the task helper. A folder of
// that name is replaced only when it is an earlier install (recorded or marked).
#pragma once

#include <string>
#include <vector>

#include "platform/base/win_types.h"

struct PackageOptions {
  std::wstring folder;  // empty: the last install's folder on an update, else "Program Files"
  bool update = false;  // "/SILENT /EXTERNALPARA": the updater's run
};

// Reads the package's arguments (program name first). False for an argument it does not know.
bool ParsePackageArgs(const std::vector<std::wstring>& args, PackageOptions* options);

// Installs from the archive (the package's own file in production). An exit code.
plat::DWORD RunPackage(const PackageOptions& options, const std::wstring& archive);

// Extracts every entry of archive into folder, marking the entries stored as runnable
// runnable; the names of the files extracted are added to names (when given). False when an
// entry could not be extracted.
bool ExtractPayload(const std::wstring& archive, const std::wstring& folder,
                    std::vector<std::wstring>* names = nullptr);
