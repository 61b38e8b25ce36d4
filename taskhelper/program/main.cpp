// QuilmTask: the task helper.
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "taskhelper/task_win_main.h"

// Every argument is widened from UTF-8, the program path included, which TaskWinMain's count of
// two relies on.
int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(plat::Utf8ToWide(argv[i]));
  return TaskWinMain(args);
}
