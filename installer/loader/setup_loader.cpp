/*
 * Checks that an install can run at all, then loads the setup library and calls one of its two
 * exports. RunSetup leads: the package must stand beside the program and, for the dialog, a
 * display must be there, before the library is tried. Because the library is loaded at run time, a
 * missing shared object comes back as an error text that can be explained, instead of keeping this
 * program from starting. Reasons go to stderr in both modes; message boxes appear only when the
 * run is not silent.
 */
#include "installer/loader/setup_loader.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "installer/package/package_contract.h"
#include "installer/setup_defs.h"
#include "installer/setup_exports.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/file/file_util.h"
#include "platform/file/known_folders.h"
#include "platform/process/program_names.h"
#include "platform/system/dynamic_library.h"
#include "platform/system/user_prompt.h"
#include "platform/window/window.h"

namespace {

// The prefix leaves out the version at the end of a library's name, so "libz.so.1" finds "libz.so"
// and gives zlib1g.
struct LibraryPackage {
  std::string_view prefix;
  std::string_view package;
};

// The shared objects the setup library needs beyond the C++ runtime, by the Debian package
// that brings each.
constexpr std::array<LibraryPackage, 20> kLibraryPackages{{
    {"libgtk-3.so", "libgtk-3-0"},
    {"libgdk-3.so", "libgtk-3-0"},
    {"libwebkit2gtk-4.1.so", "libwebkit2gtk-4.1-0"},
    {"libjavascriptcoregtk-4.1.so", "libjavascriptcoregtk-4.1-0"},
    {"libsoup-3.0.so", "libsoup-3.0-0"},
    {"libayatana-appindicator3.so", "libayatana-appindicator3-1"},
    {"libcairo.so", "libcairo2"},
    {"libpango-1.0.so", "libpango-1.0-0"},
    {"libpangocairo-1.0.so", "libpangocairo-1.0-0"},
    {"libglib-2.0.so", "libglib2.0-0"},
    {"libgobject-2.0.so", "libglib2.0-0"},
    {"libPoco", "libpoco-dev"},
    {"libsqlcipher.so", "libsqlcipher0"},
    {"libcurl.so", "libcurl4"},
    {"libjsoncpp.so", "libjsoncpp25"},
    {"libminizip.so", "libminizip1"},
    {"libpng16.so", "libpng16-16"},
    {"libjpeg.so", "libjpeg62-turbo"},
    {"libz.so", "zlib1g"},
    {"libX11.so", "libx11-6"},
}};

void ExplainLoadFailure(const std::string& error, bool silent) {
  std::fprintf(stderr, "%s cannot be loaded: %s\n", plat::WideToUtf8(kSetupLibrary).c_str(), error.c_str());
  const std::string missing = plat::MissingLibraryName(error);
  const std::string package = PackageOfLibrary(missing);
  // A library that is not in the table gives no advice; the loader's own reason has been printed
  // already.
  if (!package.empty()) {
    std::fprintf(stderr, "Install the missing package first: sudo apt-get install %s\n", package.c_str());
  }
  if (!silent) {
    plat::GetUserPrompt().MessageBox(nullptr, kCannotInstallText, kFailedCaption, plat::MB_OK);
  }
}

// The setup installs what its package carries: without the package beside it there is
// nothing to install (the build stages both in its "setup" folder).
bool PackageBeside(bool silent) {
  // Only the file's presence is tested here, not its content.
  const std::wstring package = plat::GetProgramFolder() + plat::LinuxProgramName(kInstallPackage);
  if (plat::PathFileExists(package)) return true;
  std::fprintf(stderr,
               "QuilmSetupEXE: its install package %s is missing. Run the setup program from the setup "
               "folder, where it stands beside its package (the build stages it with "
               "\"cmake --build <build folder> --target setup_stage\" in <build folder>/setup).\n",
               plat::WideToUtf8(package).c_str());
  if (!silent) plat::GetUserPrompt().MessageBox(nullptr, kCannotInstallText, kFailedCaption, plat::MB_OK);
  return false;
}

// The dialog needs a desktop to show on.
bool DisplayThere() {
  std::wstring display;
  // Either variable is enough, so an X11 or a Wayland session will do.
  if (plat::GetEnvironmentVariable(L"DISPLAY", &display) > 0 || plat::GetEnvironmentVariable(L"WAYLAND_DISPLAY", &display) > 0) {
    return true;
  }
  std::fprintf(stderr, "QuilmSetupEXE: the install dialog needs a desktop (no DISPLAY here); \"QuilmSetupEXE /S\" "
                       "installs without one.\n");
  return false;
}

}  // namespace

std::string PackageOfLibrary(const std::string& library) {
  // The first matching prefix wins. "libPoco" has no ".so", so one entry covers the whole family,
  // such as libPocoNet.so; an empty name matches nothing.
  for (const LibraryPackage& entry : kLibraryPackages) {
    if (library.starts_with(entry.prefix)) return std::string(entry.package);
  }
  return {};
}

int RunSetup(bool silent) {
  // The order matters: a missing package is reported first in both modes, and the display is asked
  // for only when the dialog is wanted, so a silent install runs without a desktop.
  if (!PackageBeside(silent) || (!silent && !DisplayThere())) return 1;
  if (!silent) plat::CoInitialize(nullptr);
  std::string error;
  const plat::HMODULE library = plat::LoadLibrary(plat::GetProgramFolder() + kSetupLibrary, &error);
  // Stays 1 when the library does not load or lacks the export; otherwise the export's own result
  // replaces it.
  int result = 1;
  if (!library) {
    ExplainLoadFailure(error, silent);
  } else if (silent) {
    if (auto silent_inst = reinterpret_cast<SilentInstProc>(plat::GetProcAddress(library, kSilentInstExport))) {
      result = silent_inst();
    }
  } else if (auto show = reinterpret_cast<ShowInstDialogProc>(plat::GetProcAddress(library, kShowInstDialogExport))) {
    result = show(nullptr);
  }
  // Matches the CoInitialize above, which a silent run skips as well.
  if (!silent) plat::CoUninitialize();
  return result;
}
