// The small tables of the setup: desktop quoting, missing libraries by package. The install
// dialog's own tests run on an X display (tests/drawn).
#include <gtest/gtest.h>

#include "installer/loader/setup_loader.h"
#include "installer/package/desktop_entries.h"
#include "platform/system/dynamic_library.h"

namespace {

TEST(SetupTables, DesktopExecQuotingAndMissingLibraries) {
  const struct {
    const wchar_t* program;
    const wchar_t* exec;
  } quoting[] = {
      {L"/opt/Dunmerra/Quillmate", L"\"/opt/Dunmerra/Quillmate\""},
      {L"/home/a b/Dunmerra/Quillmate", L"\"/home/a b/Dunmerra/Quillmate\""},
      {L"/x/$HOME`id`/100%/q\"uote", L"\"/x/\\\\$HOME\\\\`id\\\\`/100%%/q\\\\\"uote\""},
      {L"/x/back\\slash", L"\"/x/back\\\\\\\\slash\""},
  };
  for (const auto& row : quoting) EXPECT_EQ(DesktopExecQuote(row.program), row.exec) << row.program;

  const struct {
    const char* error;
    const char* package;
  } missing[] = {
      {"/s/libQuilmSetupDLL.so: libwebkit2gtk-4.1.so.0: cannot open shared object file: No such file or directory",
       "libwebkit2gtk-4.1-0"},
      {"/s/libQuilmSetupDLL.so: libgtk-3.so.0: cannot open shared object file: No such file", "libgtk-3-0"},
      {"/s/libQuilmSetupDLL.so: cannot open shared object file: No such file or directory", ""},
      {"/s/libQuilmSetupDLL.so: undefined symbol: foo", ""},
  };
  for (const auto& row : missing) {
    EXPECT_EQ(PackageOfLibrary(plat::MissingLibraryName(row.error)), row.package) << row.error;
  }
}

}  // namespace
