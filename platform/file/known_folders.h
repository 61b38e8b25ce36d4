// Known folders: where the Windows folders the system names live on this platform.
// Folder results that Windows gives with a trailing backslash end in '/' here.
//
//   "%APPDATA%\Dunmerra\"  $QUIL_APPDATA, else $XDG_DATA_HOME/Dunmerra/, else ~/.local/share/Dunmerra/
//   program folder         folder of /proc/self/exe; $QUIL_PROGRAM_DIR overrides it (tests place
//                          stand-in programs there)
//   "Program Files"        $QUIL_PROGRAM_FILES, else /opt for root, ~/.local/opt for a user
//   temp folder            $TMPDIR, else /tmp
//   "My Pictures"          XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Pictures
//                          when it exists, else the home folder
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

constexpr int CSIDL_APPDATA = 0x001A;        // parent of the per-user data folder
constexpr int CSIDL_PROGRAM_FILES = 0x0026;  // /opt, or ~/.local/opt for a user
constexpr int CSIDL_MYPICTURES = 0x0027;     // the person's pictures folder
constexpr int CSIDL_PROFILE = 0x0028;        // the user's home
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The per-user data folder "%APPDATA%\Dunmerra\", with a trailing '/'; not created here.
std::wstring GetAppDataFolder();

// The running program's full path (with $QUIL_PROGRAM_DIR: that folder + the program's name).
std::wstring GetModuleFileName();

// The running program's folder, with a trailing '/'.
std::wstring GetProgramFolder();

// The user's home folder ($HOME, else the password database), without a trailing '/'.
std::wstring GetHomeFolder();

// GetTempPath: the temp folder with a trailing '/'.
std::wstring GetTempPath();

// SHGetFolderPath: the folder of a CSIDL value without a trailing '/'; CSIDL_FLAG_CREATE in
// csidl creates it when missing. E_INVALIDARG for an unknown value, E_FAIL when it cannot be
// created.
HRESULT SHGetFolderPath(int csidl, std::wstring* path);

// SHGetSpecialFolderPath: TRUE with the folder, FALSE for an unknown value or a failed create.
BOOL SHGetSpecialFolderPath(std::wstring* path, int csidl, BOOL create);

// ExpandEnvironmentStrings: replaces %NAME% by the variable's value. APPDATA, TEMP, TMP,
// USERPROFILE and PROGRAMFILES name the folders above ("%APPDATA%\Dunmerra" is always the
// per-user data folder); other names come from the environment; unknown ones stay as written.
std::wstring ExpandEnvironmentStrings(std::wstring_view text);

}  // namespace plat
