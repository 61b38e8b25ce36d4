/*
 * Sorts a run by its arguments: a sole argument that DispatchCommandWord accepts is finished
 * there, and everything else goes to the crash request parser, with the trace log open around
 * both.
 */
#include "taskhelper/task_words.h"

#include "foundation/base/trace_log.h"
#include "platform/code_page.h"
#include "taskhelper/crash_report.h"
#include "taskhelper/task_constants.h"
#include "taskhelper/task_pingback.h"

bool DispatchCommandWord(const std::wstring& argument) {
  for (const wchar_t* word : {kWordRelatedApk, kWordRelatedUrlProtocol, kWordApkRelatedQuilApk,
                              kWordUnInstallQuilApk}) {
    if (argument == word) {
      TraceLog("DispatchCommandWord: %s", plat::WideToUtf8(argument).c_str());
      return true;
    }
  }
  // Both words do the same: build the suffix, which fills empty registry values. No record is
  // sent.
  if (argument == kWordSetupPingback || argument == kWordUninstallPingback) {
    BuildTaskUrlSuffix();
    return true;
  }
  return false;
}

int TaskWinMain(const std::vector<std::wstring>& args) {
  InitTraceLog();
  // A word is the one and only argument; anything else is read as a crash request.
  if (!(args.size() == 2 && DispatchCommandWord(args[1]))) {
    CrashRequest request;
    if (ParseCrashCommandLine(args, &request)) RunCrashReport(request);
  }
  UninitTraceLog();
  return 0;
}
