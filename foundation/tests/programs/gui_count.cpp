// Waits (a minute at most) until the process list shows as many programs named as the GUI, of
// any user, as its argument says; then prints how many it shows and how many of them
// CountGuiProcesses counts: "<listed> <counted>".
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
  long seen = 0;
  for (int poll = 0; poll < 6000 && seen < listed; ++poll) {
    if (poll > 0) plat::Sleep(10);
    std::vector<plat::ProcessEntry> processes;
    plat::ListProcesses(&processes);
    seen = std::count_if(processes.begin(), processes.end(),
                         [&](const plat::ProcessEntry& process) { return process.exe_name == gui; });
  }
  int count = -1;
  if (!CUtilityFuncs::CountGuiProcesses(&count)) return 1;
  std::printf("%ld %d\n", seen, count);
  return 0;
}
