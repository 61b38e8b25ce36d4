// Install requests that reach the main frame from outside (a web install link, a double-clicked
// .apk file, a package name) and the install thread that resolves them one at a time.
#include "shell/install_request.h"

#include <cstring>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/shell_defs.h"
#include "shell/task_commands.h"

namespace {

// Receives install requests as copied data and carries them out one after another on a single
// thread. OnCopyData copies the text and either repeats a device event to the frame or calls
// AddInstallAppFromWeb, which starts the thread when needed and posts the text to it.
// HandleInstallRequest then chooses by kind: links and package names end in QueueLinkTask, while a
// file path is sent on to the download worker. The HTTP request and the wait for the download
// window therefore delay later requests, not the frame's own messages.
constexpr int kPostRetries = 100;
constexpr char kAppDetailPage[] = "/GetAppDetailByPackageName.do?package_name=";
// Characters a package name escapes in the detail page's query beyond the ones a URL cannot hold.
constexpr char kQueryReserved[] = "&=?#+";

}  // namespace

ui::LRESULT CQuilMAMainFrameWnd::OnCopyData(ui::WPARAM wparam, ui::LPARAM lparam) {
  const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
  if (!data) return 0;
  // Bytes up to the first zero, at most cbData; none when no data came with the length.
  const char* bytes = static_cast<const char*>(data->lpData);
  const size_t length = bytes ? strnlen(bytes, data->cbData) : 0;
  // The sender's buffer is valid only while this message is handled, so the text is copied before
  // it goes to another thread.
  const std::string text(bytes ? bytes : "", length);
  switch (data->dwData) {
    case 0:
      plat::SendMessage(hwnd_, kMsgFrameDevicePresent, 0, 0);
      // The message just sent already reset this event before OnDevicePresent ran; this second
      // reset leaves it unsignalled after that work too.
      plat::ResetEvent(stop_adb_event_);
      break;
    case 1: plat::SendMessage(hwnd_, kMsgFrameDeviceGone, 1, 0); break;
    case 2: plat::SendMessage(hwnd_, kMsgFrameDeviceChanged, 2, 0); break;
    // For this code wParam carries the launch kind, not the sending window that WM_COPYDATA
    // usually names there.
    case kForwardCommandLineCode: AddInstallAppFromWeb(text, static_cast<int>(wparam)); break;
    default: break;
  }
  return 0;
}

void CQuilMAMainFrameWnd::AddInstallAppFromWeb(const std::string& text, int kind) {
  // When the thread cannot be created both fields stay zero: this request is dropped and the next
  // one tries again.
  if (!install_thread_ && !install_thread_id_) {
    plat::DWORD id = 0;
    install_thread_ = plat::CreateThread(&CQuilMAMainFrameWnd::ThreadDealCmdAppInstall, this, &id);
    install_thread_id_ = install_thread_ ? id : 0;
  }
  if (!install_thread_id_) return;
  // Posting can fail while the new thread has not reached its message loop. There is one attempt
  // and up to 100 more, 10 ms apart, so the caller may be held for about a second. Success on the
  // third attempt logs num=98.
  int left = kPostRetries;
  const auto post = [&] {
    // Each attempt builds a new string, because the post takes ownership of the one it is given.
    return plat::PostThreadObject(install_thread_id_, kMsgInstallRequest, static_cast<plat::WPARAM>(kind),
                                  std::make_unique<std::string>(text));
  };
  bool posted = post();
  while (!posted && left > 0) {
    plat::Sleep(10);
    --left;
    posted = post();
  }
  TraceLog("AddInstallAppFromWeb:channel=%d;bOK=%d;num=%d", kind, posted ? 1 : 0, left);
}

plat::DWORD CQuilMAMainFrameWnd::ThreadDealCmdAppInstall(void* parameter) {
  auto* frame = static_cast<CQuilMAMainFrameWnd*>(parameter);
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message != kMsgInstallRequest) continue;
    // Takes the posted string back into an owner, which frees it at the end of this round.
    const auto text = plat::TakePostedObject<std::string>(msg.lParam);
    if (text) frame->HandleInstallRequest(static_cast<int>(msg.wParam), *text);
  }
  return 0;
}

void CQuilMAMainFrameWnd::HandleInstallRequest(int kind, const std::string& text) {
  TraceLog("ThreadDealCmdAppInstall:%d[%s]\n", kind, text.c_str());
  // The download window comes up before the work starts, for every kind, so it is visible while a
  // slow request runs.
  if (IDownloadTaskWindow* download = download_) {
    CallOnPage(download->GetHWND(), [download] { download->CenterAndShow(); });
  }
  switch (kind) {
    case kLaunchWebLink: {
      AppTaskInfo task;
      // Starts as the raw text, which is what gets parsed if UriDecode writes nothing.
      std::string decoded = text;
      UriDecode(text, decoded);
      const bool parsed = ParseWebInstallLink(decoded, &task, download_ ? download_.load()->GetHWND() : nullptr);
      QueueLinkTask(parsed ? &task : nullptr);
      break;
    }
    case kLaunchPackageName: {
      // The name is what follows the first equals sign: "package=com.example.app" gives
      // "com.example.app". Text without the sign is dropped with no notice.
      const size_t equals = text.find('=');
      if (equals == std::string::npos) break;
      std::wstring package;
      UriEncode(kQueryReserved, package, text.substr(equals + 1));
      const std::string url = EndpointUrl(kEndpointStoreWeb, kAppDetailPage + plat::WideToUtf8(package));
      std::string body;
      // An empty answer counts as a failed request, and both lead to the cannot-download notice.
      if (HttpGet(url, body) && !body.empty()) {
        AddAppInstallTaskFromParleyo(body);
      } else {
        TraceLog("ThreadDealCmdAppInstall:%s\n", url.c_str());
        QueueLinkTask(nullptr);
      }
      break;
    }
    case kLaunchApkFile:
      AddAppInstallTaskFromDisk(UTF8ToWString(text));
      break;
    default:
      break;
  }
}

void CQuilMAMainFrameWnd::AddAppInstallTaskFromParleyo(const std::string& body) {
  AppTaskInfo task;
  const int parsed = BuildTaskFromAppDetail(body, &task, download_ ? download_.load()->GetHWND() : nullptr);
  TraceLog("AddAppInstallTaskFromParleyo:%d[%d]\n", parsed ? 2 : 0, 0);
  QueueLinkTask(parsed ? &task : nullptr);
}

// Links and package names both end here. A null task, meaning nothing usable was parsed, and a
// task the store queue refuses give the user the same notice.
void CQuilMAMainFrameWnd::QueueLinkTask(const AppTaskInfo* task) {
  if (task && QueueStoreInstall(*task)) return;
  TraceLog("app_CQuilMAMainFrameWnd::QueueLinkTask: refused, %s\n",
           task ? plat::WideToUtf8(task->DownloadUrl).c_str() : "no task");
  ShowCannotDownloadNotice();
}

void CQuilMAMainFrameWnd::AddAppInstallTaskFromDisk(const std::wstring& path) {
  // Reported before the path is tested, so an empty path is counted too.
  if (CPingBack* ping = CPingBack::GetInstance()) {
    ping->PostPingback(L"wendalapp.112.12?logtype=2&apkpath=" + path, true);
  }
  if (path.empty()) return;
  bool ready = false;
  // Waits for mgr_ui_ready_, which the manager thread sets once its windows exist. There is no
  // wait after the last test: three tests have two intervals between them.
  for (int test = 0; test < parts_.ready_tests; ++test) {
    if (mgr_ui_ready_) {
      ready = true;
      break;
    }
    // Interrupted when the frame closes.
    if (test + 1 < parts_.ready_tests &&
        plat::WaitForSingleObject(closing_event_, parts_.ready_interval_ms) == plat::WAIT_OBJECT_0) {
      return;
    }
  }
  if (!ready) {
    TraceLog("app_CQuilMAMainFrameWnd::AddAppInstallTaskFromDisk: download ui not ready, wait too long, apkpath=%s",
             plat::WideToUtf8(path).c_str());
    return;
  }
  CTaggedMsgBuilder builder;
  BuildApkInstallRequest(path, &builder);
  // The builder owns the bytes being sent and has to live until this call returns.
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(builder.Size(), kMsgTaskInstallFromPathAlt,
                                                                builder.Data());
}
