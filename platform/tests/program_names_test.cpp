// Tests of the Windows program names mapped to this platform's.
#include "platform/process/program_names.h"

#include <gtest/gtest.h>

// Checks a table of Windows names: a final .exe goes whatever its case, some names also get a
// spelling of their own, and a bare .exe stays whole.
TEST(ProgramNames, MapsWindowsNamesToLinuxFileNames) {
  const struct {
    const wchar_t* windows;
    const wchar_t* here;
  } cases[] = {
      {L"Quillmate.exe", L"Quillmate"},   {L"QUILMSERVICES.EXE", L"QuilmServices"},
      {L"kvadb.exe", L"kvadb"},           {L"DPInst64.exe", L"DPInst"},
      {L"Other.exe", L"Other"},           {L"adb", L"adb"},
      {L".exe", L".exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::LinuxProgramName(c.windows), c.here) << c.windows;
}
