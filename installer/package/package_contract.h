// What the setup library and the install package program agree on: the package's name, the
// folder it installs into below the chosen one, its work folder and its exit codes.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// The install package beside the setup program (mapped to its file name like every ".exe").
inline constexpr wchar_t kInstallPackage[] = L"Dunmerra.exe";
// The programs land in this folder below the chosen install folder.
inline constexpr wchar_t kProductFolder[] = L"Dunmerra";
// The package's words: the install folder ("/D=<folder>", one argument), and the updater's.
inline constexpr wchar_t kFolderSwitch[] = L"/D=";
inline constexpr wchar_t kSilentSwitch[] = L"/SILENT";
inline constexpr wchar_t kExternalSwitch[] = L"/EXTERNALPARA";
// The install's mark in the program folder (install_mark.h).
inline constexpr wchar_t kInstallMark[] = L".dunmerra-install";
// The uninstaller beside the installed programs, and its word that also removes user data.
inline constexpr wchar_t kUninstaller[] = L"DunmerraUninstall";
inline constexpr wchar_t kPurgeSwitch[] = L"--purge";
inline constexpr wchar_t kSilentUninstallSwitch[] = L"/S";

constexpr plat::DWORD kPackageSucceeded = 0;
constexpr plat::DWORD kPackageFailed = 1;
// The install folder, or a folder of the program folder's name in it that is not an install,
// was left as it was; the uninstaller's folder is not an install.
constexpr plat::DWORD kPackageRefusedFolder = 2;

// The folder the programs of an install into folder live in (folder/Dunmerra).
std::wstring ProductFolderIn(const std::wstring& folder);
// The package's work folder while it extracts (removed when the package is ended early).
std::wstring PackageWorkFolder(const std::wstring& folder, plat::DWORD package_process_id);
// Why an install folder's name cannot be used (empty when it can): not absolute, with "..",
// "/" or a folder of the system.
std::wstring CheckInstallFolderName(const std::wstring& folder);
// Why a folder other accounts could write cannot be used (open names it).
std::wstring OpenFolderRefusal(const std::wstring& open);
// Why an install folder cannot be used (empty when it can): its name, open to other accounts
// (it or a folder above it, as far as it exists), no folder of this account's where it would
// be made, or a folder of the program folder's name in it that is not an install. Nothing is
// made: the install package makes what is missing, and judges again what it made.
std::wstring CheckInstallFolder(const std::wstring& folder);
