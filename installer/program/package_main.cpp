// The install package: the programs it carries go into "<folder>/Dunmerra" ("/D=<folder>").
#include <string>
#include <vector>

#include "foundation/base/trace_log.h"
#include "installer/package/package_contract.h"
#include "installer/package/package_install.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"

// Arguments that do not parse end in kPackageFailed before RunPackage is called, so nothing is
// installed.
int main(int argc, char** argv) {
  InitTraceLog();
  std::vector<std::wstring> args;
  // Starts at 0 because ParsePackageArgs expects the program name first.
  for (int i = 0; i < argc; ++i) args.push_back(plat::Utf8ToWide(argv[i]));
  PackageOptions options;
  const plat::DWORD result = ParsePackageArgs(args, &options)
                                 ? RunPackage(options, plat::GetModuleFileName())
                                 : kPackageFailed;
  // The log is closed only after the install, which may still write to it.
  UninitTraceLog();
  return static_cast<int>(result);
}
