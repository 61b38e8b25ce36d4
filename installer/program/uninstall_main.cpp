// The uninstaller beside the installed programs ("--purge" also removes the user's data; "/S",
// the setup's word for silent, is accepted: the uninstaller never asks anything).
#include <cstdio>
#include <string>

#include "foundation/base/trace_log.h"
#include "installer/package/package_contract.h"
#include "installer/package/package_uninstall.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"

int main(int argc, char** argv) {
  bool purge = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = plat::Utf8ToWide(argv[i]);
    if (arg == kPurgeSwitch) {
      purge = true;
    } else if (arg != kSilentUninstallSwitch) {
      std::fprintf(stderr,
                   "usage: %s [%s] [%s]\n"
                   "Removes Dunmerra from the folder this program stands in, with its menu entry, its\n"
                   "autostart entry and its file ties; your data stays unless %s is given.\n",
                   argv[0], plat::WideToUtf8(kPurgeSwitch).c_str(), plat::WideToUtf8(kSilentUninstallSwitch).c_str(),
                   plat::WideToUtf8(kPurgeSwitch).c_str());
      return static_cast<int>(kPackageFailed);
    }
  }
  InitTraceLog();
  const plat::DWORD result = RunUninstall(plat::GetProgramFolder(), purge);
  UninitTraceLog();
  return static_cast<int>(result);
}
