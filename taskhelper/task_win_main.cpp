/*
 * Decides from the arguments what one run of the helper does. TaskWinMain keeps the trace log open
 * around the whole run and offers a sole argument to DispatchCommandWord before trying a crash
 * request. The association words each work through a CApkAssociation of their own, while the
 * statistics words only build the URL suffix.
 */
#include "taskhelper/task_win_main.h"

#include "foundation/association/apk_association.h"
#include "foundation/base/trace_log.h"
#include "taskhelper/crash_report.h"
#include "taskhelper/task_constants.h"
#include "taskhelper/task_pingback.h"

bool DeleteQuilApkForQuilApkKey(const CApkAssociation& association) {
  // Only this installation's association is removed.
  if (!association.IsOpenCommandCurrent()) return false;
  return association.DeleteQuilApkForQuilApkKey();
}

bool DispatchCommandWord(const std::wstring& argument) {
  if (argument == kWordRelatedApk) {
    const CApkAssociation association;
    const int state = association.IsApkRelated();
    TraceLog("spkState=%d\n", state);
    // The state was read once, before any change, so at most one of the two branches runs; any
    // other state leaves the association untouched.
    if (state == kApkRelationNone) association.ApkRelatedQuilApk();
    if (state == kApkRelationOther) {
      association.ApkRelatedQuilApk();
      association.AddToOpenWith();
    }
    return true;
  }
  if (argument == kWordRelatedUrlProtocol) {
    const CApkAssociation association;
    RelatedURLProtocol(association.OpenCommand());
    return true;
  }
  if (argument == kWordApkRelatedQuilApk) {
    const CApkAssociation association;
    association.ApkRelatedQuilApk();
    return true;
  }
  if (argument == kWordUnInstallQuilApk) {
    const CApkAssociation association;
    // The result is ignored: the word counts as handled even when another installation's
    // association was kept.
    DeleteQuilApkForQuilApkKey(association);
    return true;
  }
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
