// Message delivery between threads and between processes. A forked child process owns the
// remote window and, beside it, a plain Unix socket server answering the same request size,
// so that the window channel's cost can be read against the bare socket round trip.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/window/window.h"

using namespace plat;

namespace {

// Used in two ways: sent to a window it returns wParam + lParam, and posted to a thread it is the
// ping and its answer.
constexpr UINT kAdd = WM_USER + 1;
// The window channel and the plain socket both carry this many bytes, which keeps their times
// comparable.
constexpr size_t kPayload = 1024;
// Set in main before the fork, so that parent and child use the same path.
std::string g_plain_socket;

LRESULT BenchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kAdd) return static_cast<LRESULT>(wparam) + lparam;
  // Answering with the size lets the sender compare the result with kPayload.
  if (message == WM_COPYDATA) return reinterpret_cast<const COPYDATASTRUCT*>(lparam)->cbData;
  return DefWindowProc(hwnd, message, wparam, lparam);
}

HWND MakeWindow(const wchar_t* title) {
  // Initialization of a local static runs once per process, even when two threads arrive together,
  // so the class is registered before the first window and not again.
  static const ATOM registered = [] {
    WNDCLASS window_class;
    window_class.lpfnWndProc = BenchProc;
    window_class.lpszClassName = L"QuilBenchWnd";
    return RegisterClass(&window_class);
  }();
  (void)registered;
  return CreateWindowEx(0, L"QuilBenchWnd", title, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                        nullptr);
}

bool ReadExactly(int fd, char* data, size_t size) {
  while (size > 0) {
    // A stream may deliver fewer bytes than asked for, hence the loop; end of stream or an error
    // before size bytes gives false.
    const auto got = ::read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteExactly(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the process.
    const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the array into a zeroed address keeps the path
  // null-terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// The child: the remote window, and the plain server (one request per connection, like the
// window channel: 1 KiB in, 8 bytes out).
[[noreturn]] void RunChild() {
  // The server needs its own thread because the message loop below occupies the child's main
  // thread.
  std::thread([] {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = Address(g_plain_socket);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 64);
    char request[kPayload];
    const char reply[8] = {};
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (ReadExactly(fd, request, sizeof request)) WriteExactly(fd, reply, sizeof reply);
      ::close(fd);
    }
  }).detach();
  // Created on the thread that runs the loop below, since a window's messages go to the thread
  // that made it.
  MakeWindow(L"remote");
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  ::_exit(0);
}

// A thread with a window and a message loop.
struct WindowThread {
  HANDLE ready = CreateEvent(TRUE, FALSE);
  HANDLE thread = nullptr;
  DWORD id = 0;
  HWND hwnd = nullptr;

  WindowThread() {
    thread = CreateThread(
        [](void* self_pointer) -> DWORD {
          auto* self = static_cast<WindowThread*>(self_pointer);
          self->hwnd = MakeWindow(L"local");
          SetEvent(self->ready);
          MSG msg;
          while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            // A message without a window was posted to the thread itself; its wParam is the id of
            // the thread to answer. A kAdd sent to the window goes to BenchProc instead.
            if (!msg.hwnd && msg.message == kAdd) {
              PostThreadMessage(static_cast<DWORD>(msg.wParam), kAdd, 0, 0);
            }
            DispatchMessage(&msg);
          }
          DestroyWindow(self->hwnd);
          return 0;
        },
        this, &id);
    // Returns only once hwnd is filled in, so a benchmark can use the window as soon as the
    // constructor is done.
    WaitForSingleObject(ready, INFINITE);
  }
  ~WindowThread() {
    // WM_QUIT makes GetMessage return 0, which ends the loop. The thread then reads hwnd through
    // its pointer to this object, so the destructor must wait for it before the members go away.
    PostThreadMessage(id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(ready);
  }
};

void BM_CrossThreadSendMessage(benchmark::State& state) {
  // Built outside the timed loop, so starting the thread and making the window are not measured.
  WindowThread owner;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(owner.hwnd, kAdd, 1, 2));
}
// Wall-clock time, because much of the work happens on another thread and this thread's CPU time
// would leave it out.
BENCHMARK(BM_CrossThreadSendMessage)->UseRealTime();

// Two deliveries per iteration: here -> the loop thread -> back here.
void BM_PostThreadMessagePingPong(benchmark::State& state) {
  WindowThread owner;
  MSG msg;
  for (auto _ : state) {
    PostThreadMessage(owner.id, kAdd, GetCurrentThreadId(), 0);
    GetMessage(&msg, nullptr, 0, 0);
  }
}
BENCHMARK(BM_PostThreadMessagePingPong)->UseRealTime();

void BM_CrossProcessCopyData1KiB(benchmark::State& state) {
  const HWND remote = FindWindow(L"QuilBenchWnd", L"remote");
  if (!remote) {
    state.SkipWithError("remote window not found");
    return;
  }
  std::string payload(kPayload, 'x');
  COPYDATASTRUCT data{1, static_cast<DWORD>(payload.size()), payload.data()};
  for (auto _ : state) {
    // Cleared in each round, so that a call that times out cannot pass the check with the previous
    // round's value.
    DWORD_PTR result = 0;
    SendMessageTimeout(remote, WM_COPYDATA, 1, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                       3000, &result);
    if (result != kPayload) state.SkipWithError("wrong result");
  }
}
BENCHMARK(BM_CrossProcessCopyData1KiB)->UseRealTime();

void BM_PlainUnixSocket1KiB(benchmark::State& state) {
  const auto address = Address(g_plain_socket);
  const std::string payload(kPayload, 'x');
  char reply[8];
  for (auto _ : state) {
    // A new connection for each round, because the child's server closes the connection after one
    // request.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !WriteExactly(fd, payload.data(), payload.size()) || !ReadExactly(fd, reply, sizeof reply)) {
      state.SkipWithError("plain socket failed");
    }
    ::close(fd);
  }
}
BENCHMARK(BM_PlainUnixSocket1KiB)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/window_bench.XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  ::setenv("QUIL_RUNTIME_DIR", dir.c_str(), 1);
  g_plain_socket = dir + "/plain.sock";
  // The fork comes after the environment variable and the socket path are set, so both processes
  // share them, and before any benchmark starts a thread, since only the calling thread continues
  // in the child.
  const pid_t child = ::fork();
  if (child == 0) RunChild();
  // The child's window and server start independently, so wait for both, looking every 5 ms.
  while (!FindWindow(L"QuilBenchWnd", L"remote") || ::access(g_plain_socket.c_str(), F_OK) != 0) {
    Sleep(5);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Removed only after the child has been killed and reaped, so it can no longer create anything
  // in the folder.
  std::filesystem::remove_all(dir);
  return 0;
}
