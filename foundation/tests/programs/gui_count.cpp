// Prints how many GUI programs of this user run (CountGuiProcesses), once the process list shows
// as many programs named as the GUI, of any user, as its argument says (waited for a minute at
// most).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/utility/utility_funcs.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

int main(int argc, char** argv) {
  const long listed = argc > 1 ? std::atol(argv[1]) : 0;
  const std::wstring gui = plat::LinuxProgramName(L"Quillmate.exe");
  for (int poll = 0; poll < 6000; ++poll) {
    std::vector<plat::ProcessEntry> processes;
    plat::ListProcesses(&processes);
    if (std::count_if(processes.begin(), processes.end(),
                      [&](const plat::ProcessEntry& process) { return process.exe_name == gui; }) >= listed) {
      break;
    }
    plat::Sleep(10);
  }
  int count = -1;
  if (!CUtilityFuncs::CountGuiProcesses(&count)) return 1;
  std::printf("%d\n", count);
  return 0;
}
