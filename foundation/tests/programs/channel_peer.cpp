// The other end of the channel in tests: opens the worker window or the IPC window and answers
// through CWorkerWndChannel.
//   channel_peer worker|ui echo|hang:<ms> <token>
// Every message is answered with <token>. In "echo" mode a WM_COPYDATA is sent back to the
// other side's window with the same code and a tagged message whose tag 40 reads
// "echo:<tag 40 received>|cb=<cbData>|null=<lpData was null>". Code kQuitCode ends the program.
// Prints "ready" once its window exists.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/window/window.h"

using namespace plat;

namespace {

constexpr DWORD kQuitCode = 0x7FFF;
constexpr UINT kSendReply = WM_USER + 1;

bool g_is_worker = false;
unsigned g_hang_ms = 0;
LRESULT g_token = 0;
DWORD g_reply_code = 0;
std::string g_reply_text;

void SendReply() {
  CTaggedMsgBuilder reply;
  reply.Begin(static_cast<std::uint16_t>(g_reply_code));
  reply.AddText(kTagJson, g_reply_text);
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (g_is_worker) {
    channel->SendCopyDataToUI(reply.Size(), g_reply_code, reply.Data());
  } else {
    channel->SendCopyDataToWorkerTimeout(reply.Size(), g_reply_code, reply.Data());
  }
}

LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data->dwData == kQuitCode) {
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return g_token;
    }
    if (g_hang_ms != 0) {
      Sleep(g_hang_ms);
      return g_token;
    }
    CTaggedMsgParser request(data->lpData, data->cbData);
    g_reply_code = static_cast<DWORD>(wparam);
    g_reply_text = "echo:" + CTaggedMsgParser::GetFieldString(&request, kTagJson) +
                   "|cb=" + std::to_string(data->cbData) +
                   "|null=" + std::to_string(data->lpData == nullptr);
    // Answer after returning: the sender waits for this procedure first.
    PostMessage(hwnd, kSendReply, 0, 0);
    return g_token;
  }
  if (message == kSendReply) {
    SendReply();
    return 0;
  }
  if (message >= WM_USER) {
    if (g_hang_ms != 0) Sleep(g_hang_ms);
    return g_token;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_is_worker = std::string(argv[1]) == "worker";
  const std::string mode = argv[2];
  if (mode.rfind("hang:", 0) == 0) g_hang_ms = static_cast<unsigned>(std::atoi(mode.c_str() + 5));
  g_token = std::atoi(argv[3]);

  const wchar_t* class_name = g_is_worker ? kWorkerWndClass : kUiWndClass;
  WNDCLASS window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.lpszClassName = class_name;
  if (!RegisterClass(&window_class)) return 3;
  HWND hwnd = CreateWindowEx(0, class_name, g_is_worker ? kWorkerWndTitle : kUiWndTitle, 0, 0, 0,
                             0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 4;
  ChangeWindowMessageFilter(WM_COPYDATA, MSGFLT_ADD);
  // The GUI's window takes the services program's bare notices from it.
  if (!g_is_worker) ChangeWindowMessageFilterEx(hwnd, kMsgUiDriverInstalled, MSGFLT_ALLOW);
  std::printf("ready\n");
  std::fflush(stdout);

  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}
