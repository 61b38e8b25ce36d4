/*
 * Turns the GUI's requests into messages for the services program or the main frame.
 * QueueStoreInstall checks a task, packs it into a tagged message and passes it to
 * SendTaskCommand, which waits for the worker window's answer and reduces it to taken or not. The
 * cannot-download notice goes another way: it is posted to the main frame, without waiting.
 */
#include "shell/task_commands.h"

#include <string>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"

namespace {

}  // namespace

bool SendTaskCommand(plat::DWORD code, const void* bytes, plat::DWORD length) {
  plat::DWORD_PTR answer = 0;
  const plat::LRESULT sent =
      CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(length, code, bytes, &answer);
  if (sent <= 0) {
    TraceLog("task command 0x%X not delivered\n", code);
    return false;
  }
  // Delivery alone is not success: the worker's answer comes back separately, and a refusal is
  // compared as a signed 64-bit value.
  if (static_cast<std::int64_t>(answer) == kTaskCommandRefused) {
    TraceLog("task command 0x%X refused\n", code);
    return false;
  }
  return true;
}

bool QueueStoreInstall(const AppTaskInfo& task) {
  // A key of 0 counts as no id. Both tests come before anything is built, so a rejected task sends
  // nothing.
  if (task.Key == 0 || !IsWebUrl(task.DownloadUrl)) return false;
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskAdded);
  // Task ids travel as the signed text of their 64 bits, as the services write them.
  builder.AddText(kTagAppId, Int64ToString(task.Key));
  builder.AddText(kTagAppName, plat::WideToUtf8(task.Name.empty() ? task.PackageName : task.Name));
  builder.AddText(kTagSize, std::to_string(task.Size));
  builder.AddText(kTagDownloadUrl, plat::WideToUtf8(task.DownloadUrl));
  builder.AddText(kTagStoreIcon, plat::WideToUtf8(task.Icon));
  builder.AddText(kTagPackageName, plat::WideToUtf8(task.PackageName));
  builder.AddText(kTagOption, std::to_string(task.Opt));
  return SendTaskCommand(kMsgTaskStoreInstall, builder.Data(), builder.Size());
}

void ShowCannotDownloadNotice() {
  const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle);
  // An open window of the notice's class and title stops a second one from being asked for.
  if (!frame || plat::FindWindow(kMalwareDialogClass, kMainFrameTitle)) return;
  plat::PostMessage(frame, kMsgAgentRefusedNotice, 0, kNoticeCannotDownload);
}
