// A window in a process of its own, for the cross-process window tests.
//   wnd_peer <class> <title> <reply class> <reply title> [hang | fdlimit]
// Publishes a window, prints "ready" and runs a message loop ("hang": never pumps;
// "fdlimit": first uses up every descriptor it may open, and gives them back after 2 s).
//   WM_COPYDATA      returns cbData (-1 for a null lpData); dwData 0x100 first sends the same
//                    bytes back to the reply window as WM_COPYDATA with dwData 0x101
//   WM_USER + 9      (posted) sends "post <wParam> <lParam>" back with dwData 0x102
//   WM_USER + 4      sleeps wParam ms, returns 1
//   WM_USER + 10     (posted) sends "busy" back with dwData 0x103, then sleeps wParam ms
//   WM_USER + 11     sends "own" back with dwData 0x104 and returns 7; the window takes it only
//                    from its own process (the three above are allowed from other processes)
//   WM_CLOSE         destroys the window and ends the program
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/window/window.h"

using namespace plat;

namespace {

std::wstring g_reply_class;
std::wstring g_reply_title;
std::vector<int> g_fillers;  // descriptors that keep this process at its limit

constexpr UINT_PTR kReleaseTimer = 1;

void UseUpDescriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) g_fillers.push_back(fd);
}

LRESULT SendBack(ULONG_PTR code, const void* bytes, DWORD size) {
  const HWND target = FindWindow(g_reply_class.c_str(), g_reply_title.c_str());
  if (!target) return -2;
  COPYDATASTRUCT data{code, size, const_cast<void*>(bytes)};
  DWORD_PTR result = 0;
  SendMessageTimeout(target, WM_COPYDATA, code, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                     3000, &result);
  return static_cast<LRESULT>(result);
}

LRESULT PeerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data->dwData == 0x100) SendBack(0x101, data->lpData, data->cbData);
      return data->lpData ? static_cast<LRESULT>(data->cbData) : -1;
    }
    case WM_USER + 9: {
      const std::string text = "post " + std::to_string(wparam) + " " + std::to_string(lparam);
      SendBack(0x102, text.data(), static_cast<DWORD>(text.size()));
      return 0;
    }
    case WM_USER + 11:
      SendBack(0x104, "own", 3);
      return 7;
    case WM_USER + 10:
      SendBack(0x103, "busy", 4);
      [[fallthrough]];
    case WM_USER + 4:
      Sleep(static_cast<DWORD>(wparam));
      return 1;
    case WM_TIMER:
      if (wparam == kReleaseTimer) {
        KillTimer(hwnd, kReleaseTimer);
        for (const int fd : g_fillers) ::close(fd);
        g_fillers.clear();
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  g_reply_class = Utf8ToWide(argv[3]);
  g_reply_title = Utf8ToWide(argv[4]);
  const std::wstring class_name = Utf8ToWide(argv[1]);
  const std::wstring title = Utf8ToWide(argv[2]);
  WNDCLASS window_class;
  window_class.lpfnWndProc = PeerProc;
  window_class.lpszClassName = class_name.c_str();
  RegisterClass(&window_class);
  const HWND hwnd = CreateWindowEx(0, class_name.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                   1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 3;
  for (const UINT code : {WM_USER + 4, WM_USER + 9, WM_USER + 10}) {
    ChangeWindowMessageFilterEx(hwnd, code, MSGFLT_ALLOW);
  }
  const std::string mode = argc > 5 ? argv[5] : "";
  if (mode == "fdlimit") {
    SetTimer(hwnd, kReleaseTimer, 2000, nullptr);
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the loop's own descriptors come first
    UseUpDescriptors();
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (mode == "hang") {
    for (;;) Sleep(1000);
  }
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}
