// In place of the shell's change notice: after the registry's file-type or URL-protocol ties
// changed, SHChangeNotify(SHCNE_ASSOCCHANGED, ...) mirrors them into the desktop's own files,
// so the desktop opens those files and links with the registered command:
//   - a type: HKCR "<ext>" names a ProgID whose "Shell\Open\Command" is set (extensions with a
//     known MIME type: ".apk");
//   - a protocol: an HKCR key with the value "URL Protocol" and a "Shell\Open\Command".
// Each tie becomes "$XDG_DATA_HOME/applications/quil-<name>.desktop" (name: the ProgID or
// protocol in lower case; Exec from the command, "%1" as the file or link) and the default
// application of its MIME type ("x-scheme-handler/<protocol>" for a protocol) in
// "$XDG_CONFIG_HOME/mimeapps.list". Ties that are gone lose both. Other entries stay; a
// mimeapps.list left with no entry at all once ours are gone is removed.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;

void SHChangeNotify(LONG event_id, UINT flags, const void* item1, const void* item2);

// The desktop entry and the mimeapps.list the notice writes (XDG_DATA_HOME, XDG_CONFIG_HOME,
// else under the home folder).
std::wstring XdgApplicationsFolder();
std::wstring XdgMimeAppsList();
// The user's data and configuration folders of the XDG base directories (no trailing '/').
std::wstring XdgDataHome();
std::wstring XdgConfigHome();
std::wstring XdgCacheHome();
// The system's folders for every account: /usr/local/share and /etc/xdg (below
// $QUIL_SYSTEM_ROOT when it is set, for tests). No trailing '/'.
std::wstring XdgSystemDataFolder();
std::wstring XdgSystemConfigFolder();

}  // namespace plat
