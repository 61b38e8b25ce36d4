// The uninstaller beside the installed programs ("--purge" also removes the user's data).
#include <string>

#include "foundation/base/trace_log.h"
#include "installer/package/install_package.h"
#include "installer/package/package_uninstall.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"

int main(int argc, char** argv) {
  const bool purge = argc == 2 && plat::Utf8ToWide(argv[1]) == kPurgeSwitch;
  if (argc > 1 && !purge) return static_cast<int>(kPackageFailed);
  InitTraceLog();
  const plat::DWORD result = RunUninstall(plat::GetProgramFolder(), purge);
  UninitTraceLog();
  return static_cast<int>(result);
}
